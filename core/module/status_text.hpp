#pragma once

#include <string>

namespace kelp::net_module {

// The standard reason phrase of an HTTP status code ("Not Found" for 404),
// or "" for a code without one.
const char* StandardReason(long code);

// The reason phrase of a status line ("HTTP/1.1 404 Not Found\r\n" gives
// "Not Found"); "" when the line carries none, as HTTP/2 lines never do.
std::string ReasonOfStatusLine(const std::string& line);

// "404 Not Found": the code and the server's reason, or the standard reason
// when the server sent none.
std::string StatusText(long code, const std::string& reason);

}  // namespace kelp::net_module
