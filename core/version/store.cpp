#include "core/version/store.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "core/config/config.hpp"
#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/release_name.hpp"
#include "core/helper/toml_read.hpp"
#include "core/helper/toml_write.hpp"
#include "core/root/leftovers.hpp"
#include "core/root/owned_names.hpp"
#include "core/version/own_layout.hpp"

namespace kelp::version {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

// TOML integers are signed 64-bit; a larger size could not be read back.
constexpr uint64_t kMaxSize = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

Result<version::Version> ReadRecord(const helper::TomlTable& table) {
  version::Version v;
  const std::pair<const char*, std::string version::Version::*> strings[] = {
      {"filename", &version::Version::Filename}, {"os", &version::Version::Os},
      {"arch", &version::Version::Arch},         {"version", &version::Version::Version},
      {"sha256", &version::Version::Sha256},     {"kind", &version::Version::Kind},
      {"path", &version::Version::Path},         {"source", &version::Version::Source},
  };
  for (const auto& [key, member] : strings) {
    KELP_TRY_ASSIGN(value, table.GetString(key));
    v.*member = std::move(*value);
  }
  KELP_TRY_ASSIGN(size, table.GetUnsigned("size"));
  v.Size = *size;
  return v;
}

}  // namespace

Result<Store> ParseStoreToml(const std::string& text, const std::string& path) {
  KELP_TRY_ASSIGN(document, helper::ParseToml(text, path));
  KELP_TRY_ASSIGN(records, document->GetTable("store"));
  Store store;
  for (const std::string& key : records->Keys()) {
    KELP_TRY_ASSIGN(table, records->GetTable(key));
    KELP_TRY_ASSIGN(record, ReadRecord(*table));
    store.Versions.emplace(key, std::move(*record));
  }
  return store;
}

namespace {

Result<std::string> RecordLayout(const std::string& key, const version::Version& v) {
  if (v.Size > kMaxSize)
    return Plainf("store record %s: size %llu exceeds the largest TOML integer", key.c_str(),
                  static_cast<unsigned long long>(v.Size));
  std::string out = "[store." + helper::TomlKey(key) + "]\n";
  out += "filename = " + helper::TomlString(v.Filename) + "\n";
  out += "os = " + helper::TomlString(v.Os) + "\n";
  out += "arch = " + helper::TomlString(v.Arch) + "\n";
  out += "version = " + helper::TomlString(v.Version) + "\n";
  out += "sha256 = " + helper::TomlString(v.Sha256) + "\n";
  out += "size = " + std::to_string(v.Size) + "\n";
  out += "kind = " + helper::TomlString(v.Kind) + "\n";
  out += "path = " + helper::TomlString(v.Path) + "\n";
  if (!v.Source.empty()) out += "source = " + helper::TomlString(v.Source) + "\n";
  return out;
}

}  // namespace

namespace {

// What store.toml says is checked here, once: a record is kept only under a
// release name that its version, when given, equals; its path is marked as
// ours only when it is the store directory joined with that name. Other
// records are skipped as if absent.
Store CheckedRecords(Store read, const std::string& store_dir) {
  for (auto at = read.Versions.begin(); at != read.Versions.end();) {
    auto& [key, record] = *at;
    if (record.Version.empty()) record.Version = key;
    if (!helper::IsReleaseName(key) || record.Version != key) {
      at = read.Versions.erase(at);
      continue;
    }
    record.InStore = record.Path == helper::JoinPath(store_dir, key);
    ++at;
  }
  return read;
}

}  // namespace

namespace {

Result<Store> ParseStoreNow(const std::string& text, const std::string& path) {
  const std::string store_dir = helper::JoinPath(helper::DirName(path), root::kStoreDirName);
  if (auto own = ReadOwnLayout(text)) return CheckedRecords(std::move(*own), store_dir);
  auto read = ParseStoreToml(text, path);
  if (!read.ok()) return read;
  return CheckedRecords(std::move(*read), store_dir);
}

}  // namespace

namespace {

// A change reads the file again under the lock after the command chose from
// it: the same bytes at the same path give the same records, kept whole.
Result<std::shared_ptr<const Store>> ParseStoreView(const std::string& text, const std::string& path) {
  struct Parsed {
    std::string text, path;
    std::shared_ptr<const Store> store;
  };
  static std::mutex held;
  static std::optional<Parsed> last;
  {
    const std::lock_guard lock(held);
    if (last && last->text == text && last->path == path) return last->store;
  }
  KELP_TRY_ASSIGN(store, ParseStoreNow(text, path));
  auto view = std::make_shared<const Store>(std::move(*store));
  const std::lock_guard lock(held);
  last = Parsed{text, path, view};
  return view;
}

}  // namespace

Result<Store> ParseStore(const std::string& text, const std::string& path) {
  KELP_TRY_ASSIGN(view, ParseStoreView(text, path));
  return **view;
}

Result<std::shared_ptr<const Store>> ReadStoreView() {
  KELP_TRY_ASSIGN(path, config::StorePath());
  // Read-only and never through a link; a missing file is created when the
  // file system lets us, else read as an empty store.
  KELP_TRY_ASSIGN(text, helper::ReadIfExists(*path, platform::kNoFollow));
  if (!*text) KELP_TRY(helper::CreateEmptyUnlessRefused(*path, platform::kFileMode, platform::kNoFollow));
  return ParseStoreView(text->value_or(""), *path);
}

Result<Store> ReadStore() {
  KELP_TRY_ASSIGN(view, ReadStoreView());
  return **view;
}

// The header is written even for an empty store, and a single record that cannot be written fails
// the whole layout.
Result<std::string> StoreLayout(const Store& store) {
  // std::map keeps its keys in byte order: go1.10.8 before go1.9.7.
  std::string out = "[store]\n";
  // Blank lines separate blocks, so none stands between the header and the first block.
  bool first = true;
  for (const auto& [key, record] : store.Versions) {
    auto block = RecordLayout(key, record);
    if (!block.ok()) return block;
    if (!first) out += "\n";
    out += *block;
    first = false;
  }
  return out;
}

Status WriteStore(const Store& store) {
  KELP_TRY_ASSIGN(path, config::StorePath());
  KELP_TRY_ASSIGN(layout, StoreLayout(store));
  root::SweepLeftovers(helper::DirName(*path));
  return helper::WriteFileAtomic(*path, *layout, platform::kFileMode);
}

// The file is rewritten from what was read, so comments, unknown keys and records the reader
// skipped do not survive an append.
Status AppendVersion(const version::Version& version) {
  return UpdateStore([&](Store& store) {
    store.Versions.insert_or_assign(version.Version, version);
    return Status();
  });
}

}  // namespace kelp::version
