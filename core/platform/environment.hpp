#pragma once

#include <string>

// Changing this process's own environment, which the programs it starts
// inherit.
namespace kelp::platform {

void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

}  // namespace kelp::platform
