// Any text either fails to read as store.toml or reads into a store whose
// layout reads back to the same records and the same layout. Every record
// read is under a release name equal to its version, and only a path that
// is the store's own place for that name is marked as the store's.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/helper/release_name.hpp"
#include "core/version/store.hpp"

namespace {

constexpr const char* kPath = "/fuzz/store.toml";
constexpr const char* kStoreDir = "/fuzz/store/";

bool SameRecord(const kelp::version::Version& x, const kelp::version::Version& y) {
  return x.Filename == y.Filename && x.Os == y.Os && x.Arch == y.Arch && x.Version == y.Version &&
         x.Sha256 == y.Sha256 && x.Size == y.Size && x.Kind == y.Kind && x.Path == y.Path;
}

bool SameStore(const kelp::version::Store& x, const kelp::version::Store& y) {
  if (x.Versions.size() != y.Versions.size()) return false;
  for (auto i = x.Versions.begin(), j = y.Versions.begin(); i != x.Versions.end(); ++i, ++j)
    if (i->first != j->first || !SameRecord(i->second, j->second)) return false;
  return true;
}

// TOML holds no integer above this, so a layout may refuse only such a size.
bool HoldsHugeSize(const kelp::version::Store& store) {
  for (const auto& [key, record] : store.Versions)
    if (record.Size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return true;
  return false;
}

bool RecordsAreChecked(const kelp::version::Store& store) {
  for (const auto& [key, record] : store.Versions) {
    if (!kelp::IsReleaseName(key) || record.Version != key) return false;
    if (record.InStore != (record.Path == kStoreDir + key)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto store = kelp::version::ParseStore(text, kPath);
  if (!store.ok()) return 0;
  if (!RecordsAreChecked(*store)) std::abort();
  auto layout = kelp::version::StoreLayout(*store);
  if (!layout.ok()) {
    if (!HoldsHugeSize(*store)) std::abort();
    return 0;
  }
  auto again = kelp::version::ParseStore(*layout, kPath);
  if (!again.ok() || !SameStore(*store, *again)) std::abort();
  auto second = kelp::version::StoreLayout(*again);
  if (!second.ok() || *second != *layout) std::abort();
  return 0;
}
