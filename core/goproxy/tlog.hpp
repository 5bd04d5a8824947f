#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "pkg/errorx/result.hpp"

// The checksum database's log: an RFC 6962 Merkle tree over its records,
// served as tiles of 2^8 hashes (the Go modules reference's "tlog tiles").
namespace kelp::goproxy {

// 32 bytes of SHA-256.
using Hash = std::string;

inline constexpr int kTileHeight = 8;
inline constexpr int kTileWidth = 1 << kTileHeight;
inline constexpr size_t kHashSize = 32;

// The hashes of one tile: level L holds the nodes at height 8L of the tree,
// width of them from index * 256 on.
struct Tile {
  int level = 0;
  int64_t index = 0;
  int width = 0;
};

// "tile/8/0/x001/234" for a full tile, ".../234.p/17" for a partial one.
std::string TilePath(const Tile& tile);

// The leaf hash of a record and the hash of an inner node.
errorx::Result<Hash> RecordHash(std::string_view record);
errorx::Result<Hash> NodeHash(const Hash& left, const Hash& right);

// The raw bytes of a tile, exactly 32 bytes for each hash of its width.
using TileReader = std::function<errorx::Result<std::string>(const Tile&)>;

// Proves things of one signed tree (its size and root hash) from tiles. A
// tile is trusted only once it is tied to the root: the partial tiles at
// the right edge by recomputing the root from them, every other tile by its
// hash in the tile above.
class TreeProof {
 public:
  TreeProof(int64_t size, Hash root, TileReader read) : size_(size), root_(std::move(root)), read_(std::move(read)) {}

  // Recomputes the root hash from the tiles at the right edge. The error
  // says that the tiles do not give the signed root.
  errorx::Status CheckRoot();
  // That record `id`'s leaf hash is `leaf` in this tree (CheckRoot first).
  errorx::Status ProveRecord(int64_t id, const Hash& leaf);
  // The root hash of this tree's first `size` records, from trusted tiles:
  // the proof that an older tree of that size is a prefix of this one.
  errorx::Result<Hash> TreeHash(int64_t size);

 private:
  // The hash of the node at `height` and `index`, from a trusted tile.
  errorx::Result<Hash> Node(int height, int64_t index);
  errorx::Result<const std::string*> TrustedTile(int level, int64_t index);
  errorx::Result<const std::string*> Read(const Tile& tile);
  int Width(int level, int64_t index) const;

  int64_t size_;
  Hash root_;
  TileReader read_;
  std::map<std::pair<int, int64_t>, std::string> trusted_;
};

}  // namespace kelp::goproxy
