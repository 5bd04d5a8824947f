#pragma once

// UTF-8 inside kelp, UTF-16 at every Win32 call: the conversions, for the
// windows halves only (this header includes <windows.h>).
#include <windows.h>

#include <string>
#include <string_view>

namespace kelp::platform {

// Invalid UTF-8 becomes U+FFFD, as MultiByteToWideChar substitutes.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// A path for the wide file APIs: backslashes, and the \\?\ prefix on an
// absolute path so that Go's deep trees pass MAX_PATH (the prefix also turns
// off the APIs' own cleaning, so the path is cleaned here first).
std::wstring WidePath(std::string_view path);

// The system's text for an error code (GetLastError), without its line end.
std::string SystemMessage(DWORD code);

}  // namespace kelp::platform
