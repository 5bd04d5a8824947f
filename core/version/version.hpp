#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelp::version {

// One downloadable file of one Go release: a catalogue entry, a line of
// `search` and `list`, and a record of store.toml.
struct Version {
  std::string Filename;
  std::string Os;
  std::string Arch;
  std::string Version;  // the release name with its "go" prefix
  std::string Sha256;   // 64 lower-case hex digits, or empty
  uint64_t Size = 0;
  std::string Kind;
  std::string Path;  // where the release was unpacked; empty until installed
  // Where an installed tree came from: "index", or the module proxy and how
  // it was proven ("goproxy <url>, sumdb <name>"); empty in older records.
  std::string Source;
  std::string ProxyUrl;  // never stored: the module proxy that lists the release
  bool Using = false;    // never stored
  bool Stable = false;   // never stored
  // Never stored: set by the store reader when Path is exactly
  // <store dir>/<Version>, the only recorded path that kelp removes or
  // replaces.
  bool InStore = false;
};

// One release of the release index with its files.
struct GoVersion {
  std::string Version;
  bool Stable = false;
  std::vector<version::Version> Files;
};

}  // namespace kelp::version
