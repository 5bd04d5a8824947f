#include "cmd/kelp/each_version.hpp"

#include <vector>

#include "core/helper/interrupt.hpp"
#include "core/helper/tipf.hpp"

namespace kelp::cmd {

using errorx::Status;

namespace {

// A failure as the entry point would print it alone: a warning as its bare
// message, anything else with its kind word.
std::string FailureText(const errorx::Error& error) {
  return error.IsKindError() && error.Kind() != "error" ? error.Message() : error.Text();
}

}  // namespace

Status ForEachVersion(const Args& versions, const char* done, const std::function<Status(const std::string&)>& one) {
  std::string lines;
  std::vector<std::string> failed;
  for (const std::string& version : versions) {
    const Status status = helper::Interrupted() != 0 ? Status(helper::InterruptedError()) : one(version);
    if (status.ok()) continue;
    if (status.error().Is(errorx::Code::kSatisfied)) {
      helper::Tipf("%s", status.error().Message().c_str());
      continue;
    }
    lines += version + ": " + FailureText(status.error()) + "\n";
    failed.push_back(version);
  }
  if (failed.empty()) return {};
  std::string names;
  for (const std::string& version : failed) names += (names.empty() ? "" : ", ") + version;
  return errorx::Plainf("%s%zu of %zu versions not %s: %s", lines.c_str(), failed.size(), versions.size(), done,
                        names.c_str());
}

}  // namespace kelp::cmd
