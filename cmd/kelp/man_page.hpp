#pragma once

#include <string>

namespace kelp::cmd {

// kelp(1) in roff, made from the same command table as the help texts, so
// that the two never differ. The build writes it; `cmake --install` puts it
// under share/man/man1.
std::string ManPage();

}  // namespace kelp::cmd
