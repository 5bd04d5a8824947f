/*
 * Checks the quick name scan of a release index in two ways: against names written out by hand,
 * and against what net::ParseIndex reads from the same text. ReaderNames turns the module reader's
 * files into the list that ReleaseNamesIn should give, with the same filter, order and removal of
 * duplicates. Cases feeds both the table test and the agreement test, which adds the fuzz corpus.
 * Texts the reader refuses are held only to the table's own expectations.
 */
#include "core/version/release_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/helper/release_name.hpp"
#include "core/net/module.hpp"
#include "core/version/index_corpus.hpp"
#include "ordo/ordo.hpp"

namespace kelp::version {
namespace {

using Names = std::vector<std::string>;

// What the module's reader makes of the text, in the scan's terms: the
// valid release names of the files it reads, newest first, each once. An
// index it refuses gives nullopt.
std::optional<Names> ReaderNames(const std::string& text) {
  // The reader is given zero bytes behind the text as padding, but the length passed to it is the
  // text's own.
  std::string padded = text;
  padded.resize(text.size() + net::kIndexPadding, '\0');
  Names names;
  const errorx::Status read = net::ParseIndex(padded.data(), text.size(), [&](const net::IndexFile& file) {
    // Called for a file, not a release: one with three files adds its name three times, and one
    // without files adds nothing.
    if (IsReleaseName(file.release)) names.emplace_back(file.release);
  });
  if (!read.ok()) return std::nullopt;
  // The order must be that of ReleaseNamesIn to the last tie, because the lists are compared
  // element by element. Where Compare gives 0, the smaller text goes first, so go1.20 comes before
  // go1.20.0.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int order = ordo::Compare(a, b);
    return order != 0 ? order > 0 : a < b;
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The expected names are those of the scan, which may find some even in a text that the reader
// refuses, such as one cut short.
struct Case {
  std::string index;
  Names want;
  std::string why;
};

// Built at the first call and kept until the program ends, so the reference stays valid for both
// tests.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {R"j([{"version": "go1.21.0", "files": [{"version": "go1.21.0"}, {}]}, {"version": "go1.21.0", "files": [{}]},
           {"version" : "go1.22rc1", "files": [{}]}, {"version": "go1.20", "files": [{}]},
           {"version": "go1.20.0", "files": [{}]}])j",
       {"go1.22rc1", "go1.21.0", "go1.20", "go1.20.0"},
       "each name once, newest first; names that order alike by their text"},
      {R"j([{"version": "go1.22.3", "files": []}, {"version": "go1.22.2"}, {"version": "go1.22.1", "files": null}])j",
       {},
       "a release without files is not offered"},
      {R"j([{"version": "../../etc", "files": [{"version": "go1.2"}]}, {"version": "go1.2$(x)", "files": [{}]},
           {"version": "GO1.9", "files": [{}]}, {"version": 7, "files": [{}]}])j",
       {},
       "unsafe or invalid names, and a file's own version, are not offered"},
      {R"j([{"files": [{}], "version": "go1.9", "version": null}, {"version": "go1.8", "version": "go1.7", "files": [{}]}])j",
       {"go1.9", "go1.7"},
       "the last version of a release wins; null keeps the one before"},
      {R"j([{"version": "go1.6", "files": []}, {"extra": {"version": "go1.5", "files": [{}]}, "version": "go1.4", "files": [{}]}])j",
       {"go1.4"},
       "keys of nested objects are not the release's"},
      {R"j([{"v\u0065rsion": "g\u006f1.3", "fil\u0065s": [{}], "note": "\"version\": \"go1.99\", \\"}])j",
       {"go1.3"},
       "escapes in keys and names are resolved; quoted keys inside texts are texts"},
      {R"j([{"version": "go1.2\u00e9", "files": [{}]}, {"version": "go1.2\n", "files": [{}]}])j",
       {},
       "escaped non-names"},
      {R"j([{"version": "go1.2", "files": [{}]}, {"version": "go1.1", "files": [{])j",
       {"go1.2"},
       "a cut text gives the names before the cut"},
      {"", {}, "empty"},
      {R"j({"version": "go1.2", "files": [{}]})j", {}, "not an array"},
  };
  return cases;
}

TEST(ReleaseNamesTest, Table) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ReleaseNamesIn(c.index), c.want);
  }
}

// The files are skipped sixteen bytes at a time: brackets and escaped quotes
// inside their texts, and backslashes where a block may end, at every offset.
TEST(ReleaseNamesTest, TextsInFilesAtEveryOffset) {
  // Each round adds a release whose file text is one x longer than the last, which shifts the
  // brackets and backslashes against the scan's blocks.
  std::string index = "[";
  Names want;
  for (int pad = 0; pad < 40; ++pad) {
    const std::string name = "go1." + std::to_string(pad) + ".0";
    index += pad == 0 ? "" : ", ";
    // After the padding come closing brackets, an escaped quote and opening brackets, all still
    // inside the text; then an escaped backslash, so that the quote behind it really closes. A
    // scan that misjudged either quote would count brackets wrongly and lose the end of the files.
    index += R"j({"files": [{"n": ")j" + std::string(pad, 'x') + R"j(]}\"[{\\", "m": [[{}], "\\\\"]}, )j";
    // The release's version follows its files, so it is found only if the skip ended at the right
    // bracket. The go0.1 inside belongs to a file and must not appear.
    index += R"j({"version": "go0.1"}], "version": ")j" + name + "\"}";
    want.push_back(name);
  }
  index += "]";
  // No two of these names are the same version, so the order needs no tie-break by text.
  std::sort(want.begin(), want.end(),
            [](const std::string& a, const std::string& b) { return ordo::Compare(a, b) > 0; });
  EXPECT_EQ(ReleaseNamesIn(index), want);
  // Also shows that the index is one the reader accepts, since a refusal would give nullopt.
  EXPECT_EQ(ReaderNames(index), want);
}

// Wherever the module's reader accepts an index, the scan finds the names
// it reads: over the table above and the index fuzz corpus.
TEST(ReleaseNamesTest, AgreesWithTheIndexReader) {
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const Case& c : Cases()) inputs.emplace_back(c.why, c.index);
  for (const auto& [name, text] : IndexCorpus()) inputs.emplace_back("corpus " + name, text);
  // With an empty corpus the loop would still pass on the table alone.
  ASSERT_GT(IndexCorpus().size(), 0u);
  size_t accepted = 0;
  for (const auto& [name, text] : inputs) {
    SCOPED_TRACE(name);
    const std::optional<Names> read = ReaderNames(text);
    // Agreement is promised only for an index the reader accepts; for other text there is nothing
    // to compare with.
    if (!read) continue;
    ++accepted;
    EXPECT_EQ(ReleaseNamesIn(text), *read);
  }
  // Keeps the test from passing with hardly anything compared: of 21 inputs, at least 11 must be
  // accepted.
  EXPECT_GT(accepted, inputs.size() / 2) << "most inputs are indexes";
}

}  // namespace
}  // namespace kelp::version
