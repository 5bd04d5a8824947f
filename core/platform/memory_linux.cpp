#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "core/platform/posix_support.hpp"

namespace kelp::platform {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

int PreloadMapFlag() { return MAP_POPULATE; }

void AdviseHugePages(void* data, size_t size, size_t alignment) {
  if (alignment >= kHugePage) (void)::madvise(data, size, MADV_HUGEPAGE);
}

namespace {

// Segments that are not writable hold only the file's bytes: code, constant
// data, the symbol tables that linking the libraries read. What relocation
// writes (RELRO included) lies in the writable segment, which is kept.
int ReleaseObjectCode(dl_phdr_info* info, size_t, void*) {
  // The vDSO is the kernel's, not a file's.
  if (info->dlpi_name != nullptr && std::strncmp(info->dlpi_name, "linux-vdso", 10) == 0) return 0;
  // A library whose code relocation wrote holds its own changes there.
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
    for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
         entry->d_tag != DT_NULL; ++entry)
      if (entry->d_tag == DT_TEXTREL || (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0)) return 0;
  }
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0) continue;
    const uintptr_t start = info->dlpi_addr + header.p_vaddr;
    const uintptr_t begin = start / page * page;
    const uintptr_t end = (start + header.p_memsz + page - 1) / page * page;
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  }
  return 0;
}

}  // namespace

void ReleaseCodePages() { ::dl_iterate_phdr(ReleaseObjectCode, nullptr); }

}  // namespace kelp::platform
