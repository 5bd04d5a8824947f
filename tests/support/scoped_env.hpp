#pragma once

#include <map>
#include <optional>
#include <string>

namespace kelp::testing {

// Sets and unsets environment variables of the test process, restoring
// every one it touched when it goes.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);

 private:
  void Remember(const std::string& name);

  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace kelp::testing
