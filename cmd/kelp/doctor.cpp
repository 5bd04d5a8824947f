#include <cstdio>
#include <string>
#include <vector>

#include "cmd/kelp/commands.hpp"
#include "core/check/doctor.hpp"
#include "core/helper/json_write.hpp"
#include "core/helper/tipf.hpp"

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

}  // namespace

// The report is the result, on standard output; the count of problems, as
// the error that makes the exit status 1, goes to standard error.
Status DoctorCommand(const DoctorOptions& options, const Args&) {
  const check::ShellView shell = check::ReadShellView();
  // A fix that cannot be made (a root kelp refuses) still gets the report.
  Status fixed;
  if (options.fix) {
    size_t fixable = 0;
    for (const check::Problem& problem : check::Diagnose(shell)) fixable += problem.fixable ? 1 : 0;
    fixed = check::FixOwned();
    if (fixed.ok() && fixable > 0) helper::Tipf("Fixed %zu problems", fixable);
  }
  const std::vector<check::Problem> problems = check::Diagnose(shell);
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
  if (problems.empty()) return {};
  return errorx::Warnf("kelp doctor found %zu problem%s", problems.size(), problems.size() == 1 ? "" : "s");
}

}  // namespace kelp::cmd
