#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "core/config/config.hpp"

namespace kelp::testing {

// The file in cache/ that holds the copy of the index at url, or with
// ".names" its release names: named by an FNV-1a hash of the URL, worked
// out here apart from kelp's own code, so that a change of the name shows.
inline std::string IndexCopyName(const std::string& url, const char* suffix = ".json") {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : url) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char name[64];
  std::snprintf(name, sizeof name, "index-%016llx%s", static_cast<unsigned long long>(hash), suffix);
  return name;
}

// The copy's path for a run with env: its KELP_VERSION, else the default.
inline std::string IndexCopy(const std::string& cache_dir, const std::map<std::string, std::string>& env,
                             const char* suffix = ".json") {
  const auto url = env.find("KELP_VERSION");
  return cache_dir + "/" + IndexCopyName(url != env.end() ? url->second : config::kDefaultListAPI, suffix);
}

}  // namespace kelp::testing
