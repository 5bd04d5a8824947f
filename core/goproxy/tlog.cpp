/*
 * Checks tiles of hashes against one signed root and answers questions about the tree's records
 * from the tiles that passed. CheckRoot has to succeed first: it rebuilds the root from the tiles
 * at the right edge and leaves them in trusted_, which is where TrustedTile's climb from a full
 * tile ends. ProveRecord and TreeHash both go through Node, which works a node's hash out of one
 * trusted tile.
 */
#include "core/goproxy/tlog.hpp"

#include <vector>

#include "core/net/module.hpp"

namespace kelp::goproxy {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

// The root of the 2^k hashes at `first` in a tile's bytes.
Result<Hash> SubtreeHash(const std::string& tile, int first, int count) {
  // Callers keep first + count within the tile, since substr throws or comes back short past its
  // end, and count a power of two so that it halves down to 1.
  if (count == 1) return tile.substr(static_cast<size_t>(first) * kHashSize, kHashSize);
  auto left = SubtreeHash(tile, first, count / 2);
  if (!left.ok()) return left;
  auto right = SubtreeHash(tile, first + count / 2, count / 2);
  if (!right.ok()) return right;
  return NodeHash(*left, *right);
}

// The complete subtrees a tree of `size` leaves is made of, largest first:
// (height, index) for each bit of size.
std::vector<std::pair<int, int64_t>> Subtrees(int64_t size) {
  std::vector<std::pair<int, int64_t>> parts;
  for (int height = 62; height >= 0; --height) {
    if ((size >> height & 1) == 0) continue;
    // Clears this bit and all below it, which leaves the leaves covered by the larger subtrees.
    // Size 13 (binary 1101) gives (3, 0), (2, 2) and (0, 12): leaves 0-7, 8-11 and 12.
    const int64_t start = size >> (height + 1) << (height + 1);
    parts.emplace_back(height, start >> height);
  }
  return parts;
}

}  // namespace

std::string TilePath(const Tile& tile) {
  std::string index = errorx::Sprintf("%03lld", static_cast<long long>(tile.index % 1000));
  // Groups of three digits go in front, each but the last marked with x: index 1234067 becomes
  // x001/x234/067.
  for (int64_t n = tile.index / 1000; n > 0; n /= 1000)
    index = errorx::Sprintf("x%03lld/", static_cast<long long>(n % 1000)) + index;
  std::string path = errorx::Sprintf("tile/%d/%d/%s", kTileHeight, tile.level, index.c_str());
  if (tile.width < kTileWidth) path += errorx::Sprintf(".p/%d", tile.width);
  return path;
}

Result<Hash> RecordHash(std::string_view record) {
  // The zero byte sets leaves apart from inner nodes, which are hashed behind 0x01, so a record
  // made of two hashes cannot pass for a node.
  std::string data(1, '\0');
  data.append(record);
  return net::Sha256Bytes(data);
}

Result<Hash> NodeHash(const Hash& left, const Hash& right) { return net::Sha256Bytes("\x01" + left + right); }

int TreeProof::Width(int level, int64_t index) const {
  // Counts only complete nodes of the level. With 1000 records, level 0 has 232 hashes in tile 3
  // (1000 - 768) and level 1 has 3 in tile 0.
  const int64_t count = size_ >> (kTileHeight * level);
  const int64_t left = count - index * kTileWidth;
  return left <= 0 ? 0 : left >= kTileWidth ? kTileWidth : static_cast<int>(left);
}

Result<const std::string*> TreeProof::Read(const Tile& tile) {
  KELP_TRY_ASSIGN(bytes, read_(tile));
  if (bytes->size() != static_cast<size_t>(tile.width) * kHashSize)
    return Plainf("%s holds %zu bytes, not %zu", TilePath(tile).c_str(), bytes->size(),
                  static_cast<size_t>(tile.width) * kHashSize);
  // A map never moves its entries, so the pointer outlives later insertions; it ends when
  // CheckRoot clears the map.
  auto [at, added] = trusted_.insert_or_assign({tile.level, tile.index}, std::move(*bytes));
  return &at->second;
}

