/*
 * Tests the release index reading through both of its entrances: ParseIndex, given one whole text,
 * and IndexStream, given the same text in pieces. Parse copies what the callback receives into a
 * Parsed, for tests that look at single fields. Record flattens each file into one line instead,
 * so that the readings of Whole and InPieces compare with a plain ==. The stream test takes the
 * whole reading as its yardstick and expects the same files and the same error wherever the text
 * was cut.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/module/module_parts.hpp"
#include "core/version/version.hpp"
#include "tests/support/mirror.hpp"

namespace kelp::net_module {
namespace {

using kelp::testing::IndexFile;
using kelp::testing::IndexJson;

// One file as the callback received it, with the version and stable flag of the release around it.
// The strings are copies, since Parse's own text is gone once it returns.
struct Seen {
  std::string release;
  bool stable;
  version::Version file;
};

// Files and an error can stand here together: releases that went out before a fault stay in the
// list.
struct Parsed {
  std::vector<Seen> files;
  std::string error;  // empty when the parse succeeded
};

// Takes the text by value because the padding is appended to it. The callback captures nothing and
// reaches the result through its context pointer.
Parsed Parse(std::string json) {
  Parsed parsed;
  // Taken before the padding is added, so that the zero bytes lie behind the text and do not count
  // as part of it.
  const size_t size = json.size();
  json.append(KELP_NET_JSON_PADDING, '\0');
  char* error = nullptr;
  auto on_file = [](void* context, const kelp_index_file* f) {
    // Built from pointer and length, so a NUL byte inside a text is kept and no terminator is
    // needed.
    auto text = [](const kelp_index_text& t) { return std::string(t.data, t.size); };
    version::Version v;
    v.Filename = text(f->filename);
    v.Os = text(f->os);
    v.Arch = text(f->arch);
    v.Version = text(f->version);
    v.Sha256 = text(f->sha256);
    v.Size = f->size;
    v.Kind = text(f->kind);
    static_cast<Parsed*>(context)->files.push_back({text(f->release), f->stable != 0, v});
  };
  // A result other than 0 means failure, and only then is there a message; it is the caller's to
  // release, with free.
  if (ParseIndex(json.data(), size, &parsed, on_file, &error) != 0) {
    parsed.error = error;
    std::free(error);
  }
  return parsed;
}

// Expected for a value that is sound JSON of another kind. A wrong field has its name put in
// front; a wrong release, file or outermost value gives this text alone.
constexpr const char* kWrongType = "The JSON element does not have the requested type.";

TEST(ParseIndex, EveryFileOfEveryReleaseInDocumentOrder) {
  version::GoVersion a{
      "go1.22.3", true, {IndexFile("go1.22.3", "linux", "amd64"), IndexFile("go1.22.3", "", "", "source")}};
  // Set here so that the digest and size expected below do not hang on what IndexFile fills in.
  a.Files[0].Sha256 = std::string(64, 'a');
  a.Files[0].Size = 68000000;
  version::GoVersion b{"go1.23rc1", false, {IndexFile("go1.23rc1", "windows", "arm64")}};
  const Parsed parsed = Parse(IndexJson({a, b}));
  ASSERT_EQ(parsed.error, "");
  // Two files of the first release and one of the second. An ASSERT, since the lines below index
  // into the list.
  ASSERT_EQ(parsed.files.size(), 3u);
  const Seen& first = parsed.files[0];
  EXPECT_EQ(first.release, "go1.22.3");
  EXPECT_TRUE(first.stable);
  EXPECT_EQ(first.file.Filename, "go1.22.3.linux-amd64.tar.gz");
  EXPECT_EQ(first.file.Os, "linux");
  EXPECT_EQ(first.file.Arch, "amd64");
  EXPECT_EQ(first.file.Version, "go1.22.3");
  EXPECT_EQ(first.file.Sha256, std::string(64, 'a'));
  EXPECT_EQ(first.file.Size, 68000000u);
  EXPECT_EQ(first.file.Kind, "archive");
  EXPECT_EQ(parsed.files[1].file.Kind, "source");
  EXPECT_EQ(parsed.files[2].release, "go1.23rc1");
  EXPECT_FALSE(parsed.files[2].stable);
  EXPECT_EQ(parsed.files[2].file.Filename, "go1.23rc1.windows-arm64.zip");
}

TEST(ParseIndex, KeysInAnyOrderAbsentOrUnknown) {
  const Parsed parsed = Parse(R"([
    {"files": [{"size": 18446744073709551615, "kind": "archive", "extra": {"a": [1, 2]}}],
     "stable": true, "version": "go1.9", "notes": "files came first"},
    {"version": "go1.8", "files": [{"filename": "", "osx": "a", "size": 0, "kinds": "b"}]},
    {"version": "go1.7", "stable": true},
    {"version": "go1.6", "stable": null, "files": null},
    {"version": "go1.5", "files": [{"os": null, "size": null, "filename": "x", "filename": "y"}]},
    {"version": "go\u0031.4", "files": [{"\u006bind": "arch\u0069ve"}]}
  ])");
  ASSERT_EQ(parsed.error, "");
  // Six releases give four files: go1.7 has no files key and go1.6 has null there, so neither
  // sends anything out, and index 2 is already go1.5.
  ASSERT_EQ(parsed.files.size(), 4u);
  EXPECT_EQ(parsed.files[0].release, "go1.9") << "version read after the files";
  EXPECT_TRUE(parsed.files[0].stable) << "stable read after the files";
  // 2^64 - 1, which neither a signed 64-bit integer nor a double could carry exactly.
  EXPECT_EQ(parsed.files[0].file.Size, 18446744073709551615u);
  EXPECT_EQ(parsed.files[0].file.Kind, "archive");
  EXPECT_EQ(parsed.files[1].release, "go1.8");
  EXPECT_FALSE(parsed.files[1].stable) << "no stable key";
  EXPECT_EQ(parsed.files[1].file.Filename, "");
  EXPECT_EQ(parsed.files[1].file.Size, 0u);
  // Joining the two texts checks both at once: "osx" must not fill the os, nor "kinds" the kind.
  EXPECT_EQ(parsed.files[1].file.Os + parsed.files[1].file.Kind, "") << "keys that only begin as known ones";
  EXPECT_EQ(parsed.files[2].file.Filename, "y") << "the last of a repeated key";
  EXPECT_EQ(parsed.files[2].file.Os, "") << "null is as absent";
  EXPECT_EQ(parsed.files[3].release, "go1.4") << "escapes in values";
  EXPECT_EQ(parsed.files[3].file.Kind, "archive") << "escapes in keys";
}

TEST(ParseIndex, StringsWithEscapesAndSpacing) {
  const Parsed parsed = Parse(
      "[ {\"version\" :\t\"go1.2\" , \"files\" : [ {\n"
      "  \"filename\"  :  \"a\\\"b\" ,\n"
      "  \"os\":\"ends\\\\\",\n"
      "  \"arch\":\"\\u00e9\\/x\",\n"
      "  \"sha256\":\"\",\n"
      "  \"version\":\"x\\u0000y\",\n"
      "  \"kind\":\"tab\\there\" } ] } ]");
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.files.size(), 1u);
  EXPECT_EQ(parsed.files[0].release, "go1.2");
  EXPECT_EQ(parsed.files[0].file.Filename, "a\"b") << "an escaped quote";
  // The JSON holds two backslashes before the quote. They pair up into one, so the quote does
  // close the string; looking only at the byte before it would run on into the next key.
  EXPECT_EQ(parsed.files[0].file.Os, "ends\\") << "an escaped backslash before the closing quote";
  // U+00E9 becomes the two UTF-8 bytes C3 A9, and the escaped solidus a plain one.
  EXPECT_EQ(parsed.files[0].file.Arch, "\xc3\xa9/x") << "unicode and solidus escapes";
  EXPECT_EQ(parsed.files[0].file.Sha256, "") << "an empty text";
  // The length 3 is given because a string made from the literal alone would end at the NUL and
  // hold just "x".
  EXPECT_EQ(parsed.files[0].file.Version, std::string("x\0y", 3)) << "an escaped NUL is a byte, not the end";
  EXPECT_EQ(parsed.files[0].file.Kind, "tab\there");
}

// The reader's message; where a field was wrong, after the field's name.
TEST(ParseIndex, WrongShapesFailTheWholeIndex) {
  // Put before several of the faults, so that the reader has already passed a sound release when
  // it meets them.
  const std::string good_release = R"({"version": "go1.1", "stable": true, "files": [{"size": 1}]})";
  struct Case {
    std::string json, want, why;
  } cases[] = {
      {"[" + good_release + R"(, {"files": [{"size": -1}]}])",
       "field \"size\": The JSON number is too large or too small to fit within the requested type.",
       "negative size after a good release"},
      {R"([{"files": [{"size": 1.5}]}])", std::string("field \"size\": ") + kWrongType, "fractional size"},
      {R"([{"files": [{"size": "12"}]}])", std::string("field \"size\": ") + kWrongType, "size as text"},
      {R"([{"files": [{"size": 1e3}]}])", std::string("field \"size\": ") + kWrongType, "size with exponent"},
      {R"([{"stable": "true"}])", std::string("field \"stable\": ") + kWrongType, "stable as text"},
      {R"([{"version": 1.22}])", std::string("field \"version\": ") + kWrongType, "version as number"},
      {R"([{"files": [{"sha256": false}]}])", std::string("field \"sha256\": ") + kWrongType, "digest as bool"},
      {R"([{"files": [{"os": {"name": "linux"}}]}])", std::string("field \"os\": ") + kWrongType, "text as object"},
      {R"([{"files": [{"arch": ["amd64"]}]}])", std::string("field \"arch\": ") + kWrongType, "text as list"},
      {R"([{"files": [{"kind": nul}]}])", "Problem while parsing an atom starting with the letter 'n'",
       "a misspelt null"},
      {R"([{"stable": 1}])", std::string("field \"stable\": ") + kWrongType, "stable as number"},
      {R"([{"files": {"size": 1}}])", std::string("field \"files\": ") + kWrongType, "files as object"},
      {R"([{"files": [1]}])", kWrongType, "a file that is no object"},
      {R"([1])", kWrongType, "a release that is no object"},
      {R"({"version": "go1.1"})", kWrongType, "an object, not a list"},
      {R"("go1.1")", kWrongType, "a text, not a list"},
      {"[" + good_release + ", {\"files\": [{\"size\": 1,",
       "The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc.",
       "truncated between fields"},
      {"[" + good_release + ", {\"files\": [{\"si", "A string is opened, but never closed.", "truncated in a key"},
      {"<!DOCTYPE html>\n<html><body><h1>404 Not Found</h1></body></html>\n",
       "The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc.",
       "an HTML error page"},
      {"", "Empty: no JSON found", "empty"},
      {"  \n", "Empty: no JSON found", "blank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Compares the message only; what went out before the fault is not looked at here.
    EXPECT_EQ(Parse(c.json).error, c.want);
  }
}

// Every value of the first document is checked, also where search reads
// nothing: what a general JSON parser refuses is refused here too.
TEST(ParseIndex, ChecksValuesItDoesNotUse) {
  // nested(2) is "[[]]". The text around the value already opens four levels (list, release,
  // files, file), so 1020 reaches 1024 levels and is accepted, while 1021 reaches 1025 and is
  // refused.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string value;
    bool accepted;
    std::string why;
  } cases[] = {
      {"18446744073709551615", true, "the largest unsigned integer"},
      {"18446744073709551616", false, "an integer past 64 bits"},
      {"-9223372036854775808", true, "the smallest signed integer"},
      {"-9223372036854775809", false, "below it"},
      {"1e308", true, "a large double"},
      {"1.7976931348623159e308", false, "past the largest double"},
      {"-1e400", false, "an infinite negative"},
      {"1e-400", true, "too small reads as zero"},
      {"01", false, "a leading zero"},
      {"1.", false, "a point without digits"},
      {"1e+", false, "an exponent without digits"},
      {"\"\\uD83D\\uDE00\"", true, "a surrogate pair"},
      {"\"\\uD800\"", false, "a lone high surrogate"},
      {"\"\\uDC00\"", false, "a lone low surrogate"},
      {"\"\\uD800\\u0041\"", false, "a high surrogate before no low one"},
      {"\"\\x\"", false, "an unknown escape"},
      {"\"a\tb\"", false, "an unescaped control character"},
      {"\"\xc0\x80\"", false, "overlong UTF-8"},
      {"\"\xed\xa0\x80\"", false, "an encoded surrogate"},
      {"\"\xf4\x90\x80\x80\"", false, "past U+10FFFF"},
      {"\"\xef\xbf\xbf\xf0\x9f\x98\x80\"", true, "valid UTF-8 of three and four bytes"},
      {"tru", false, "a cut atom"},
      {"nulls", false, "an atom that goes on"},
      {"{\"a\": 1,}", false, "a comma before the brace"},
      {nested(1020), true, "deep nesting"},
      {nested(1021), false, "too deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The value sits under a key that search does not know, so that a refusal can come only from
    // checking what is skipped.
    const Parsed parsed = Parse(R"([{"version": "go1.1", "files": [{"extra": )" + c.value + "}]}]");
    EXPECT_EQ(parsed.error.empty(), c.accepted) << parsed.error;
    // A refused value leaves no file at all, since the fault lies inside the only release and that
    // is never read whole.
    EXPECT_EQ(parsed.files.size(), c.accepted ? 1u : 0u);
  }
  // The size is unsigned, yet this minus sign is accepted, unlike that of -1. at() throws if no
  // file came, where [] would read past the end.
  EXPECT_EQ(Parse(R"([{"files": [{"size": -0}]}])").files.at(0).file.Size, 0u) << "minus zero is zero";
}

TEST(ParseIndex, IgnoresWhatFollowsTheFirstValue) {
  // The file name holds both brackets and an escaped quote, so a search for the list's end that
  // ignored strings would stop too early.
  const std::string index = R"([{"version": "go1.1", "stable": true, "files": [{"filename": "a]\"[b"}]}])";
  struct Case {
    std::string trailing, why;
  } cases[] = {
      {"", "nothing"},
      {"\n", "a line feed"},
      {" garbage", "words"},
      {"[{\"version\": \"go9\", \"files\": [{}]}]", "a second index"},
      {"{", "an open brace"},
      {"]]", "closing brackets"},
      {" \"unclosed", "an unclosed string"},
      {" \xff\xfe", "bytes that are no UTF-8"},
      {std::string("\0x", 2), "a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The trailing bytes count in the size passed on, so the reader has to stop by itself at the
    // end of the first value.
    const Parsed parsed = Parse(index + c.trailing);
    ASSERT_EQ(parsed.error, "");
    ASSERT_EQ(parsed.files.size(), 1u);
    EXPECT_EQ(parsed.files[0].file.Filename, "a]\"[b");
  }
}

// A reading as one text: every field of every file, and the error.
struct Reading {
  std::vector<std::string> files;
  std::string error;
};

// A file with only os "linux" and size 12, in a stable release go1.1, gives
// "go1.1||linux|||||1|12" when the flag is 1. Absent texts leave their bars in place, so the
// position of a field is fixed; Filenames relies on that.
void Record(void* context, const kelp_index_file* f) {
  std::string line;
  for (const kelp_index_text& t : {f->release, f->filename, f->os, f->arch, f->version, f->sha256, f->kind})
    line.append(t.data, t.size) += '|';
  line += std::to_string(f->stable) + '|' + std::to_string(f->size);
  static_cast<Reading*>(context)->files.push_back(line);
}

Reading Whole(std::string json, const kelp_index_wanted& wanted = {}) {
  Reading reading;
  const size_t size = json.size();
  json.append(KELP_NET_JSON_PADDING, '\0');
  char* error = nullptr;
  if (ParseIndex(json.data(), size, wanted, &reading, Record, &error) != 0) {
    reading.error = error;
    std::free(error);
  }
  return reading;
}

// Fed in pieces that end at the cuts and at the end, with a try to read on
// at every one.
Reading InPieces(const std::string& json, const std::vector<size_t>& cuts, const kelp_index_wanted& wanted = {}) {
  Reading reading;
  // With a batch of one byte, every piece that is not empty is handed over at once. After a try,
  // the next waits for the unread bytes to double: with 3 left over, until there are 6. Declared
  // after the reading, the stream is destroyed first, so its thread cannot outlive the list it
  // writes to.
  IndexStream stream(&reading, Record, 1, wanted);
  char* error = nullptr;
  size_t from = 0;
  // The cuts are offsets into the text, must not decrease and must not pass its end, or the
  // unsigned subtraction wraps around.
  for (size_t cut : cuts) {
    // Feed returns 0 even when the text is broken, as a fault in it is reported only by Finish.
    EXPECT_EQ(stream.Feed(json.data() + from, cut - from, &error), 0);
    from = cut;
  }
  EXPECT_EQ(stream.Feed(json.data() + from, json.size() - from, &error), 0);
  // Record may run on the stream's thread until Finish has joined it, so the reading is not
  // touched before this call.
  if (stream.Finish(&error) != 0) {
    reading.error = error;
    std::free(error);
  }
  return reading;
}

// Whatever the pieces, the files, their order and the error are those of
// the whole text: a release goes out only once it has come whole, and a
// fault is found where a whole reading finds it.
TEST(IndexStream, ReadsInPiecesAsInOneText) {
  const std::string release = R"({"version": "go1.1", "stable": true, "files": [{"size": 12, "os": "linux"}]})";
  // The version follows the files and both carry escapes, so a cut can fall inside an escape or
  // between a file and the release name it needs, here "go12".
  const std::string escaped = R"({"files": [{"kind": "arch\u0069ve", "filename": "a\"b"}], "version": "go\u00312"})";
  const std::string documents[] = {
      "[" + release + ",\n  " + escaped + " ,\t" + release + "]",
      "  [ " + release + " , " + release + " ]  trailing",
      "[" + release + ", " + R"({"files": [{"size": -1}]}, )" + release + "]",
      "[" + release + ", " + R"({"files": [{"size": 1e400}]}])",
      "[" + release + ", " + R"({"stable": "yes"}])",
      "[" + release + ", 7, " + release + "]",
      "[" + release + ", {\"version\": \"\xc0\x80\"}]",
      "[" + release + ", " + release.substr(0, 40),
      "[" + release + " " + release + "]",
      "[" + release + ",]",
      "[" + std::string(1100, '[') + "]",
      "[]",
      "{\"version\": \"go1\"}",
      "   ",
  };
  for (const std::string& json : documents) {
    SCOPED_TRACE(json);
    const Reading whole = Whole(json);
    // Runs up to and including the size, so that the first or the last piece is empty at the two
    // ends.
    for (size_t cut = 0; cut <= json.size(); ++cut) {
      const Reading pieces = InPieces(json, {cut});
      ASSERT_EQ(pieces.files, whole.files) << "cut at " << cut;
      ASSERT_EQ(pieces.error, whole.error) << "cut at " << cut;
    }
    std::vector<size_t> bytes(json.size());
    // Cuts at 0, 1, 2 and so on: the first piece is empty, each later one holds one byte, and the
    // Feed after the loop brings the last.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = i;
    const Reading byte_by_byte = InPieces(json, bytes);
    EXPECT_EQ(byte_by_byte.files, whole.files);
    EXPECT_EQ(byte_by_byte.error, whole.error);
  }
}

// Holds pointers into the caller's texts, which have to live as long as the reading; the tests
// pass literals.
kelp_index_wanted Wanted(std::string_view os, std::string_view arch, std::string_view kind) {
  return {{os.data(), os.size()}, {arch.data(), arch.size()}, {kind.data(), kind.size()}};
}

// The second field of each line: the files' names, one letter each here.
std::string Filenames(const Reading& reading) {
  std::string names;
  // In "go1.2|a|linux|..." the first bar is at 5, so the one character at 6 is taken.
  for (const std::string& line : reading.files) names += line.substr(line.find('|') + 1, 1);
  return names;
}

// A file goes out when its unescaped texts are those wanted, an empty one
// taking any; the files that stay in are still checked whole.
TEST(ParseIndex, OnlyTheFilesWantedGoOut) {
  // For linux, amd64 and archive, b fails on the kind, c on the os, d on the arch, f for lack of a
  // kind and g because "linuxx" only begins like the text wanted. The escaped os of e does match
  // once unescaped.
  const std::string json = R"([{"version": "go1.2", "files": [
      {"filename": "a", "os": "linux", "arch": "amd64", "kind": "archive"},
      {"filename": "b", "os": "linux", "arch": "amd64", "kind": "source"},
      {"filename": "c", "os": "darwin", "arch": "amd64", "kind": "archive"},
      {"filename": "d", "os": "linux", "arch": "arm64", "kind": "archive"},
      {"kind": "archive", "arch": "amd64", "filename": "e", "os": "lin\u0075x"},
      {"filename": "f", "os": "linux", "arch": "amd64"},
      {"filename": "g", "os": "linuxx", "arch": "amd64", "kind": "archive"}]},
    {"version": "go1.3", "files": [{"filename": "h", "os": "linux", "arch": "amd64", "kind": "archive"}]}])";
  const struct {
    kelp_index_wanted wanted;
    std::string names;
  } cases[] = {
      {Wanted("linux", "amd64", "archive"), "aeh"},
      {Wanted("", "", "archive"), "acdegh"},
      {Wanted("linux", "", ""), "abdefh"},
      {{}, "abcdefgh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    const Reading whole = Whole(json, c.wanted);
    EXPECT_EQ(whole.error, "");
    EXPECT_EQ(Filenames(whole), c.names);
    // The last cut leaves "}]" for the second piece, so the closing brace of the second release is
    // still missing from the first.
    for (size_t cut : {size_t{1}, json.size() / 3, json.size() - 2})
      EXPECT_EQ(InPieces(json, {cut}, c.wanted).files, whole.files) << "cut at " << cut;
  }
  // The os alone would keep this file in, but its negative size must fail the index all the same.
  const std::string broken = R"([{"files": [{"os": "darwin", "size": -1}]}])";
  // Makes sure that there is an error, as the next line would also hold for two empty ones.
  EXPECT_NE(Whole(broken).error, "");
  EXPECT_EQ(Whole(broken, Wanted("linux", "amd64", "archive")).error, Whole(broken).error);
}

}  // namespace
}  // namespace kelp::net_module
