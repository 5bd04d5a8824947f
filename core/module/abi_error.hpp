#pragma once

// Helpers for the module's side of the C interface: an error leaves as a
// malloc'ed message, and no exception leaves at all.
#include <string.h>

#include <exception>
#include <string>

#include "pkg/errorx/result.hpp"

namespace kelp::net_module {

// A malloc'ed copy for the executable, which frees it. (strdup rather than
// Duplicate, which lives in the module's entry file and so is missing from
// the unit tests that link this code directly.)
inline char* CopyOut(const std::string& text) { return ::strdup(text.c_str()); }

// Sets *error to a copy of text and returns 1, the interface's failure code.
inline int Fail(char** error, const std::string& text) {
  *error = CopyOut(text);
  return 1;
}

// 0 for a success; a failure's text goes to *error, as Fail.
inline int Report(char** error, const errorx::Status& status) {
  return status.ok() ? 0 : Fail(error, status.error().Text());
}

// Runs body, turning an escaping exception (in practice, memory exhaustion)
// into a failure.
template <typename Body>
int Guarded(char** error, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    return Fail(error, e.what());
  } catch (...) {
    return Fail(error, "unexpected failure");
  }
}

}  // namespace kelp::net_module
