#pragma once

namespace kelp::cmd {

// Runs one command line and returns the process's exit status.
int Main(int argc, char** argv);

}  // namespace kelp::cmd
