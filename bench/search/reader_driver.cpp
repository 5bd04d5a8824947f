// Reads a release index from memory with the reader that search uses, many
// times, and prints the best time of each way of reading it: whole and
// handing out every file, whole and handing out this system's archives (as
// search does), and fed in 16 KiB chunks to a stream (as a download is).
//   reader_driver INDEX
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/module/module_parts.hpp"

namespace {

size_t files = 0;
void Count(void*, const kelp_index_file*) { ++files; }

// The best of 20 runs, in milliseconds.
double Best(const std::function<bool()>& read) {
  double best = 1e300;
  for (int run = 0; run < 20; ++run) {
    files = 0;
    const auto start = std::chrono::steady_clock::now();
    if (!read()) {
      std::fprintf(stderr, "the index does not read\n");
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: reader_driver INDEX\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t size = json.size();
  json.append(KELP_NET_JSON_PADDING, '\0');
  const kelp_index_wanted archives = {{"linux", 5}, {"amd64", 5}, {"archive", 7}};
  char* error = nullptr;
  auto report = [&](const char* how, double ms) {
    std::printf("%-34s %7.2f ms  %5.2f GB/s  %zu files\n", how, ms, static_cast<double>(size) / ms / 1e6, files);
  };
  report("whole, every file",
         Best([&] { return kelp::net_module::ParseIndex(json.data(), size, nullptr, Count, &error) == 0; }));
  report("whole, linux/amd64 archives",
         Best([&] { return kelp::net_module::ParseIndex(json.data(), size, archives, nullptr, Count, &error) == 0; }));
  report("in 16 KiB chunks, linux/amd64", Best([&] {
           kelp::net_module::IndexStream stream(nullptr, Count, kelp::net_module::kIndexBatch, archives);
           constexpr size_t kChunk = 16 * 1024;
           for (size_t at = 0; at < size; at += kChunk)
             if (stream.Feed(json.data() + at, std::min(kChunk, size - at), &error) != 0) return false;
           return stream.Finish(&error) == 0;
         }));
}
