/*
 * Checks the proof, note, setting and listing code on literals and on trees built in memory. The
 * tree tests hash numbered records, cut the hashes into tiles and give TreeProof a reader over
 * them; its answers must equal those of a plain recursive tree hash. The other tests compare
 * parsed text with the expected fields and include malformed input that must be refused.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/config/goproxy_setting.hpp"
#include "core/goproxy/signed_note.hpp"
#include "core/goproxy/tlog.hpp"
#include "core/goproxy/toolchain_module.hpp"

namespace kelp::goproxy {
namespace {

Hash Leaf(int64_t i) { return *RecordHash("record " + std::to_string(i) + "\n"); }

// RFC 6962's definition, straight: the reference the tile proofs must match.
Hash Mth(const std::vector<Hash>& leaves, size_t first, size_t count) {
  // count must be at least 1: with 0, count - split below would wrap around.
  if (count == 1) return leaves[first];
  // The left part is the largest power of two strictly below count: 5 leaves split into 4 and 1, 4
  // leaves into 2 and 2.
  size_t split = 1;
  while (split * 2 < count) split *= 2;
  return *NodeHash(Mth(leaves, first, split), Mth(leaves, first + split, count - split));
}

// Every tile of a tree of these leaves, by path.
std::map<std::string, std::string> Tiles(const std::vector<Hash>& leaves) {
  std::map<std::string, std::string> tiles;
  std::vector<Hash> level = leaves;
  // Ends after a level without a full tile: 700 leaves give tiles of 256, 256 and 188, then one
  // tile of 2 hashes, then nothing.
  for (int l = 0; !level.empty(); ++l) {
    std::vector<Hash> up;
    for (size_t start = 0; start < level.size(); start += kTileWidth) {
      const size_t width = std::min<size_t>(kTileWidth, level.size() - start);
      std::string bytes;
      for (size_t i = 0; i < width; ++i) bytes += level[start + i];
      tiles[TilePath({l, static_cast<int64_t>(start / kTileWidth), static_cast<int>(width)})] = bytes;
      // A partial tile passes nothing up, so its hashes can be read at this level only.
      if (width == kTileWidth) up.push_back(Mth(level, start, width));
    }
    level = up;
  }
  return tiles;
}

// The reader holds a reference, so the map must outlive each TreeProof built on it. Asking for an
// absent tile is an error.
TileReader ReadFrom(const std::map<std::string, std::string>& tiles) {
  return [&tiles](const Tile& tile) -> errorx::Result<std::string> {
    auto found = tiles.find(TilePath(tile));
    if (found == tiles.end()) return errorx::Plainf("no %s", TilePath(tile).c_str());
    return found->second;
  };
}

TEST(TreeProofTest, ProofsFromTilesAgreeWithTheTreesDefinition) {
  // The sizes lie around one and two full tiles; 65836 leaves fill 257 tiles, enough for a full
  // tile at level 1 and so a third level.
  for (const int64_t size : {1, 2, 3, 255, 256, 257, 511, 513, 700, 65536 + 300}) {
    SCOPED_TRACE(size);
    std::vector<Hash> leaves;
    for (int64_t i = 0; i < size; ++i) leaves.push_back(Leaf(i));
    const auto tiles = Tiles(leaves);
    TreeProof tree(size, Mth(leaves, 0, leaves.size()), ReadFrom(tiles));
    ASSERT_TRUE(tree.CheckRoot().ok()) << tree.CheckRoot().error().Text();
    for (const int64_t id : {int64_t{0}, size / 3, size - 1}) {
      EXPECT_TRUE(tree.ProveRecord(id, leaves[id]).ok()) << id;
      EXPECT_FALSE(tree.ProveRecord(id, Leaf(id + 1)).ok()) << id;
    }
    // Records count from 0, so this index is one past the last, even though the hash fits it.
    EXPECT_FALSE(tree.ProveRecord(size, Leaf(size)).ok());
    for (const int64_t prefix : {int64_t{1}, size / 2 + 1, size - 1, size}) {
      // size - 1 is 0 for a tree of one record, and Mth cannot take an empty prefix.
      if (prefix < 1) continue;
      auto hash = tree.TreeHash(prefix);
      ASSERT_TRUE(hash.ok()) << prefix << ": " << hash.error().Text();
      EXPECT_EQ(*hash, Mth(leaves, 0, static_cast<size_t>(prefix))) << prefix;
    }
    if (size > 1) {
      EXPECT_FALSE(TreeProof(size, Leaf(0), ReadFrom(tiles)).CheckRoot().ok()) << "a root the tiles do not give";
    }
  }
}

TEST(TreeProofTest, ATamperedTileIsCaught) {
  std::vector<Hash> leaves;
  for (int64_t i = 0; i < 700; ++i) leaves.push_back(Leaf(i));
  const Hash root = Mth(leaves, 0, leaves.size());
  for (const char* path : {"tile/8/0/000", "tile/8/0/002.p/188", "tile/8/1/000.p/2"}) {
    SCOPED_TRACE(path);
    auto tiles = Tiles(leaves);
    ASSERT_EQ(tiles.count(path), 1u);
    tiles[path][5] = static_cast<char>(tiles[path][5] ^ 1);
    TreeProof tree(700, root, ReadFrom(tiles));
    // The root of 700 leaves comes from the partial tiles alone: the two hashes at level 1 and the
    // last 188 leaves. Damage there fails CheckRoot; damage in a full tile shows only when a
    // record in it is proved, here record 3 in tile 000.
    const bool edge = std::string(path).find(".p/") != std::string::npos;
    EXPECT_EQ(tree.CheckRoot().ok(), !edge);
    if (!edge) {
      EXPECT_FALSE(tree.ProveRecord(3, leaves[3]).ok());
    }
  }
}

TEST(TilePathTest, NamesTilesAsTheDatabaseServesThem) {
  // The index is cut into zero-padded groups of three digits, with an x before each but the last:
  // 1115 becomes x001/115. A width below 256 adds .p and the width.
  EXPECT_EQ(TilePath({0, 271398, 256}), "tile/8/0/x271/398");
  EXPECT_EQ(TilePath({0, 285450, 73}), "tile/8/0/x285/450.p/73");
  EXPECT_EQ(TilePath({1, 1115, 10}), "tile/8/1/x001/115.p/10");
  EXPECT_EQ(TilePath({3, 0, 4}), "tile/8/3/000.p/4");
  EXPECT_EQ(TilePath({0, 1234567, 256}), "tile/8/0/x001/x234/567");
}

TEST(SignedNoteTest, GoDefaultKeyReadsAndItsHashIsChecked) {
  auto key = ParseVerifierKey(config::kDefaultGoSumDb);
  ASSERT_TRUE(key.ok()) << key.error().Text();
  EXPECT_EQ(key->name, "sum.golang.org");
  EXPECT_EQ(key->hash, 0x033de0aeu);
  EXPECT_EQ(key->public_key.size(), 32u);
  std::string wrong = config::kDefaultGoSumDb;
  wrong.replace(wrong.find("033de0ae"), 8, "033de0af");
  EXPECT_FALSE(ParseVerifierKey(wrong).ok());
  EXPECT_FALSE(ParseVerifierKey("sum.golang.org").ok());
}

TEST(SignedNoteTest, TreeHeadsAndBase64) {
  const std::string hash = "pRg504U3aUPIwVuhmSvEg4yYfgdE+drEtLX6Ke5BozI=";
  auto head = ParseTreeHead("go.sum database tree\n73075273\n" + hash + "\n");
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(head->size, 73075273);
  EXPECT_EQ(Base64Encode(head->hash), hash);
  // In turn: no final newline, a negative size, a line too many, a wrong first line.
  for (const std::string& bad : {"go.sum database tree\n12\n" + hash, "go.sum database tree\n-1\n" + hash + "\n",
                                 "go.sum database tree\n12\n" + hash + "\nmore\n", "a tree\n12\n" + hash + "\n"})
    EXPECT_FALSE(ParseTreeHead(bad).ok()) << bad;
  for (const std::string& text : std::vector<std::string>{"", "a", "ab", "abc", "abcd"})
    EXPECT_EQ(*Base64Decode(Base64Encode(text)), text);
  EXPECT_FALSE(Base64Decode("ab=c").ok());
}

TEST(GoProxySettingTest, ReadsTheGoCommandsSyntax) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, bool>> proxies;  // url, on any error
    bool off = false;
    bool dropped = false;
    bool ok = true;
  };
  // The separator after a proxy sets its flag: a bar gives true, a comma or the end of the list
  // false. Alone, off is a valid setting without proxies, while direct is an error.
  const std::vector<Case> cases = {
      {"https://a.example", {{"https://a.example", false}}},
      {"https://a.example,https://b.example|https://c.example",
       {{"https://a.example", false}, {"https://b.example", true}, {"https://c.example", false}}},
      {"https://a.example,direct", {{"https://a.example", false}}, false, true},
      {"https://a.example,off", {{"https://a.example", false}}, true},
      {"off", {}, true},
      {"direct", {}, false, true, false},
      {"ftp://a.example", {}, false, false, false},
      {",", {}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto setting = config::ParseGoProxy(c.text);
    ASSERT_EQ(setting.ok(), c.ok);
    if (!c.ok) continue;
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& proxy : setting->proxies) got.emplace_back(proxy.url, proxy.on_any_error);
    EXPECT_EQ(got, c.proxies);
    EXPECT_EQ(setting->off, c.off);
    EXPECT_EQ(setting->dropped_direct, c.dropped);
  }
  EXPECT_EQ(config::ParseGoSumDb("")->key, config::kDefaultGoSumDb);
  EXPECT_TRUE(config::ParseGoSumDb("off")->off);
  auto named = config::ParseGoSumDb("sum.test+01234567+AAAA https://db.example/");
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->key, "sum.test+01234567+AAAA");
  EXPECT_EQ(named->url, "https://db.example/");
  // This name needs no key of its own and gets the default one; another bare name is refused
  // below.
  EXPECT_EQ(config::ParseGoSumDb("sum.golang.org https://db.example")->key, config::kDefaultGoSumDb);
  EXPECT_FALSE(config::ParseGoSumDb("sum.test").ok());
  EXPECT_FALSE(config::ParseGoSumDb("sum.test+01234567+AAAA ftp://x").ok());
}

TEST(ToolchainModuleTest, ListsOnlyThisSystemsSafeReleases) {
  // Three of the six lines remain: the others name another system, contain a path with .. or start
  // with v0.0.2. The carriage return must not spoil its line, and the last line counts without a
  // newline.
  const auto releases = ListedReleases(
      "v0.0.1-go1.22.3.linux-amd64\nv0.0.1-go1.22.3.windows-amd64\nv0.0.1-go1.23rc1.linux-amd64\r\n"
      "v0.0.1-go1.2/../x.linux-amd64\nv0.0.2-go1.22.4.linux-amd64\nv0.0.1-go1.21.0.linux-amd64",
      "linux", "amd64");
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& release : releases) got.emplace_back(release.Version, release.Stable);
  const std::vector<std::pair<std::string, bool>> want = {{"go1.22.3", true}, {"go1.23rc1", false}, {"go1.21.0", true}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(ModuleZipPath(ModuleVersion("go1.22.3", "linux", "arm64")),
            "golang.org/toolchain/@v/v0.0.1-go1.22.3.linux-arm64.zip");
}

}  // namespace
}  // namespace kelp::goproxy
