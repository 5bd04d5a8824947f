/*
 * Reads the installed releases, narrows them by pattern and line limit, and prints them. The
 * filter is the one search uses, and it runs before an output form is chosen, so a count or JSON
 * document covers only the releases that it kept.
 */
#include <cstdio>
#include <utility>

#include "cmd/kelp/commands.hpp"
#include "cmd/kelp/filter.hpp"
#include "cmd/kelp/json_output.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {

errorx::Result<std::vector<version::Version>> RunList(const std::string& pattern, int lines, bool ascend) {
  KELP_TRY_ASSIGN(versions, layout::GetLocalVersions(ascend));
  return Filter(std::move(*versions), pattern, lines);
}

errorx::Status ListCommand(const ListOptions& options, const Args& args) {
  KELP_TRY_ASSIGN(versions, RunList(FirstArg(args), options.lines, options.ascend));
  // The count wins when --json is given too.
  if (options.count) {
    std::printf("%zu\n", versions->size());
    return {};
  }
  if (options.json) {
    std::fputs(ListJson(*versions).c_str(), stdout);
    return {};
  }
  for (const version::Version& v : *versions) std::printf(v.Using ? "%s (*)\n" : "%s\n", v.Version.c_str());
  // Counts and JSON have returned by now, so with nothing to show --count prints a bare 0 without
  // these notes.
  if (versions->empty() && FirstArg(args).empty())
    helper::NoteLine("No version installed: kelp install installs the newest stable release, kelp search lists them");
  else if (versions->empty())
    helper::NoteLine("No installed version matches %s", FirstArg(args).c_str());
  return {};
}

}  // namespace kelp::cmd
