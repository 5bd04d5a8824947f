#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Archives that the tests build for themselves, byte by byte where a writer
// library would refuse to make the damage or the header under test.
namespace kelp::testing {

// One tar entry: a ustar header (typeflag '0' file, '1' hard link, '2'
// symlink, '5' directory, 'g' global and 'x' extended header, 'L' GNU long
// name) and its content padded to whole blocks.
std::string TarEntry(const std::string& name, char type, const std::string& content = "", uint32_t mode = 0644,
                     const std::string& link = "");
// A pax record block ('x' or 'g') carrying the given "key=value" records.
std::string PaxHeader(char type, const std::vector<std::string>& records);
// The two zero blocks that end a tar archive.
std::string TarEnd();

// One gzip member holding data.
std::string Gzip(const std::string& data);

struct ZipItem {
  std::string name;
  enum Type { kFile, kDir, kSymlink } type = kFile;
  std::string content;  // the link target for a symlink
  uint32_t mode = 0644;
};
// A zip archive of the items in order; stored (not compressed) when asked,
// so that tests can find and damage an entry's bytes.
std::string Zip(const std::vector<ZipItem>& items, bool stored = false);

}  // namespace kelp::testing
