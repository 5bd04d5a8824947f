/*
 * Builds the JSON text for search, list, prune and current. The first three hand their records to
 * one array writer with a function that renders a single record, so they share the same layout;
 * the last writes one object. Text values go through helper::JsonString, which supplies the quotes
 * as well, so the surrounding templates have none around them.
 */
#include "cmd/kelp/json_output.hpp"

#include "core/helper/json_write.hpp"
#include "core/platform/paths.hpp"
#include "pkg/errorx/error.hpp"

namespace kelp::cmd {
namespace {

const char* JsonBool(bool value) { return value ? "true" : "false"; }

// `element` returns one object without a line end; the indent, comma and newline are added here.
// JSON allows no trailing comma, so the last element gets none: two records give "[\n  A,\n
// B\n]\n".
template <typename Record, typename Element>
std::string JsonArray(const std::vector<Record>& versions, Element element) {
  if (versions.empty()) return "[]\n";
  std::string out = "[\n";
  for (size_t i = 0; i < versions.size(); ++i)
    out += "  " + element(versions[i]) + (i + 1 < versions.size() ? ",\n" : "\n");
  return out + "]\n";
}

}  // namespace

std::string SearchJson(const std::vector<version::Version>& versions,
                       const std::function<bool(const std::string&)>& installed, const std::string& in_use) {
  return JsonArray(versions, [&](const version::Version& v) {
    // An empty `in_use` marks no record, not even one whose name is empty too.
    return errorx::Sprintf(
        "{\"version\": %s, \"stable\": %s, \"size\": %llu, \"filename\": %s, \"sha256\": %s, \"installed\": %s, "
        "\"in_use\": %s}",
        helper::JsonString(v.Version).c_str(), JsonBool(v.Stable), static_cast<unsigned long long>(v.Size),
        helper::JsonString(v.Filename).c_str(), helper::JsonString(v.Sha256).c_str(), JsonBool(installed(v.Version)),
        JsonBool(!in_use.empty() && v.Version == in_use));
  });
}

std::string ListJson(const std::vector<version::Version>& versions) {
  return JsonArray(versions, [](const version::Version& v) {
    // An empty Source is written as "index", so a reader never gets an empty string there.
    return "{\"version\": " + helper::JsonString(v.Version) +
           ", \"path\": " + helper::JsonString(platform::ShownPath(v.Path)) + ", \"in_use\": " + JsonBool(v.Using) +
           ", \"source\": " + helper::JsonString(v.Source.empty() ? "index" : v.Source) + "}";
  });
}

std::string PruneJson(const std::vector<PrunedRelease>& releases) {
  return JsonArray(releases, [](const PrunedRelease& r) {
    return "{\"version\": " + helper::JsonString(r.name) +
           ", \"path\": " + helper::JsonString(platform::ShownPath(r.path)) +
           ", \"superseded_by\": " + helper::JsonString(r.by) + "}";
  });
}

std::string CurrentJson(const std::optional<std::string>& version) {
  return "{\"version\": " + (version ? helper::JsonString(*version) : std::string("null")) + "}\n";
}

}  // namespace kelp::cmd
