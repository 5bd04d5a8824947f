#pragma once

// Requests to stop: Ctrl-C, a terminal that hangs up, a polite kill.
namespace kelp::platform {

// Called on a thread of its own with the signal's number, once per request.
using StopHandler = void (*)(int signal_number);

// From now on stop requests go to handler instead of ending the process, and
// a write to a closed pipe fails with an error instead of a signal. Call once,
// before other threads start, so that none of them receives the requests.
void WatchStopRequests(StopHandler handler);

// The request's name for messages ("SIGINT"); "a signal" for others.
const char* StopRequestName(int signal_number);

}  // namespace kelp::platform
