#pragma once

#include <string>

namespace kelp::helper {

// Cleans a slash-separated path lexically: repeated slashes become one, "."
// elements go, ".." removes the element before it, a trailing slash goes.
// An empty path cleans to ".".
std::string CleanPath(const std::string& path);

// Joins the elements with "/" and cleans the result; empty elements are skipped.
std::string JoinPath(const std::string& a, const std::string& b);
std::string JoinPath(const std::string& a, const std::string& b, const std::string& c);

// Everything before the last "/" ("." when there is none, "/" for the root).
std::string DirName(const std::string& path);

// The last element of the path.
std::string BaseName(const std::string& path);

// True when path is absolute: "/..." on POSIX; on Windows a drive's path
// ("C:/...", "C:\\...") or a share's ("//server/share/..."), whose meaning
// does not hang on the drive or directory a command runs in.
bool IsAbsolutePathOn(bool windows, const std::string& path);
bool IsAbsolutePath(const std::string& path);

// Why Windows cannot hold `path` (an absolute path, "/" or "\\" between its
// elements) as the name it reads: an element that is a reserved device name
// (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any case, with or
// without an extension), one that holds ':' after the drive (an alternate
// data stream), or one that ends in a dot or a space, which Windows drops.
// Empty when there is none.
std::string WindowsNameProblem(const std::string& path);

// A path as kelp holds it inside: on Windows "\\" becomes "/", so that the
// helpers above apply (the Windows API takes either); elsewhere unchanged.
std::string InternalPath(const std::string& path);

// True when `path` is `dir` itself or lies below it; both must be clean.
bool IsWithin(const std::string& dir, const std::string& path);

}  // namespace kelp::helper
