#include <stdlib.h>

#include "core/platform/environment.hpp"

// The C runtime's copy, which getenv reads; it passes the change on to the
// process's own environment block, which child processes inherit.
namespace kelp::platform {

void SetEnv(const std::string& name, const std::string& value) { ::_putenv_s(name.c_str(), value.c_str()); }

// An empty value removes the variable.
void UnsetEnv(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

}  // namespace kelp::platform
