/*
 * Gives a test its own home and mirror, publishes releases there, runs kelp against them and
 * checks the results. Publish puts an archive and a rewritten index on the mirror and remembers
 * both in releases_ and archives_; Env then points kelp at that mirror and home. The checks
 * compare installed trees with the published ones, add up what the mirror served, and look for
 * leftover files. The functions at the end judge file names and output text and need no World.
 */
#include "tests/support/world.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "tests/support/platform_names.hpp"

namespace kelp::testing {

namespace {

// Matched at the start of a line; the closing space in most of them keeps "Use " from accepting a
// longer word such as "Used".
constexpr const char* kTipPrefixes[] = {"Fetch ",   "Found ", "Extract ", "Remove archive from cache",
                                        "Version ", "Use ",   "Retry "};

bool IsTip(const std::string& line) {
  for (const char* prefix : kTipPrefixes)
    if (line.rfind(prefix, 0) == 0) return true;
  // The bar's summary line where nobody watches; on a terminal it redraws
  // its line in place, each drawing after a carriage return.
  return line.rfind("Downloading ", 0) == 0 || line.rfind("\rDownloading ", 0) == 0;
}

}  // namespace

// home_ is built from home_dir_, so home_dir_ must stay declared before it: members are
// initialised in the order of their declaration.
World::World(const std::string& home_name) : home_(home_dir_ / home_name) {
  std::error_code ec;
  std::filesystem::create_directories(home_, ec);
  EXPECT_FALSE(ec) << "cannot create " << home_ << ": " << ec.message();
}

World::~World() = default;

// The mirror is made on the first request for it, also from const methods such as Env, and the
// same one is returned from then on.
const Mirror& World::mirror() const {
  if (mirror_ == nullptr) mirror_ = std::make_unique<Mirror>();
  return *mirror_;
}

Mirror& World::mirror() {
  // as_const picks the const overload, which creates the mirror; without it this method would call
  // itself without end.
  std::as_const(*this).mirror();
  return *mirror_;
}

void World::Publish(const Archive& archive, bool stable) {
  mirror().AddFile("go/" + archive.filename, archive.bytes);
  version::Version file = IndexFile(archive.version, kOs, kArch, "archive", archive.bytes.size(), archive.sha256);
  file.Filename = archive.filename;
  // Publishing a version again replaces its entry instead of listing it twice, and moves it to the
  // end of the index.
  std::erase_if(releases_, [&](const version::GoVersion& release) { return release.Version == archive.version; });
  releases_.push_back({archive.version, stable, {file}});
  // The index goes up after the archive, so a newly listed version already has its file on the
  // mirror.
  mirror().AddFile("dl/index.json", IndexJson(releases_));
  archives_[archive.version] = archive;
}

const Archive& World::Publish(const std::string& version, bool stable) {
  // With no source files and no big file, the tree is little more than the go program and VERSION,
  // which keeps publishing quick. The 1 is not used, as no file size is drawn.
  Publish(MakeArchive(scratch_, version, {0, 1, 0}, 0), stable);
  return Published(version);
}

std::map<std::string, std::string> World::Env(const std::string& mirror_query) const {
  auto env = CleanEnv(home_);
  env["KELP_VERSION"] = mirror().url("/dl/index.json");
  env["KELP_MIRROR"] = mirror().url("/go/" + mirror_query);
  env["KELP_RETRY_DELAY_MS"] = "1";
  return env;
}

// For a server other than this world's mirror. base must not end in a slash, because the paths
// added to it begin with one.
std::map<std::string, std::string> World::EnvAt(const std::string& home, const std::string& base) {
  auto env = CleanEnv(home);
  env["KELP_VERSION"] = base + "/dl/index.json";
  env["KELP_MIRROR"] = base + "/go/";
  return env;
}

ProcessResult World::Kelp(const std::vector<std::string>& args, const std::string& mirror_query) const {
  return RunKelp(args, Env(mirror_query));
}

std::string World::CachedArchive(const std::string& version) const {
  const auto published = archives_.find(version);
  // A published archive's own filename wins, as it may differ from the usual name; an unpublished
  // version falls back to that name.
  return CacheDir() + "/" + (published != archives_.end() ? published->second.filename : ArchiveName(version));
}

// Makes the versions look installed without running kelp: it writes their store entries, a go
// program and a VERSION file. The store file is written whole, so entries from an earlier call are
// lost.
void World::Record(const std::vector<std::string>& versions) {
  std::string text = "[store]\n";
  for (const std::string& name : versions) {
    // "[store]\n" is 8 characters long, so the blank line comes between entries but not before the
    // first.
    if (text.size() > 8) text += "\n";
    text += "[store.'" + name + "']\n";
    text += "filename = '" + ArchiveName(name) + "'\n";
    text += "os = '" + kOs + "'\narch = '" + kArch + "'\n";
    text += "version = '" + name + "'\n";
    text += "sha256 = ''\nsize = 1000\nkind = 'archive'\n";
    text += "path = '" + Recorded(VersionDir(name)) + "'\n";
    WriteGoProgram(VersionDir(name) + "/go", name);
    WriteFile(VersionDir(name) + "/go/VERSION", name + "\n");
  }
  WriteFile(StoreFile(), text);
}

std::string World::Recorded(const std::string& path) const {
  if (!kTargetWindows) return path;
  // The home is tested first because it also begins with "/" and would otherwise get the drive Z:.
  // With the home /t/h, "/t/h/x" becomes "C:/users/kelp-e2e/x", while "/opt/x" becomes "Z:/opt/x".
  if (path.rfind(home_, 0) == 0) return WineHome(home_) + path.substr(home_.size());
  // Wine's drive Z: is the Unix root.
  return path.starts_with("/") ? "Z:" + path : path;
}

std::string World::Shown(const std::string& path) const {
  std::string shown = Recorded(path);
  if (kTargetWindows) std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

ProcessResult World::RunGo(const std::string& version, const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {GoIn(version)};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTarget(argv, Env());
}

// Where links can be made, nothing may be printed. Otherwise exactly one warning line is expected,
// and the reason in its parentheses is left open.
bool World::IsUseStderr(const std::string& err, const std::string& version) const {
  if (kLinksMade) return err.empty();
  const std::string start = "warning: no link " + Shown(Root() + "/current") + " can be made (";
  const std::string end =
      "; shells of kelp profile --link cannot follow " + version + ", kelp profile without --link can\n";
  return IsOneLine(err) && err.starts_with(start) && err.ends_with(end);
}

void World::SetUse(const std::string& use) const { WriteFile(ConfigFile(), "use = '" + use + "'\n"); }

// A directory that is missing or cannot be read gives no names. The order is the file system's, so
// callers should not rely on it.
std::vector<std::string> World::Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) names.push_back(entry.path().filename());
  return names;
}

