/*
 * Changes environment variables for the length of a scope: the first Set or Unset of a name saves
 * its earlier value, and the destructor puts the saved values back, unsetting names that had none.
 */
#include "tests/support/scoped_env.hpp"

#include <cstdlib>

#include "core/platform/environment.hpp"

namespace kelp::testing {

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      platform::SetEnv(name, *value);
    } else {
      platform::UnsetEnv(name);
    }
  }
}

void ScopedEnv::Remember(const std::string& name) {
  // A second save would record the test's own value as the original.
  if (saved_.count(name) != 0) return;
  const char* value = std::getenv(name.c_str());
  saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void ScopedEnv::Set(const std::string& name, const std::string& value) {
  Remember(name);
  platform::SetEnv(name, value);
}

void ScopedEnv::Unset(const std::string& name) {
  Remember(name);
  platform::UnsetEnv(name);
}

}  // namespace kelp::testing
