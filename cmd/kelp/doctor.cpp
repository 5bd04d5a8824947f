#include <cstdio>
#include <string>
#include <vector>

#include "cmd/kelp/commands.hpp"
#include "core/check/doctor.hpp"
#include "core/helper/json_write.hpp"
#include "core/helper/tipf.hpp"
#include "core/version/catalogue.hpp"

namespace kelp::cmd {

using errorx::Status;

namespace {

std::string DoctorJson(const std::vector<check::Problem>& problems) {
  if (problems.empty()) return "[]\n";
  std::string out = "[\n";
  for (size_t i = 0; i < problems.size(); ++i)
    out += "  {\"subject\": " + helper::JsonString(problems[i].subject) +
           ", \"problem\": " + helper::JsonString(problems[i].message) +
           ", \"fixable\": " + (problems[i].fixable ? "true" : "false") + "}" +
           (i + 1 < problems.size() ? ",\n" : "\n");
  return out + "]\n";
}

// The archives of the cached index, when there is one.
std::vector<version::Version> CachedArchives() {
  auto cached = version::GetCachedCatalogue(false, true);
  return cached.ok() ? cached->archives.Versions() : std::vector<version::Version>();
}

}  // namespace

// The report is the result, on standard output; what a fix changed, and the
// count of problems, as the error that makes the exit status 1, go to
// standard error.
Status DoctorCommand(const DoctorOptions& options, const Args&) {
  helper::TipsOnStderr = true;
  const check::ShellView shell = check::ReadShellView();
  // A fix that cannot be made (a root kelp refuses) still gets the report.
  Status fixed;
  std::vector<check::Problem> problems = check::Diagnose(shell, CachedArchives);
  if (options.fix) {
    const std::vector<check::Problem> before = std::move(problems);
    fixed = check::FixOwned(CachedArchives);
    problems = check::Diagnose(shell, CachedArchives);
    const std::vector<std::string> lines = check::FixedLines(before, problems);
    for (const std::string& line : lines) helper::Tipf("%s", line.c_str());
    if (!lines.empty()) helper::Tipf("Fixed %zu problem%s", lines.size(), lines.size() == 1 ? "" : "s");
  }
  // Not problems: what a reader of the report should know of each tree.
  if (!options.json)
    for (const std::string& line : check::RecordSources()) helper::Tipf("%s", line.c_str());
  if (options.json) {
    std::fputs(DoctorJson(problems).c_str(), stdout);
  } else {
    for (const check::Problem& problem : problems)
      std::printf("%s: %s\n", problem.subject.c_str(), problem.message.c_str());
  }
  if (!fixed.ok()) return fixed;
  if (problems.empty()) {
    helper::Tipf("no problems found");
    return {};
  }
  return errorx::Warnf("kelp doctor found %zu problem%s", problems.size(), problems.size() == 1 ? "" : "s");
}

}  // namespace kelp::cmd
