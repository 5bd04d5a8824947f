#pragma once

// Go's names for the build target: they select the release archive and are
// what `kelp version` prints.
namespace kelp::platform {

#if defined(_WIN32)
inline constexpr const char* kGoos = "windows";
#elif defined(__APPLE__)
inline constexpr const char* kGoos = "darwin";
#elif defined(__FreeBSD__)
inline constexpr const char* kGoos = "freebsd";
#else
inline constexpr const char* kGoos = "linux";
#endif

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr const char* kGoarch = "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr const char* kGoarch = "arm64";
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr const char* kGoarch = "386";
#elif defined(__arm__)
inline constexpr const char* kGoarch = "armv6l";
#else
#error "unsupported processor"
#endif

inline constexpr bool kIsWindows = kGoos[0] == 'w';

// Windows releases ship as zip, every other system as gzip-compressed tar.
inline constexpr const char* ArchiveExtension(const char* goos) {
  return goos[0] == 'w' && goos[1] == 'i' ? "zip" : "tar.gz";
}

// The environment variable that names the user's home directory.
inline constexpr const char* kHomeVariable = kIsWindows ? "USERPROFILE" : "HOME";

}  // namespace kelp::platform
