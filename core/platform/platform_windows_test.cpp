// What only the windows halves do: long and UNC paths, junctions, handle-
// relative walks that never follow one, byte-range locks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/platform/dir.hpp"
#include "core/platform/file.hpp"
#include "core/platform/links.hpp"
#include "core/platform/lock.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/temp.hpp"
#include "core/platform/wide_windows.hpp"

namespace kelp::platform {
namespace {

// Wine (8.0) keeps no reparse points: it makes neither junctions nor
// symbolic links. Only there are the link tests skipped.
bool RunningUnderWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// GTEST_SKIP returns from the function it stands in, so the macro belongs directly in a test body;
// inside a helper it would leave the helper and let the test run on.
#define SKIP_WITHOUT_LINKS() \
  if (RunningUnderWine()) GTEST_SKIP() << "Wine makes no junctions or links"

::testing::AssertionResult Ok(const errorx::Status& status) {
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status.error().Text();
}

// Gives each test a fresh directory of its own below TEMP, kept in dir_, with helpers to write,
// read and clear files there through the platform layer itself.
class WindowsPlatform : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may rely on dir_ being
  // set.
  void SetUp() override {
    const char* temp = std::getenv("TEMP");
    ASSERT_NE(temp, nullptr);
    auto dir = MakeTempDir(temp, "kelp-platform-");
    ASSERT_TRUE(dir.ok()) << dir.error().Text();
    dir_ = *dir;
  }

  // Removes what the test made below dir_, never following a link.
  void TearDown() override {
    // A failed test leaves its tree on disk. The check also covers a SetUp that failed before dir_
    // was set, when the removal would start from an empty path.
    if (!HasFailure()) RemoveBelow(dir_);
  }

  // Children go before their parent, since a directory must be empty to be removed. Errors are
  // dropped: whatever cannot be removed stays, and the test's result does not change.
  static void RemoveBelow(const std::string& path) {
    auto names = ListDir(path);
    if (names.ok()) {
      for (const std::string& name : *names) {
        const std::string child = path + "/" + name;
        // LinkStat reports a junction as kLink, which sends it to RemoveFile. Stat would report
        // the target's kDirectory, and the recursion would then empty the target.
        auto info = LinkStat(child);
        if (info.ok() && info->type == FileType::kDirectory) {
          RemoveBelow(child);
        } else {
          (void)RemoveFile(child);
        }
      }
    }
    (void)RemoveDir(path);
  }

  // A failed ASSERT leaves only this helper: the test is marked as failed, but its body goes on
  // after the call.
  void Write(const std::string& path, const std::string& text) {
    auto file = Open(path, kReadWrite | kCreate | kTruncate);
    ASSERT_TRUE(file.ok()) << file.error().Text();
    ASSERT_TRUE(file->WriteAll(text.data(), text.size()).ok());
  }

  // An error comes back as its text in angle brackets, so a comparison with the expected content
  // fails and shows the reason in the same message.
  std::string Read(const std::string& path) {
    auto file = Open(path, kReadOnly);
    if (!file.ok()) return "<" + file.error().Text() + ">";
    auto text = file->ReadAll();
    return text.ok() ? *text : "<" + text.error().Text() + ">";
  }

