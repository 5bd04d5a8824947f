/*
 * Proves that a checksum database records a given hash for a module version, and refuses a
 * database whose history does not match what was seen before. CheckSumDb finds the database's base
 * URL, looks the record up, opens the signed tree head, checks the tree against it, compares it
 * with the head kept on disk, proves that the record is in the tree and only then compares hashes.
 * The lookup answer is mere claim until those proofs have passed, so their order matters. The kept
 * head is the state shared between runs; a file lock guards it, and only a larger, consistent tree
 * replaces it.
 */
#include "core/goproxy/sumdb_check.hpp"

#include <optional>

#include "core/goproxy/proxy_fetch.hpp"
#include "core/goproxy/signed_note.hpp"
#include "core/goproxy/tlog.hpp"
#include "core/helper/file.hpp"
#include "core/helper/file_lock.hpp"
#include "core/helper/path.hpp"
#include "core/helper/redact.hpp"
#include "core/platform/paths.hpp"

namespace kelp::goproxy {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

constexpr size_t kSmallAnswer = 64 * 1024;
// The size of a full tile; a longer answer is refused by GetText.
constexpr size_t kTileBytes = kTileWidth * kHashSize;

// Where the database answers: its own URL, or below the first proxy that
// says it serves it.
Result<std::string> DatabaseBase(const config::GoSumDbSetting& db, const config::GoProxySetting& proxies,
                                 const net::HttpClient& client, const std::string& name) {
  // A configured URL is used without asking whether the database is supported there.
  if (!db.url.empty()) return db.url;
  const std::string path = "sumdb/" + name + "/supported";
  for (const config::GoProxyEntry& proxy : proxies.proxies) {
    auto supported = GetText(client, UnderProxy(proxy.url, path), kSmallAnswer);
    // The status alone decides; the body of the answer is not looked at.
    if (supported.ok()) return UnderProxy(proxy.url, "sumdb/" + name);
    if (!supported.error().Is(errorx::Code::kNotFound) && !proxy.on_any_error) return supported.error();
  }
  return Plainf(
      "checksum database %s: no module proxy serves it (none answers %s with 200) and gosumdb names no URL for it",
      name.c_str(), path.c_str());
}

// A lookup's answer: the record's id, its text, and the signed tree head.
struct Lookup {
  int64_t id = 0;
  std::string record;
  std::string note;
};

Result<Lookup> ParseLookup(const std::string& body) {
  Lookup lookup;
  const size_t line = body.find('\n');
  // At most 18 digits, so that the id cannot overflow int64_t.
  if (line == std::string::npos || line == 0 || line > 18) return Plainf("the lookup answer is malformed");
  for (size_t i = 0; i < line; ++i) {
    if (body[i] < '0' || body[i] > '9') return Plainf("the lookup answer is malformed");
    lookup.id = lookup.id * 10 + (body[i] - '0');
  }
  // The first blank line ends the record. The note after it has a blank line of its own before the
  // signatures, so searching from the back would cut in the wrong place.
  const size_t end = body.find("\n\n", line + 1);
  if (end == std::string::npos) return Plainf("the lookup answer is malformed");
  // The length takes in the record's final newline, which is part of what RecordHash is given. In
  // "7\nab\n\nN", line is 1 and end is 4, so the record is "ab\n" and the note "N".
  lookup.record = body.substr(line + 1, end - line);
  lookup.note = body.substr(end + 2);
  return lookup;
}

// The hash the record gives for the module version's zip; empty when it
// names none.
std::string RecordedHash(const std::string& record, const SumDbQuery& query) {
  // The closing blank makes the version match whole: a line for <version>/go.mod, which carries a
  // different hash, does not match.
  const std::string start = query.module + " " + query.version + " ";
  size_t at = 0;
  while (at < record.size()) {
    const size_t end = record.find('\n', at);
    const std::string line = record.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.compare(0, start.size(), start) == 0) return line.substr(start.size());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

struct KeptHead {
  std::string note;
  TreeHead head;
};

// Empty when no head has been kept yet. A file that is there but does not open or parse is an
// error and not a first run, since starting over would drop the history to compare with. The
// signature is verified again on each read, so an edited file is noticed.
Result<std::optional<KeptHead>> ReadKept(const std::string& path, const VerifierKey& key) {
  KELP_TRY_ASSIGN(text, helper::ReadIfExists(path, platform::kNoFollow));
  if (!*text) return std::optional<KeptHead>();
  auto opened = OpenNote(**text, key);
  if (!opened.ok())
    return Plainf("kept tree head %s: %s", platform::ShownPath(path).c_str(), opened.error().Text().c_str());
  auto head = ParseTreeHead(*opened);
  if (!head.ok())
    return Plainf("kept tree head %s: %s", platform::ShownPath(path).c_str(), head.error().Text().c_str());
  return std::optional<KeptHead>(KeptHead{**text, *head});
}

// The client is held by reference and must outlive the reader, while base is copied. Tiles are
// returned as fetched, with only their size bounded.
TileReader Tiles(const net::HttpClient& client, const std::string& base) {
  return [&client, base](const Tile& tile) { return GetText(client, UnderProxy(base, TilePath(tile)), kTileBytes); };
}

// The name may become a file name: letters, digits, dots and dashes only.
bool IsDatabaseName(const std::string& name) {
  // With no slash and no leading dot, a name such as ".." cannot lead out of kept_dir. Underscores
  // pass as well.
  if (name.empty() || name[0] == '.') return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
          c == '_'))
      return false;
  return true;
}

}  // namespace

