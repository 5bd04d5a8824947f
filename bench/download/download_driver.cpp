// Downloads one archive the way `kelp install` does (digest, cache file,
// progress bar) and stops before unpacking it.
//   download_driver VERSION SHA256
#include <cstdio>

#include "core/download/release_archive.hpp"
#include "core/helper/tipf.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s VERSION SHA256\n", argv[0]);
    return 2;
  }
  kelp::Silence = true;
  kelp::version::Version version;
  version.Version = argv[1];
  version.Sha256 = argv[2];
  auto file = kelp::download::DownloadVersion(version);
  if (!file.ok()) {
    std::fprintf(stderr, "%s\n", file.error().Text().c_str());
    return 1;
  }
  return 0;
}