// Compares with the listing taken before packing; an empty result means the installed tree is the
// same.
std::string World::InstalledDifference(const std::string& version, const std::string& home) const {
  return TreeDifference(Published(version).tree, ListTree(home + "/.kelp/store/" + version));
}

// env's HOME must be the home passed here, since the installed tree is looked for below it. A
// failed expectation does not stop the later steps.
void World::ExpectSearchAndInstall(const std::string& version, const std::string& home,
                                   const std::map<std::string, std::string>& env) const {
  const ProcessResult search = RunKelp({"search"}, env);
  EXPECT_EQ(search.exit_code, 0) << search.err;
  EXPECT_NE(search.out.find(version), std::string::npos) << search.out;
  const ProcessResult install = RunKelp({"install", version}, env);
  EXPECT_EQ(install.exit_code, 0) << install.err;
  EXPECT_EQ(InstalledDifference(version, home), "");
}

// Adds up all requests for the archive: two that served 400 and 600 bytes give 1000, so a repeated
// transfer shows as a larger sum.
long long World::ArchiveBytesServed(const std::string& version) const {
  long long bytes = 0;
  for (const Mirror::Served& served : mirror().ServedRequests())
    if (served.path == "/go/" + Published(version).filename) bytes += served.bytes;
  return bytes;
}

int World::IndexRequestsServed() const {
  int count = 0;
  for (const Mirror::Served& served : mirror().ServedRequests()) count += served.path == "/dl/index.json";
  return count;
}

std::vector<std::string> World::Temporaries() const {
  std::vector<std::string> names;
  // The empty name stands for the root itself. Only direct entries are looked at, not what lies
  // deeper.
  for (const std::string dir : {"", "/store", "/cache", "/bin"})
    for (const std::string& name : Entries(Root() + dir))
      if (IsTemporaryName(name)) names.push_back(Root() + dir + "/" + name);
  return names;
}

// Both the leading dot and the marker are needed: ".a.tmp-1" counts, "a.tmp-1" does not.
bool IsTemporaryName(const std::string& name) {
  return !name.empty() && name[0] == '.' && name.find(".tmp-") != std::string::npos;
}

bool IsDebrisName(const std::string& name) {
  if (name.empty() || name[0] != '.') return false;
  // The trash marker may stand anywhere in the name, but ".claim" must end it.
  return name.find(".trash-") != std::string::npos || name.ends_with(".claim");
}

std::vector<std::string> StrayOutput(const std::string& out) {
  std::vector<std::string> strays;
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    if (end == std::string::npos) {
      // A last line without its newline is reported even if it is a known tip: "Use a\nodd\nFound
      // b" gives "odd" and "unterminated: Found b".
      strays.push_back("unterminated: " + out.substr(start));
      break;
    }
    const std::string line = out.substr(start, end - start);
    if (!IsTip(line)) strays.push_back(line);
    start = end + 1;
  }
  return strays;
}

// The first newline must be the last character: "a\n" passes, "a" and "a\nb\n" do not. The test
// for empty text is needed because size() - 1 would wrap round to npos, which is also what find
// returns then.
bool IsOneLine(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace kelp::testing
