#pragma once

#include "pkg/errorx/result.hpp"

namespace kelp::helper {

// Makes SIGINT, SIGTERM and SIGHUP requests to stop that the long steps of
// an install watch for (Interrupted), so the run can take its temporaries
// away and end with 128 plus the signal's number; a second such signal ends
// it at once. SIGPIPE is ignored: a closed standard output must not kill a
// run. Call before any other thread starts, since the signals are blocked
// in the calling thread and in every thread it starts later.
void CatchInterrupts();

// The signal that asked the run to stop, or 0.
int Interrupted();

// The error of a run that was asked to stop: "interrupted by SIGINT".
errorx::Error InterruptedError();

}  // namespace kelp::helper
