/*
 * Holds the fast store reader to the writer and to the general TOML reader. What StoreLayout
 * writes must come back equal, and texts that depart from that layout in one way must give
 * nullopt. Randomly edited layouts may go either way, but an accepted one must give the store that
 * ParseStoreToml reads from the same text. SampleStore supplies the text to read and edit, and
 * ExpectSameStores does the comparing.
 */
#include "core/version/own_layout.hpp"

#include <gtest/gtest.h>

#include <random>

namespace kelp::version {
namespace {

Store SampleStore() {
  Store store;
  // The dots keep the first three names from being bare keys, while x_y-1 can be one, so both
  // forms of key are covered.
  for (const char* name : {"go1.10.8", "go1.21rc2", "go1.9.7", "x_y-1"}) {
    Version v;
    v.Filename = std::string(name) + ".linux-amd64.tar.gz";
    v.Os = "linux";
    v.Arch = "amd64";
    v.Version = name;
    v.Sha256 = std::string(64, 'a');
    v.Size = 123456789;
    v.Kind = "archive";
    // A two-byte UTF-8 letter and a tab, the one control byte that a literal string may hold.
    v.Path = std::string("/home/j\xc3\xb6rg/.kelp/store/") + name + "\tx";
    store.Versions[name] = v;
  }
  return store;
}

void ExpectSameStores(const Store& got, const Store& want) {
  // Equal sizes, with each wanted key found below, mean that neither store has a key the other
  // lacks. A failed ASSERT leaves only this function, not the calling test.
  ASSERT_EQ(got.Versions.size(), want.Versions.size());
  for (const auto& [key, v] : want.Versions) {
    const auto found = got.Versions.find(key);
    ASSERT_NE(found, got.Versions.end()) << key;
    EXPECT_EQ(found->second.Filename, v.Filename);
    EXPECT_EQ(found->second.Version, v.Version);
    EXPECT_EQ(found->second.Sha256, v.Sha256);
    EXPECT_EQ(found->second.Size, v.Size);
    EXPECT_EQ(found->second.Path, v.Path);
  }
}

TEST(OwnLayout, ReadsWhatTheWriterWrites) {
  for (const Store& store : {Store{}, SampleStore()}) {
    auto text = StoreLayout(store);
    ASSERT_TRUE(text.ok());
    auto own = ReadOwnLayout(*text);
    ASSERT_TRUE(own.has_value()) << *text;
    ExpectSameStores(*own, store);
  }
}

TEST(OwnLayout, LeavesEveryOtherTextToTheGeneralReader) {
  const std::string header = "[store]\n[store.'go1.22.3']\n";
  const std::string fields = "os = 'linux'\narch = 'amd64'\nversion = 'go1.22.3'\nsha256 = ''\n";
  const std::string tail = "kind = 'archive'\npath = '/p'\n";
  const std::string good = header + "filename = 'f'\n" + fields + "size = 1\n" + tail;
  // The parts must be accepted when put together unchanged, or a refusal below could come from the
  // template and not from the case's own change.
  ASSERT_TRUE(ReadOwnLayout(good).has_value());
  // Some cases reach a particular check: 9223372036854775808 is one above INT64_MAX yet has only
  // 19 digits, so the length test lets it pass and the value test refuses it. good.substr(8) drops
  // the eight bytes of the [store] line and so repeats the table with an equal key.
  struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {"", "empty file"},
      {"# comment\n" + good, "comment"},
      {header + "filename = \"f\"\n" + fields + "size = 1\n" + tail, "basic string"},
      {header + "filename = 'f'\n" + fields + "size = 01\n" + tail, "leading zero"},
      {header + "filename = 'f'\n" + fields + "size = 9223372036854775808\n" + tail, "size beyond TOML"},
      {header + "filename = 'f\xff'\n" + fields + "size = 1\n" + tail, "not UTF-8"},
      {header + "filename = 'f\xed\xa0\x80'\n" + fields + "size = 1\n" + tail, "surrogate"},
      {header + "filename = 'f\x01'\n" + fields + "size = 1\n" + tail, "control byte"},
      {good + "\n" + good.substr(8), "duplicate table"},
      {good + "\n[store.'go1.10']\n" + good.substr(header.size()), "keys out of byte order"},
      {good + "\n", "trailing blank line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(ReadOwnLayout(c.text).has_value());
  }
}

// Whatever the fast reader accepts, the general reader reads alike.
TEST(OwnLayout, AgreesWithTheGeneralReaderOnMutatedLayouts) {
  const std::string base = *StoreLayout(SampleStore());
  // A fixed seed gives the same texts at every run, so a failure can be repeated.
  std::mt19937 random(20261221);
  const std::string alphabet = "'\"\n\t [].=0a\x80\xc3";
  int accepted = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    std::string text = base;
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      // Drawn from the current length, since an earlier edit may have changed it.
      const size_t at = random() % text.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(at, 1, c); break;
        default: text.erase(at, 1);
      }
    }
    const auto own = ReadOwnLayout(text);
    // A refusal is no failure here, as such a text goes to the general reader anyway.
    if (!own) continue;
    ++accepted;
    SCOPED_TRACE(text);
    auto general = ParseStoreToml(text, "store.toml");
    ASSERT_TRUE(general.ok()) << general.error().Text();
    ExpectSameStores(*own, *general);
  }
  // Without a floor the test would pass even if nearly every text were refused and nothing
  // compared.
  EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace kelp::version