Result<std::string> CheckSumDb(const config::GoSumDbSetting& db, const config::GoProxySetting& proxies,
                               const net::HttpClient& client, const std::string& kept_dir, const SumDbQuery& query) {
  KELP_TRY_ASSIGN(key, ParseVerifierKey(db.key));
  // The name comes from the verifier key and serves three ends: the path below a proxy, the signer
  // that OpenNote looks for and the file name of the kept head.
  const std::string& name = key->name;
  if (!IsDatabaseName(name)) return Plainf("checksum database name %s is not a plain name", name.c_str());
  auto fail = [&name](const std::string& why) { return Plainf("checksum database %s: %s", name.c_str(), why.c_str()); };
  KELP_TRY_ASSIGN(base, DatabaseBase(db, proxies, client, name));
  auto body = GetText(client, UnderProxy(*base, "lookup/" + query.module + "@" + query.version), kSmallAnswer);
  if (!body.ok()) return fail(body.error().Text());
  auto lookup = ParseLookup(*body);
  if (!lookup.ok()) return fail(lookup.error().Text());
  auto text = OpenNote(lookup->note, *key);
  if (!text.ok()) return fail(text.error().Text());
  auto head = ParseTreeHead(*text);
  if (!head.ok()) return fail(head.error().Text());

  TreeProof tree(head->size, head->hash, Tiles(client, *base));
  // Ties the tiles to the signed root before TreeHash and ProveRecord draw on the same tree.
  if (Status root = tree.CheckRoot(); !root.ok()) return fail(root.error().Text());

  const std::string kept_path = helper::JoinPath(kept_dir, name);
  // Held from reading the kept head to replacing it, so that two installs
  // at once cannot put an older head back over a newer one.
  KELP_TRY(helper::MakeDirs(kept_dir, 0755));
  // The lock lasts until the function returns, so it also covers the record proof below.
  KELP_TRY_ASSIGN(lock, helper::FileLock::Acquire(kept_path + ".lock"));
  KELP_TRY_ASSIGN(kept, ReadKept(kept_path, *key));
  // On a first run there is no head to compare with, so this one is kept on the strength of its
  // signature and root.
  bool newer = !*kept;
  if (*kept) {
    const TreeHead& old = (*kept)->head;
    Result<Hash> proven = Plainf("unreached");
    if (old.size <= head->size) {
      // Gives the root over the first old.size records of the new tree. With 100 records kept and
      // 150 now, the hash of the first 100 must equal the kept one; at equal sizes the two roots
      // must be the same.
      proven = tree.TreeHash(old.size);
    } else {
      // An older head than the kept one must be a prefix of the kept tree.
      TreeProof kept_tree(old.size, old.hash, Tiles(client, *base));
      if (Status root = kept_tree.CheckRoot(); !root.ok()) return fail("kept tree: " + root.error().Text());
      proven = kept_tree.TreeHash(head->size);
    }
    if (!proven.ok()) return fail(proven.error().Text());
    // The smaller tree's signed hash is the one to meet, whichever side it comes from.
    const Hash& expected = old.size <= head->size ? old.hash : head->hash;
    if (*proven != expected)
      return fail(errorx::Sprintf("the tree of %lld records is not consistent with the kept tree head of %lld (%s)",
                                  static_cast<long long>(head->size), static_cast<long long>(old.size),
                                  platform::ShownPath(kept_path).c_str()));
    // Equal or smaller trees leave the file alone, so the kept size never shrinks.
    newer = head->size > old.size;
  }
  // The whole note is stored, signatures included, because ReadKept verifies it again. The head
  // has passed its own proofs by now, so it is kept even if the record fails below.
  if (newer) KELP_TRY(helper::WriteFileAtomic(kept_path, lookup->note, 0644));

  KELP_TRY_ASSIGN(leaf, RecordHash(lookup->record));
  // This binds the record's text and id to the signed tree; without it the hash compared below
  // would be only the answer's word.
  if (Status included = tree.ProveRecord(lookup->id, *leaf); !included.ok()) return fail(included.error().Text());
  const std::string recorded = RecordedHash(lookup->record, query);
  if (recorded.empty())
    return fail(errorx::Sprintf("its record names no %s %s", query.module.c_str(), query.version.c_str()));
  // The record is proven at this point, so a difference means that the zip is not the one the
  // database recorded. The caller then drops it from the cache.
  if (recorded != query.hash)
    return fail(errorx::Sprintf("it records %s for %s@%s, but the module proxy's zip has %s", recorded.c_str(),
                                query.module.c_str(), query.version.c_str(), query.hash.c_str()));
  return name;
}

}  // namespace kelp::goproxy
