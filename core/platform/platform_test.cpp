/*
 * Exercises the platform layer against the real file system: paths, open files, directory handles,
 * locks, temporaries, links, mappings, processes and users. The file system tests build a small
 * tree in their own TempDir and check results by error code, by content read back, or by both.
 * Several plant a symbolic link first and then show that the operation acted on the link, or
 * refused it, and left the target as it was. The user test expects an account named root, so it
 * needs a POSIX system.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/dir.hpp"
#include "core/platform/file.hpp"
#include "core/platform/links.hpp"
#include "core/platform/lock.hpp"
#include "core/platform/memory.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/process.hpp"
#include "core/platform/temp.hpp"
#include "core/platform/users.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::platform {
namespace {

using errorx::Code;
using kelp::testing::TempDir;
using kelp::testing::WriteFile;

// Each row runs through both modes, so the table also proves that a path with backslashes passes
// unchanged when windows is false. The mixed row shows that existing backslashes stay single: only
// "/" is rewritten, and a trailing one is kept as "\\".
TEST(ShownPath, WindowsGetsBackSlashesEverywhereElseThePathAsItIs) {
  const struct {
    const char* path;
    const char* windows;
  } cases[] = {
      {"C:/Users/me/.kelp/store/go1.22.3", "C:\\Users\\me\\.kelp\\store\\go1.22.3"},
      {"//server/share/kelp", "\\\\server\\share\\kelp"},
      {"store/go1.22.3/go", "store\\go1.22.3\\go"},
      {"C:\\Users\\me", "C:\\Users\\me"},
      {"C:\\Users/me\\.kelp/", "C:\\Users\\me\\.kelp\\"},
      {"C:", "C:"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ShownPathOn(true, c.path), c.windows);
    EXPECT_EQ(ShownPathOn(false, c.path), c.path);
  }
}

// ASSERT_TRUE can only be used in a function returning void, and a failure here leaves this
// helper, not the calling test, which runs on without its link.
void MakeSymlink(const std::string& target, const std::string& path) {
  ASSERT_TRUE(MakeLink({LinkKind::kSymlink, target}, path).ok());
}

// Callers act on these codes (a missing store is empty, a link is refused),
// so each way a path can fail must come out as its code.
TEST(PlatformFiles, FailuresCarryTheirCode) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  MakeSymlink("file", dir / "link");
  // One row per way of failing. The flags matter as much as the path: the link row fails only
  // because of kNoFollow, and the last row only because kExclusive refuses a file that is already
  // there.
  struct Case {
    std::string path;
    OpenFlags flags;
    Code code;
  };
  const Case cases[] = {
      {dir / "missing", kReadOnly, Code::kNotFound},
      {dir / "file/below", kReadOnly, Code::kNotDirectory},
      {dir / "link", kReadOnly | kNoFollow, Code::kNotDirectory},
      {dir / "file", kReadWrite | kCreate | kExclusive, Code::kExists},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto opened = Open(c.path, c.flags);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code(), c.code);
    // The code is for callers and the text is for people, so the message has to contain the path
    // that failed.
    EXPECT_NE(opened.error().Text().find(c.path), std::string::npos) << opened.error().Text();
  }
  EXPECT_TRUE(Open(dir / "link", kReadOnly).ok()) << "without kNoFollow a link is followed";
  EXPECT_EQ(ListDir(dir / "missing").error().code(), Code::kNotFound);
  EXPECT_EQ(Stat(dir / "file/below").error().code(), Code::kNotDirectory);
  EXPECT_EQ(MakeDir(dir / "file").error().code(), Code::kExists);
}

TEST(PlatformFiles, ReadsAndWritesByPositionAndOffset) {
  TempDir dir;
  auto file = Open(dir / "data", kReadWrite | kCreate | kTruncate);
  ASSERT_TRUE(file.ok()) << file.error().Text();
  ASSERT_TRUE(file->WriteAll("hello world", 11).ok());
  // Writes one byte at offset 6, turning "hello world" into "hello World"; reading five bytes from
  // 6 then gives "World".
  ASSERT_TRUE(file->WriteAllAt("W", 1, 6).ok());
  char got[5] = {};
  auto n = file->ReadAt(got, sizeof got, 6);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(got, *n), "World");
  EXPECT_EQ(*file->ReadAt(got, sizeof got, 11), 0u) << "past the end reads nothing";
  ASSERT_TRUE(file->Truncate(5).ok());
  // The first write left the position at 11, beyond the new end at 5, so without the rewind
  // ReadAll would find nothing to read.
  ASSERT_TRUE(file->Rewind().ok());
  EXPECT_EQ(*file->ReadAll(), "hello");
  const auto info = Stat(*file);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->type, FileType::kFile);
  EXPECT_EQ(info->size, 5u);
  EXPECT_TRUE(file->Sync().ok());
  EXPECT_TRUE(file->CloseChecked().ok());
  EXPECT_FALSE(file->is_open());
}

// Unpacking writes a file's queued pieces with one call: more parts than one
// system call takes, an empty one among them, land in order at the offset.
TEST(PlatformFiles, VectoredWritesLandInOrderAndLeaveThePosition) {
  TempDir dir;
  auto file = Open(dir / "data", kReadWrite | kCreate);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file->WriteAll("head", 4).ok());
  std::string want;
  // Neighbouring bytes differ, so a lost, repeated or swapped part shows up in the comparison.
  for (int i = 0; i < 3000; ++i) want += static_cast<char>('a' + i % 26);
  std::vector<Bytes> parts;
  for (size_t i = 0; i < want.size(); ++i) parts.push_back({want.data() + i, 1});
  // The list now holds 3001 parts: 3000 of one byte and this empty one with a null pointer, which
  // must neither end the write early nor shift what follows.
  parts.insert(parts.begin() + 7, Bytes{nullptr, 0});
  ASSERT_TRUE(file->WriteAllAt(parts, 4).ok());
  // After "head" the position is 4, which is also where the parts were written. ReadAll therefore
  // returns exactly the 3000 bytes; had the write moved the position, some or all of them would be
  // missing here.
  EXPECT_EQ(*file->ReadAll(), want) << "read from the position the write left alone";
}

// A write cut short inside a part (a full disk, here a file size limit)
// goes on from there with that part alone; its failure names the file.
TEST(PlatformFiles, AWriteCutShortInsideAPartNamesTheFile) {
  TempDir dir;
  auto file = Open(dir / "data", kReadWrite | kCreate);
  ASSERT_TRUE(file.ok());
  const std::string text = "0123456789ab";
  // With the limit at 10 bytes, the first list fits exactly (6 + 4). The second needs 12, so it
  // stops four bytes into its second part, with "ab" left over.
  const Bytes fits[] = {{text.data(), 6}, {text.data() + 6, 4}};
  const Bytes past[] = {{text.data(), 6}, {text.data() + 6, 6}};
  // Declared outside the block so that the results outlive the limit, and the checks and the read
  // below run after the limit object is gone.
  errorx::Status wrote, cut;
  {
    kelp::testing::ScopedFileSizeLimit limit(10);
    ASSERT_TRUE(limit.ok());
    wrote = file->WriteAllAt(fits, 0);
    cut = file->WriteAllAt(past, 0);
  }
  EXPECT_TRUE(wrote.ok());
  ASSERT_FALSE(cut.ok());
  // rfind with start 0 compares at the front only, so this is a prefix test; the system's own
  // wording after the colon is left open.
  EXPECT_EQ(cut.error().Text().rfind("write " + (dir / "data") + ": ", 0), 0u) << cut.error().Text();
  // The bytes that fitted stay in the file: a failed write is not rolled back.
  EXPECT_EQ(kelp::testing::ReadFile(dir / "data"), "0123456789");
}

TEST(PlatformFiles, StatTellsLinksFromWhatTheyName) {
  TempDir dir;
  WriteFile(dir / "file", "abc");
  // The target is relative to the directory holding the link, so it resolves to the file beside
  // it.
  MakeSymlink("file", dir / "link");
  EXPECT_EQ(LinkStat(dir / "link")->type, FileType::kLink);
  EXPECT_EQ(Stat(dir / "link")->type, FileType::kFile);
  // Three is the length of "abc"; the link's own target text, "file", has four characters, so a
  // size taken from the link would not match.
  EXPECT_EQ(Stat(dir / "link")->size, 3u);
  EXPECT_EQ(Stat(dir.path())->type, FileType::kDirectory);
}

TEST(PlatformFiles, RenameReplacesAndRemovalNeverFollowsALink) {
  TempDir dir;
  WriteFile(dir / "old", "old");
  WriteFile(dir / "new", "new");
  ASSERT_TRUE(Rename(dir / "new", dir / "old").ok());
  EXPECT_EQ(kelp::testing::ReadFile(dir / "old"), "new");
  // The first rename moved the source away, so repeating it finds nothing to move.
  EXPECT_EQ(Rename(dir / "new", dir / "old").error().code(), Code::kNotFound);
  MakeSymlink("old", dir / "link");
  ASSERT_TRUE(RemoveFile(dir / "link").ok());
  EXPECT_TRUE(kelp::testing::Exists(dir / "old"));
  ASSERT_TRUE(MakeDir(dir / "sub").ok());
  WriteFile(dir / "sub/x", "");
  // A directory that still has entries is reported with the same code as a name already taken, so
  // callers can't tell the two apart by code alone.
  EXPECT_EQ(RemoveDir(dir / "sub").error().code(), Code::kExists) << "a full directory stays";
  EXPECT_TRUE(SyncDir(dir.path()).ok());
  EXPECT_EQ(SyncDir(dir / "missing").error().code(), Code::kNotFound);
}

TEST(PlatformFiles, ListingsHoldEveryNameButTheDots) {
  TempDir dir;
  for (const char* name : {"a", "b", ".hidden"}) WriteFile(dir / name, "");
  ASSERT_TRUE(MakeDir(dir / "d").ok());
  auto names = ListDir(dir.path());
  ASSERT_TRUE(names.ok());
  // The listing order is unspecified, so the names are sorted before comparing; "." sorts before
  // the letters, which puts ".hidden" first.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a", "b", "d"}));
  auto opened = Dir::Open(dir.path());
  ASSERT_TRUE(opened.ok());
  auto again = opened->List();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->size(), 4u);
  EXPECT_EQ(opened->List()->size(), 4u) << "a second listing of the same handle sees everything again";
}

// The walks of removal and unpacking rely on these: a link where a
// directory was expected stops the walk instead of leading out of the tree.
TEST(PlatformDir, NeverFollowsALink) {
  TempDir dir;
  ASSERT_TRUE(MakeDir(dir / "outside").ok());
  WriteFile(dir / "outside/precious", "keep");
  ASSERT_TRUE(MakeDir(dir / "root").ok());
  // Seen from root, the target leads to the sibling directory outside, so following this link
  // would leave the tree under root.
  MakeSymlink("../outside", dir / "root/sub");
  auto root = Dir::Open(dir / "root");
  ASSERT_TRUE(root.ok());
  auto sub = root->OpenDir("sub");
  ASSERT_FALSE(sub.ok());
  EXPECT_EQ(sub.error().code(), Code::kNotDirectory);
  EXPECT_EQ(sub.error().Text(), "open " + (dir / "root/sub") + ": is a symbolic link");
  EXPECT_EQ(root->StatEntry("sub")->type, FileType::kLink);
  // No kNoFollow is passed here: a Dir refuses the link by itself, unlike the free Open, which
  // follows one unless told not to.
  EXPECT_FALSE(root->OpenFile("sub", kReadOnly).ok());
  // Removing the entry takes away the link alone, which the surviving file in outside confirms.
  ASSERT_TRUE(root->RemoveFile("sub").ok());
  EXPECT_EQ(kelp::testing::ReadFile(dir / "outside/precious"), "keep");
}

TEST(PlatformDir, MakesOpensAndRemovesByName) {
  TempDir dir;
  auto root = Dir::Open(dir.path());
  ASSERT_TRUE(root.ok());
  ASSERT_TRUE(root->MakeDir("d").ok());
  EXPECT_EQ(root->MakeDir("d").error().code(), Code::kExists);
  auto d = root->OpenDir("d");
  ASSERT_TRUE(d.ok());
  // A handle opened through another carries the joined path, so errors and files further down can
  // name their full location.
  EXPECT_EQ(d->path(), dir / "d");
  auto file = d->OpenFile("f", kReadWrite | kCreate, 0600);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file->WriteAll("x", 1).ok());
  EXPECT_EQ(file->path(), dir / "d/f");
  EXPECT_EQ(d->StatEntry("f")->mode, 0600u);
  EXPECT_EQ(root->OpenDir("missing").error().code(), Code::kNotFound);
  EXPECT_EQ(d->OpenDir("f").error().code(), Code::kNotDirectory);
  // Removal goes from the inside out: "d" is refused while "f" is in it and succeeds once "f" is
  // gone.
  EXPECT_EQ(root->RemoveDir("d").error().code(), Code::kExists);
  ASSERT_TRUE(d->RemoveFile("f").ok());
  ASSERT_TRUE(root->RemoveDir("d").ok());
  EXPECT_EQ(root->StatEntry("d").error().code(), Code::kNotFound);
}

// The unpacking's writers open each file into one named by the path they
// hold; the name stays through failures, and a link is never opened.
TEST(PlatformDir, OpensIntoAFileThatKeepsItsName) {
  TempDir dir;
  auto root = Dir::Open(dir.path());
  ASSERT_TRUE(root.ok());
  // Starts without a handle and with a name unlike the entry "f" it will open, so the checks can
  // tell which of the two names is reported.
  File file(kNoHandle, "go/bin/gofmt");
  ASSERT_TRUE(root->OpenFile("f", kWriteOnly | kCreate | kTruncate, 0600, file).ok());
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(file.path(), "go/bin/gofmt");
  ASSERT_TRUE(file.WriteAll("x", 1).ok());
  char byte = 0;
  EXPECT_FALSE(file.ReadAt(&byte, 1, 0).ok()) << "opened for writing only";
  MakeSymlink("f", dir / "link");
  // The File is still open on "f" when it is reused. The refused open leaves it closed rather than
  // holding the earlier handle, and the error uses the name it holds, not "link".
  const errorx::Status refused = root->OpenFile("link", kWriteOnly | kCreate | kTruncate, 0600, file);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code(), Code::kNotDirectory);
  EXPECT_EQ(refused.error().Text().rfind("open go/bin/gofmt: ", 0), 0u) << refused.error().Text();
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.path(), "go/bin/gofmt");
  // The flags include kTruncate, so had the link been followed, "f" would now be empty.
  EXPECT_EQ(kelp::testing::ReadFile(dir / "f"), "x") << "nothing written through the link";
}

// Leftover sweeps tell a live run's temporary from debris by its lock, so a
// second open of the same file must see the first one's lock.
TEST(PlatformLock, ASecondHolderWaitsForTheFirst) {
  TempDir dir;
  auto first = Open(dir / "lock", kReadWrite | kCreate);
  // Both opens belong to one process, so this needs locks tied to the open file: locks owned by
  // the process would not conflict here.
  auto second = Open(dir / "lock", kReadOnly);
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_TRUE(LockExclusive(*first).ok());
  EXPECT_FALSE(TryLockExclusive(*second));
  first->Close();
  EXPECT_TRUE(TryLockExclusive(*second));
}

// A run's hold on its temporary tree or download is seen from any open, and
// goes with the File.
TEST(PlatformLock, AHeldTemporaryIsSeenForFilesAndDirectories) {
  TempDir dir;
  ASSERT_TRUE(MakeDir(dir / ".go1.22.3.tmp-AAAAAA").ok());
  kelp::testing::WriteFile(dir / ".go1.22.3.tar.gz.tmp-BBBBBB", "x");
  for (const std::string& path : {dir / ".go1.22.3.tmp-AAAAAA", dir / ".go1.22.3.tar.gz.tmp-BBBBBB"}) {
    SCOPED_TRACE(path);
    // Asked before and after the hold, so the question itself must not leave a lock behind that
    // would make the next answer wrong.
    EXPECT_FALSE(TemporaryHeld(path));
    File hold = HoldTemporary(path);
    EXPECT_TRUE(TemporaryHeld(path));
    hold.Close();
    EXPECT_FALSE(TemporaryHeld(path));
  }
  EXPECT_FALSE(TemporaryHeld(dir / "missing"));
}

TEST(PlatformTemp, UniqueNamesOpenToTheOwnerOnly) {
  TempDir dir;
  auto a = MakeTempFile(dir.path(), ".x.tmp-");
  auto b = MakeTempFile(dir.path(), ".x.tmp-");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->path(), b->path());
  EXPECT_EQ(a->path().rfind(dir / ".x.tmp-", 0), 0u);
  // The prefix is followed by six characters that make the name unique.
  EXPECT_EQ(a->path().size(), (dir / ".x.tmp-").size() + 6);
  EXPECT_EQ(Stat(*a)->mode, 0600u);
  auto tree = MakeTempDir(dir.path(), ".t.tmp-");
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(Stat(*tree)->mode, 0700u);
  EXPECT_EQ(MakeTempFile(dir / "missing", "x").error().code(), Code::kNotFound);
}

TEST(PlatformLinks, ReadsBackWhatWasMade) {
  TempDir dir;
  // A target of 315 characters whose first element is longer than common file systems allow for a
  // name. Nothing exists there, so the link dangles, and the text must still come back whole.
  const std::string long_target = std::string(300, 'a') + "/store/go1.22.3";
  ASSERT_TRUE(MakeLink({LinkKind::kSymlink, long_target}, dir / "current").ok());
  EXPECT_EQ(*ReadLink(dir / "current"), long_target);
  EXPECT_EQ(MakeLink({LinkKind::kSymlink, "x"}, dir / "current").error().code(), Code::kExists);
  WriteFile(dir / "file", "");
  // Something that exists but is no link gets a different code from a missing path, so callers can
  // tell the two apart.
  EXPECT_EQ(ReadLink(dir / "file").error().code(), Code::kExists);
  EXPECT_EQ(ReadLink(dir / "missing").error().code(), Code::kNotFound);
}

TEST(PlatformMemory, MapsFilesAndAlignsFreshPages) {
  TempDir dir;
  WriteFile(dir / "index", "{\"go\":1}");
  auto file = Open(dir / "index", kReadOnly);
  ASSERT_TRUE(file.ok());
  for (const bool preload : {false, true}) {
    // The text is exactly 8 bytes, and it must read the same with and without preloading.
    auto mapped = Mapping::MapFile(*file, 8, preload);
    ASSERT_TRUE(mapped.ok());
    EXPECT_EQ(std::string(mapped->data(), mapped->size()), "{\"go\":1}");
  }
  // The system can't map zero bytes, so an empty mapping is a success with a null pointer, which
  // callers must not read through.
  EXPECT_EQ(Mapping::MapFile(*file, 0, false)->data(), nullptr);
  // Two shifted left by 20 is 2 MiB, far above the usual page size, so ordinary page alignment
  // would pass only by chance.
  const size_t alignment = size_t{2} << 20;
  auto fresh = Mapping::Allocate(100, alignment);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(fresh->data()) % alignment, 0u);
  EXPECT_EQ(fresh->data()[99], 0);
  // The pages must outlive the move: writing the last of the 100 bytes through the new owner would
  // crash had they been released.
  Mapping moved = std::move(*fresh);
  moved.data()[99] = 'k';
  EXPECT_EQ(moved.size(), 100u);
}

TEST(PlatformProcess, KnowsItself) {
  EXPECT_NE(ExecutablePath().find("kelp_platform_test"), std::string::npos) << ExecutablePath();
  EXPECT_GT(ProcessId(), 0);
  // The running test binary is one file certain to be executable.
  EXPECT_TRUE(IsExecutable(ExecutablePath()));
  bool has_path = false;
  for (const auto& entry : Environment()) has_path = has_path || entry.rfind("PATH=", 0) == 0;
  EXPECT_TRUE(has_path);
  auto cwd = CurrentDir();
  ASSERT_TRUE(cwd.ok());
  EXPECT_EQ(Stat(*cwd)->type, FileType::kDirectory);
  EXPECT_FALSE(Exec("/nonexistent/program", {"program"}, {}).ok());
}

TEST(PlatformUsers, LooksUpByName) {
  auto root = LookUpUser("root");
  // Two layers: the result says whether the lookup worked, the optional inside whether the user
  // exists. An unknown name is therefore a success without a value, not an error.
  ASSERT_TRUE(root.ok());
  ASSERT_TRUE(root->has_value()) << "every POSIX system has root";
  EXPECT_EQ((*root)->user, 0u);
  auto nobody = LookUpUser("no-such-user-of-kelp");
  ASSERT_TRUE(nobody.ok());
  EXPECT_FALSE(nobody->has_value());
  // Compares the two answers instead of expecting one, so the test holds both for root and for an
  // ordinary user.
  EXPECT_EQ(IsAdministrator(), EffectiveUser() == 0);
}

}  // namespace
}  // namespace kelp::platform