Status TreeProof::CheckRoot() {
  if (size_ <= 0) return Plainf("the signed tree is empty");
  std::vector<Hash> parts;
  for (const auto& [height, index] : Subtrees(size_)) {
    const int level = height / kTileHeight;
    const int below = height % kTileHeight;
    // The first node of the subtree on the tile's own level. With 1000 records, part (7, 6) starts
    // at 768 on level 0: tile 3, hashes 0 to 127.
    const int64_t first = index << below;
    const Tile tile{level, first >> kTileHeight, Width(level, first >> kTileHeight)};
    // Neighbouring parts often share a tile, as heights 7, 6, 5 and 3 do for 1000 records, and it
    // is read once.
    auto found = trusted_.find({tile.level, tile.index});
    const std::string* bytes = found != trusted_.end() ? &found->second : nullptr;
    if (bytes == nullptr) {
      KELP_TRY_ASSIGN(read, Read(tile));
      bytes = *read;
    }
    KELP_TRY_ASSIGN(hash, SubtreeHash(*bytes, static_cast<int>(first % kTileWidth), 1 << below));
    parts.push_back(std::move(*hash));
  }
  // Joins from the right, smallest subtree first: parts a, b, c give H(a, H(b, c)). The size check
  // above ensures there is at least one part.
  Hash root = parts.back();
  for (size_t i = parts.size() - 1; i-- > 0;) {
    KELP_TRY_ASSIGN(joined, NodeHash(parts[i], root));
    root = std::move(*joined);
  }
  if (root != root_) {
    // A wrong root does not tell which tile is bad, so none of them stays trusted.
    trusted_.clear();
    return Plainf("the tiles at the tree's edge do not give its signed root hash");
  }
  return {};
}

Result<const std::string*> TreeProof::TrustedTile(int level, int64_t index) {
  if (auto found = trusted_.find({level, index}); found != trusted_.end()) return &found->second;
  const int width = Width(level, index);
  // Partial tiles were trusted by CheckRoot; only a full one is read here.
  if (width < kTileWidth)
    return Plainf("no tile %d/%lld in a tree of %lld records", level, static_cast<long long>(index),
                  static_cast<long long>(size_));
  // Each level up has 1/256 of the nodes, so the climb soon meets a tile that is already trusted
  // or one too narrow to go on from.
  auto parent = TrustedTile(level + 1, index >> kTileHeight);
  if (!parent.ok()) return parent;
  // Tile 515 has its hash in slot 3 of parent 2. A full tile's parent node is complete, so the
  // slot exists even in a partial parent.
  const Hash expected = (*parent)->substr(static_cast<size_t>(index % kTileWidth) * kHashSize, kHashSize);
  const Tile tile{level, index, kTileWidth};
  // Calls read_ and not Read, which would store the bytes in trusted_ before they are compared
  // with the parent's hash.
  KELP_TRY_ASSIGN(bytes, read_(tile));
  if (bytes->size() != kTileWidth * kHashSize)
    return Plainf("%s holds %zu bytes, not %zu", TilePath(tile).c_str(), bytes->size(), kTileWidth * kHashSize);
  KELP_TRY_ASSIGN(hash, SubtreeHash(*bytes, 0, kTileWidth));
  if (*hash != expected) return Plainf("%s does not match its hash in the tile above", TilePath(tile).c_str());
  auto [at, added] = trusted_.emplace(std::pair{level, index}, std::move(*bytes));
  return &at->second;
}

Result<Hash> TreeProof::Node(int height, int64_t index) {
  const int level = height / kTileHeight;
  const int below = height % kTileHeight;
  const int64_t first = index << below;
  KELP_TRY_ASSIGN(tile, TrustedTile(level, first >> kTileHeight));
  const int offset = static_cast<int>(first % kTileWidth);
  // A partial tile can end inside the node's span: with 1000 records, node (4, 62) needs hashes
  // 224 to 239 of a tile that has 232.
  if (static_cast<size_t>(offset + (1 << below)) * kHashSize > (*tile)->size())
    return Plainf("node %d/%lld lies beyond the tree", height, static_cast<long long>(index));
  return SubtreeHash(**tile, offset, 1 << below);
}

Status TreeProof::ProveRecord(int64_t id, const Hash& leaf) {
  if (id < 0 || id >= size_)
    return Plainf("record %lld lies outside the signed tree of %lld records", static_cast<long long>(id),
                  static_cast<long long>(size_));
  KELP_TRY_ASSIGN(hash, Node(0, id));
  if (*hash != leaf) return Plainf("record %lld is not the one the signed tree holds", static_cast<long long>(id));
  return {};
}

Result<Hash> TreeProof::TreeHash(int64_t size) {
  if (size <= 0 || size > size_) return Plainf("no prefix of %lld records", static_cast<long long>(size));
  std::vector<Hash> parts;
  // A subtree complete in the first `size` records is a complete node of the whole tree too, so
  // Node can supply it. For size 5 these are (2, 0) and (0, 4).
  for (const auto& [height, index] : Subtrees(size)) {
    auto hash = Node(height, index);
    if (!hash.ok()) return hash;
    parts.push_back(std::move(*hash));
  }
  Hash root = parts.back();
  for (size_t i = parts.size() - 1; i-- > 0;) {
    auto joined = NodeHash(parts[i], root);
    if (!joined.ok()) return joined;
    root = std::move(*joined);
  }
  return root;
}

}  // namespace kelp::goproxy
