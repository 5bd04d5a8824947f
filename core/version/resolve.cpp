/*
 * Gets from a typed version or a module file to one release in a list. FindModVersion picks the
 * file and ModFileVersion reads its version text; AskRelease then settles whether a version means
 * a line, and ResolveRelease searches by that. The line search relies on the Stable flags, so
 * records without them go through MarkStableByName first.
 */
#include "core/version/resolve.hpp"

#include <sstream>

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/platform/paths.hpp"
#include "ordo/ordo.hpp"

namespace kelp::version {

using errorx::Result;

AskedRelease AskRelease(const std::string& typed, const std::string& name) {
  return {name, typed.rfind("go", 0) != 0 && ordo::IsLanguageVersion(name), typed};
}

namespace {

const Version* NewestOfLine(const std::string& name, const std::vector<Version>& releases) {
  const Version* newest = nullptr;
  for (const Version& release : releases) {
    // Both conditions count: an index can leave go1.22.2 unflagged, and a pre-release has no
    // stable line whatever its flag.
    if (!release.Stable || ordo::StableLine(release.Version) != name) continue;
    if (newest == nullptr || ordo::Compare(release.Version, newest->Version) > 0) newest = &release;
  }
  return newest;
}

}  // namespace

// The result points into `releases` and is valid only while that vector lives unchanged.
const Version* ResolveRelease(const AskedRelease& asked, const std::vector<Version>& releases) {
  if (!asked.line)
    for (const Version& release : releases)
      if (release.Version == asked.name) return &release;
  if (!ordo::IsLanguageVersion(asked.name)) return nullptr;
  return NewestOfLine(asked.name, releases);
}

void MarkStableByName(std::vector<Version>& releases) {
  for (Version& release : releases) release.Stable = !ordo::StableLine(release.Version).empty();
}

std::string ModFileVersion(const std::string& text) {
  std::string go;
  std::string toolchain;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    line = line.substr(0, line.find("//"));
    std::istringstream words(line);
    std::string keyword;
    std::string value;
    std::string extra;
    // Exactly two words count; splitting at whitespace also drops the CR of a CRLF line.
    if (!(words >> keyword >> value) || (words >> extra)) continue;
    if (keyword == "go") go = value;
    // "toolchain default" names no toolchain of its own.
    if (keyword == "toolchain" && value != "default") toolchain = value;
  }
  return toolchain.empty() ? go : toolchain;
}

namespace {

// The nearest file of this name from dir upward; empty when there is none.
std::string FindUpward(std::string dir, const char* name) {
  for (;;) {
    const std::string candidate = helper::JoinPath(dir, name);
    auto exists = helper::PathExists(candidate);
    // A failed check counts as no file, and the search goes on upward.
    if (exists.ok() && *exists) return candidate;
    if (dir == "/" || dir == ".") return {};
    dir = helper::DirName(dir);
  }
}

}  // namespace

Result<ModVersion> FindModVersion(const std::string& dir) {
  std::string file = FindUpward(dir, "go.work");
  if (file.empty()) file = FindUpward(dir, "go.mod");
  if (file.empty()) return errorx::Warnf("no go.work or go.mod found from %s upward", platform::ShownPath(dir).c_str());
  KELP_TRY_ASSIGN(opened, platform::Open(file, platform::kReadOnly));
  KELP_TRY_ASSIGN(text, opened->ReadAll());
  const std::string version = ModFileVersion(*text);
  if (version.empty()) return errorx::Warnf("%s has no go or toolchain line", platform::ShownPath(file).c_str());
  return ModVersion{version, file};
}

}  // namespace kelp::version
