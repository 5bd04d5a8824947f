#include <sys/mman.h>

#include "core/platform/posix_support.hpp"

namespace kelp::platform {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

int PreloadMapFlag() { return MAP_POPULATE; }

void AdviseHugePages(void* data, size_t size, size_t alignment) {
  if (alignment >= kHugePage) (void)::madvise(data, size, MADV_HUGEPAGE);
}

}  // namespace kelp::platform