  std::string dir_;
};

// Compares strings alone and touches no disk, so the paths need not exist and no fixture is used.
TEST(WidePath, GivesTheLongFormOfAbsolutePaths) {
  struct Case {
    std::string path;
    std::wstring want;
    std::string why;
  } cases[] = {
      {"C:/Users/me/.kelp", L"\\\\?\\C:\\Users\\me\\.kelp", "forward slashes"},
      {"C:\\Users\\me/.kelp\\store", L"\\\\?\\C:\\Users\\me\\.kelp\\store", "mixed separators"},
      {"C:/a/./b/../c", L"\\\\?\\C:\\a\\c", "cleaned, since the prefix turns the system's cleaning off"},
      {"C:/..", L"\\\\?\\C:\\", "never above the drive"},
      {"//server/share/go", L"\\\\?\\UNC\\server\\share\\go", "a share"},
      {"\\\\?\\C:\\x", L"\\\\?\\C:\\x", "already long"},
      {"store/go1.22.3", L"store\\go1.22.3", "relative paths stay relative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why + ": " + c.path);
    EXPECT_EQ(WidePath(c.path), c.want);
  }
}

TEST(WidePath, TextRoundTripsThroughUtf16) {
  // The samples cover empty text and UTF-8 sequences of one, two, three and four bytes. The last,
  // U+1F439, takes a surrogate pair in UTF-16, which a conversion of one unit per character would
  // break.
  for (const std::string text : {"", "plain", "\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x90\xb9"})
    EXPECT_EQ(Narrow(Widen(text)), text);
}

TEST_F(WindowsPlatform, PathsPastMaxPathWork) {
  std::string path = dir_;
  // Each round adds 42 characters, so the loop ends with a path of 400 to 441, well past the 260
  // of MAX_PATH. The levels are made one by one because each needs its parent, while each single
  // name stays short enough for the file system.
  while (path.size() < 400) {
    path += "/a-rather-long-directory-name-of-a-go-tree";
    ASSERT_TRUE(MakeDir(path).ok()) << path;
  }
  Write(path + "/go.mod", "module x\n");
  EXPECT_EQ(Read(path + "/go.mod"), "module x\n");
  auto info = Stat(path + "/go.mod");
  ASSERT_TRUE(info.ok()) << info.error().Text();
  // The nine bytes are the text as written, with "\n" as one byte: a translation to "\r\n" would
  // give ten.
  EXPECT_EQ(info->size, 9u);
}

// A profile folder named in the user's language: every name crosses the
// seam as UTF-8 and reaches the system as UTF-16, the way back too.
TEST_F(WindowsPlatform, Utf8NamesReachTheFileSystemAndComeBack) {
  const struct {
    std::string name;
    std::wstring wide;
  } cases[] = {
      {"\xc3\xa9t\xc3\xa9", L"\u00e9t\u00e9"},
      {"\xe6\x97\xa5\xe6\x9c\xac", L"\u65e5\u672c"},
      {"\xf0\x9f\x90\xb9 go", L"\U0001F439 go"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = dir_ + "/" + c.name;
    ASSERT_TRUE(MakeDir(dir).ok());
    Write(dir + "/" + c.name + ".txt", c.name);
    EXPECT_EQ(Read(dir + "/" + c.name + ".txt"), c.name);
    EXPECT_EQ(*ListDir(dir), std::vector<std::string>{c.name + ".txt"});
    // The system holds the characters, not the UTF-8 bytes one by one.
    const std::wstring spelled = WidePath(dir_) + L"\\" + c.wide + L"\\" + c.wide + L".txt";
    // The wide name comes from the table's literals, not from Widen. Reading back through the same
    // conversion would succeed even if both directions were wrong in the same way.
    EXPECT_NE(::GetFileAttributesW(spelled.c_str()), INVALID_FILE_ATTRIBUTES);
    auto root = Dir::Open(dir_);
    ASSERT_TRUE(root.ok());
    // The same name is used again relative to an open directory, a separate route from the full
    // paths above.
    auto inner = root->OpenDir(c.name);
    ASSERT_TRUE(inner.ok()) << inner.error().Text();
    EXPECT_EQ(*inner->List(), std::vector<std::string>{c.name + ".txt"});
  }
}

TEST_F(WindowsPlatform, AJunctionHoldsItsTargetAndIsSwitchedByRename) {
  SKIP_WITHOUT_LINKS();
  // The targets are written with backslashes because the link's content is later compared with
  // new_tree character by character.
  const std::string old_tree = dir_ + "\\store\\go1.21.0";
  const std::string new_tree = dir_ + "\\store\\go1.22.3";
  ASSERT_TRUE(MakeDir(dir_ + "/store").ok());
  ASSERT_TRUE(MakeDir(old_tree).ok());
  ASSERT_TRUE(MakeDir(new_tree).ok());
  Write(new_tree + "/VERSION", "go1.22.3\n");
  const std::string current = dir_ + "/current";
  ASSERT_TRUE(Ok(MakeLink({LinkKind::kJunction, old_tree}, current)));
  // Making a link does not replace an existing one. Switching therefore takes two steps: make the
  // new junction under another name, then rename it over current.
  EXPECT_TRUE(MakeLink({LinkKind::kJunction, old_tree}, current).error().Is(errorx::Code::kExists));

  const std::string next = dir_ + "/current.next";
  ASSERT_TRUE(Ok(MakeLink({LinkKind::kJunction, new_tree}, next)));
  ASSERT_TRUE(Ok(Rename(next, current)));
  auto held = ReadLink(current);
  ASSERT_TRUE(held.ok()) << held.error().Text();
  EXPECT_EQ(*held, new_tree);
  // The two calls differ on purpose: LinkStat describes the junction itself, Stat the directory it
  // leads to. After the rename both must still hold, or current was replaced by something other
  // than a link.
  EXPECT_EQ(LinkStat(current)->type, FileType::kLink);
  EXPECT_EQ(Stat(current)->type, FileType::kDirectory);
  EXPECT_EQ(Read(current + "/VERSION"), "go1.22.3\n");
  EXPECT_TRUE(ReadLink(new_tree).error().Is(errorx::Code::kExists)) << "a directory is no link";
}

TEST_F(WindowsPlatform, WalksSeeAJunctionAndNeverGoThroughIt) {
  SKIP_WITHOUT_LINKS();
  const std::string outside = dir_ + "/outside";
  ASSERT_TRUE(MakeDir(outside).ok());
  // This file is the witness: it lies outside root and can be reached from there only through the
  // junction, so its survival shows that the removal did not follow the link.
  Write(outside + "/keep", "precious");
  ASSERT_TRUE(MakeDir(dir_ + "/root").ok());
  ASSERT_TRUE(Ok(MakeLink({LinkKind::kJunction, outside}, dir_ + "/root/planted")));

  auto root = Dir::Open(dir_ + "/root");
  ASSERT_TRUE(root.ok()) << root.error().Text();
  EXPECT_EQ(*root->List(), std::vector<std::string>{"planted"});
  // The entry is listed like any other, but its type tells a walk not to descend.
  EXPECT_EQ(root->StatEntry("planted")->type, FileType::kLink);
  auto through = root->OpenDir("planted");
  ASSERT_FALSE(through.ok());
  EXPECT_TRUE(through.error().Is(errorx::Code::kNotDirectory)) << through.error().Text();
  EXPECT_FALSE(root->OpenFile("planted", kReadOnly).ok());
  EXPECT_FALSE(root->OpenDir("..").ok()) << "names are single elements";
  // A backslash separates path elements on Windows too, so a name holding one would step through
  // the junction if it were accepted.
  EXPECT_FALSE(root->OpenFile("planted\\keep", kReadOnly).ok()) << "names are single elements";

  // Removing the link removes the link, not what it points at.
  ASSERT_TRUE(root->RemoveFile("planted").ok());
  EXPECT_EQ(Read(outside + "/keep"), "precious");
  EXPECT_TRUE(root->List()->empty());
}

// The counterpart of the skipped link tests: it runs under Wine alone, where both kinds of link
// must report an error.
TEST_F(WindowsPlatform, LinksThatCannotBeMadeFailRatherThanPretend) {
  if (!RunningUnderWine()) GTEST_SKIP() << "Windows makes junctions";
  const std::string target = dir_ + "/store";
  ASSERT_TRUE(MakeDir(target).ok());
  EXPECT_FALSE(MakeLink({LinkKind::kJunction, target}, dir_ + "/current").ok());
  EXPECT_FALSE(MakeLink({LinkKind::kSymlink, "store"}, dir_ + "/current").ok());
  // A failed attempt must also clean up after itself, since an empty directory left at the link's
  // name could pass for a real one.
  EXPECT_TRUE(LinkStat(dir_ + "/current").error().Is(errorx::Code::kNotFound)) << "nothing left behind";
}

TEST_F(WindowsPlatform, DirMakesOpensAndRemovesByName) {
  auto root = Dir::Open(dir_);
  ASSERT_TRUE(root.ok());
  ASSERT_TRUE(root->MakeDir("go").ok());
  EXPECT_TRUE(root->MakeDir("go").error().Is(errorx::Code::kExists));
  {
    // The block ends the lives of go and file before the directory itself is removed below.
    auto go = root->OpenDir("go");
    ASSERT_TRUE(go.ok()) << go.error().Text();
    auto file = go->OpenFile("VERSION", kReadWrite | kCreate | kExclusive);
    ASSERT_TRUE(file.ok()) << file.error().Text();
    ASSERT_TRUE(file->WriteAll("go1.22.3\n", 9).ok());
    // With kExclusive an existing name is an error even while this same process holds the file
    // open.
    EXPECT_TRUE(go->OpenFile("VERSION", kReadWrite | kCreate | kExclusive).error().Is(errorx::Code::kExists));
    // POSIX removal semantics: the name goes while the file is still open.
    ASSERT_TRUE(Ok(go->RemoveFile("VERSION")));
    file->Close();
    EXPECT_TRUE(go->StatEntry("VERSION").error().Is(errorx::Code::kNotFound));
  }
  // The directory is empty by now, so the refusal comes from its type and not from its content.
  EXPECT_FALSE(root->RemoveFile("go").ok()) << "a directory is for RemoveDir";
  ASSERT_TRUE(root->RemoveDir("go").ok());
  EXPECT_TRUE(root->List()->empty());
}

TEST_F(WindowsPlatform, ReadOnlyFilesAreRemoved) {
  Write(dir_ + "/go.sum", "x");
  ASSERT_TRUE(Open(dir_ + "/go.sum", kReadOnly).ok());
  auto root = Dir::Open(dir_);
  ASSERT_TRUE(root.ok());
  // Go's module cache marks its files read-only.
  const std::wstring wide = WidePath(dir_ + "/go.sum");
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  // The read-only attribute appears in the mode as a missing owner write bit, 0200.
  EXPECT_EQ(LinkStat(dir_ + "/go.sum")->mode & 0200, 0u);
  // Removal by name below an open directory and removal by full path are separate functions, so
  // each gets a read-only file of its own.
  EXPECT_TRUE(root->RemoveFile("go.sum").ok());
  Write(dir_ + "/go.mod", "x");
  ASSERT_TRUE(::SetFileAttributesW(WidePath(dir_ + "/go.mod").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(RemoveFile(dir_ + "/go.mod").ok());
}

TEST_F(WindowsPlatform, ALockHeldByOneHandleShutsOutAnother) {
  const std::string path = dir_ + "/store.lock";
  auto first = Open(path, kReadWrite | kCreate);
  // Windows ties a byte-range lock to the handle, so two opens within one process compete just as
  // two processes would.
  auto second = Open(path, kReadWrite | kCreate);
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_TRUE(LockExclusive(*first).ok());
  EXPECT_FALSE(TryLockExclusive(*second));
  // Nothing unlocks explicitly: closing the handle gives the lock up, as the end of a process
  // does.
  first->Close();
  EXPECT_TRUE(TryLockExclusive(*second));
}

// LockFileEx takes no directory handle; a held temporary tree must still
// be told from a killed run's, and stay one the run can fill and rename.
TEST_F(WindowsPlatform, AHeldTemporaryIsSeenForFilesAndDirectories) {
  const std::string tree = dir_ + "/.go1.22.3.tmp-AAAAAA";
  const std::string partial = dir_ + "/.go1.22.3.zip.tmp-BBBBBB";
  ASSERT_TRUE(MakeDir(tree, 0755).ok());
  Write(partial, "x");
  for (const std::string& path : {tree, partial}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(TemporaryHeld(path));
    // The hold lasts as long as this File is open; closing it makes the same path count as
    // abandoned again.
    File hold = HoldTemporary(path);
    EXPECT_TRUE(TemporaryHeld(path));
    hold.Close();
    EXPECT_FALSE(TemporaryHeld(path));
  }
  // This hold stays open to the end of the test, so making, writing and renaming all happen while
  // the tree is held.
  File hold = HoldTemporary(tree);
  ASSERT_TRUE(TemporaryHeld(tree));
  ASSERT_TRUE(MakeDir(tree + "/go", 0755).ok());
  Write(tree + "/go/VERSION", "go1.22.3");
  EXPECT_TRUE(Rename(tree, dir_ + "/go1.22.3").ok());
}

TEST_F(WindowsPlatform, PositionedReadsAndWritesLeaveThePosition) {
  const std::string path = dir_ + "/partial";
  auto file = Open(path, kReadWrite | kCreate);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file->WriteAll("abcdef", 6).ok());
  char buffer[3] = {};
  // Two bytes from offset 1 of "abcdef" are "bc". The position stays at 6, where WriteAll left it,
  // so the later "g" is appended after "XYcdef".
  ASSERT_EQ(*file->ReadAt(buffer, 2, 1), 2u);
  EXPECT_EQ(std::string(buffer, 2), "bc");
  ASSERT_TRUE(file->WriteAllAt("XY", 2, 0).ok());
  ASSERT_TRUE(file->WriteAll("g", 1).ok());
  // The file is seven bytes long, so a read of three at offset 6 gets one byte and reports a short
  // count, not an error.
  EXPECT_EQ(*file->ReadAt(buffer, 3, 6), 1u);
  file->Close();
  EXPECT_EQ(Read(path), "XYcdefg");
}

// The vectored write is a positioned write per part here; a write-only open
// into a named File goes through the handle-relative walk.
TEST_F(WindowsPlatform, VectoredWritesIntoANamedFileLeaveThePosition) {
  auto root = Dir::Open(dir_);
  ASSERT_TRUE(root.ok());
  // The File carries its display name before it has a handle. Opening "VERSION" into it must keep
  // "go/VERSION".
  File file(kNoHandle, "go/VERSION");
  ASSERT_TRUE(Ok(root->OpenFile("VERSION", kWriteOnly | kCreate | kTruncate, kFileMode, file)));
  EXPECT_EQ(file.path(), "go/VERSION");
  ASSERT_TRUE(file.WriteAll("go", 2).ok());
  // The middle part has a null pointer and no length; it must be passed over without ending the
  // write early.
  const Bytes parts[] = {{"1.22", 4}, {nullptr, 0}, {".3\n", 3}};
  ASSERT_TRUE(Ok(file.WriteAllAt(parts, 2)));
  ASSERT_TRUE(file.WriteAll("!", 1).ok());
  file.Close();
  // The parts put "1.22" at offset 2 and ".3\n" at 6, while the position stays at 2 after "go".
  // The "!" therefore overwrites the "1", giving "go!.22.3\n".
  EXPECT_EQ(Read(dir_ + "/VERSION"), "go!.22.3\n");
}

TEST_F(WindowsPlatform, RenameReplacesAFileAndAnEmptyDirectory) {
  Write(dir_ + "/store.toml", "old");
  Write(dir_ + "/store.toml.tmp", "new");
  ASSERT_TRUE(Ok(Rename(dir_ + "/store.toml.tmp", dir_ + "/store.toml")));
  EXPECT_EQ(Read(dir_ + "/store.toml"), "new");
  ASSERT_TRUE(MakeDir(dir_ + "/staging").ok());
  Write(dir_ + "/staging/f", "x");
  ASSERT_TRUE(MakeDir(dir_ + "/tree").ok());
  // The target directory exists but is empty, while the source has content; the file must be found
  // under the new name afterwards.
  ASSERT_TRUE(Ok(Rename(dir_ + "/staging", dir_ + "/tree")));
  EXPECT_EQ(Read(dir_ + "/tree/f"), "x");
  EXPECT_TRUE(Rename(dir_ + "/missing", dir_ + "/x").error().Is(errorx::Code::kNotFound));
}

}  // namespace
}  // namespace kelp::platform
