#pragma once

#include <string>

// Reading and changing this process's own environment, which the programs it
// starts inherit.
namespace kelp::platform {

// The value of a variable of the environment; nullptr when it is not set.
// Every read of the environment goes through here, on both sides of the
// module boundary (each links its own copy of this layer).
const char* GetEnv(const char* name);

// Where GetEnv looks: a test may stand in a lookup of its own, as if the
// process had started with another environment; nullptr puts the process's
// own back. Set before any thread that reads it starts.
using EnvLookup = const char* (*)(const char* name);
void SetEnvLookup(EnvLookup lookup);

void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

}  // namespace kelp::platform
