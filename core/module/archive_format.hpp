#pragma once

#include <string>
#include <string_view>

// Which archive reader a path calls for. Shared by the executable and the
// network module, so both sides agree without a call between them.
namespace kelp::archive_format {

enum class Format { kTarGzip, kZip, kUnsupported };

// Only the endings count, not a dot before them: "x.7zip" is a zip archive.
inline Format FormatOf(std::string_view path) {
  if (path.ends_with("tar.gz")) return Format::kTarGzip;
  if (path.ends_with("zip")) return Format::kZip;
  return Format::kUnsupported;
}

// The part from the last "." after the last separator ("/" or "\"), the dot
// included; empty when the last element has no dot.
inline std::string ExtensionOf(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  if (separator != std::string_view::npos && dot < separator) return {};
  return std::string(path.substr(dot));
}

}  // namespace kelp::archive_format
