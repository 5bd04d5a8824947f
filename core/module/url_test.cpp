/*
 * Tests URL joining and proxy URL checking, both through the C++ function JoinUrlPath and through
 * the C entries JoinUrl and CheckUrl. The tables compare whole results, so they fix the escaping,
 * the path cleaning and the wording of parse errors. The C entries return 0 for success and hand
 * their text out as malloced strings, which the tests free.
 */
#include "core/module/url.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/module/module_parts.hpp"

namespace kelp::net_module {
namespace {

// The path is cleaned after the segment is added, so "/a/./b/../go/" with "f.zip" becomes
// "/a/go/f.zip", and a ".." in the segment can remove part of the base but stops at the root. In a
// raw segment "#", "?" and "%" must be escaped, or they would start a fragment, a query or an
// escape.
TEST(JoinUrl, AddsOneCleanEscapedSegment) {
  struct Case {
    std::string base, segment, want, why;
  } cases[] = {
      {"https://dl.example.com/go/", "go1.22.3.linux-amd64.tar.gz",
       "https://dl.example.com/go/go1.22.3.linux-amd64.tar.gz", "mirror with a trailing slash"},
      {"https://dl.example.com/go", "go1.22.3.linux-amd64.tar.gz",
       "https://dl.example.com/go/go1.22.3.linux-amd64.tar.gz", "mirror without a trailing slash"},
      {"https://dl.example.com", "f.zip", "https://dl.example.com/f.zip", "no path"},
      {"https://dl.example.com/", "f.zip", "https://dl.example.com/f.zip", "root path"},
      {"http://127.0.0.1:8080//go//", "f.zip", "http://127.0.0.1:8080/go/f.zip", "empty segments cleaned"},
      {"http://h/a/./b/../go/", "f.zip", "http://h/a/go/f.zip", "dot segments cleaned"},
      {"http://h/go/", "../f.zip", "http://h/f.zip", "a .. in the segment climbs"},
      {"http://h/", "../../f.zip", "http://h/f.zip", "never above the root"},
      {"http://h/go?token=abc&x=1", "f.zip", "http://h/go/f.zip?token=abc&x=1", "query kept"},
      {"http://h/go/", "a b#c?d%e", "http://h/go/a%20b%23c%3Fd%25e", "odd characters escaped"},
      {"http://h/go/", "\xc3\xa9t\xc3\xa9", "http://h/go/%C3%A9t%C3%A9", "non-ASCII escaped"},
      {"http://h/go/", "a+b=c@d:e,f;g$h&i~j", "http://h/go/a+b=c@d:e,f;g$h&i~j", "path characters kept"},
      {"http://h/my%20go/", "f.zip", "http://h/my%20go/f.zip", "the base's escapes kept"},
      {"http://h/go/", "dir/", "http://h/go/dir/", "a trailing slash of the segment kept"},
      {"http://user:pw@h:81/go", "f.zip", "http://user:pw@h:81/go/f.zip", "user and port kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why + ": " + c.base + " + " + c.segment);
    auto joined = JoinUrlPath(c.base, c.segment);
    // ASSERT ends the whole test here, because the next line reads a value that exists only on
    // success.
    ASSERT_TRUE(joined.ok()) << joined.error().Text();
    EXPECT_EQ(*joined, c.want);
  }
}

// The full message is compared, including libcurl's own wording, so a libcurl that phrases these
// errors differently fails the test. The row with a password also checks that it is masked in the
// message.
TEST(JoinUrl, AMirrorThatDoesNotParseIsTheParsersError) {
  struct Case {
    std::string base, want, why;
  } cases[] = {
      {"dl.example.com/go", "parse \"dl.example.com/go\": Bad scheme", "no scheme"},
      {"http://h:99999/go", "parse \"http://h:99999/go\": Port number was not a decimal number between 0 and 65535",
       "bad port"},
      {"http://u:secret@h:x/go",
       "parse \"http://u:xxxxx@h:x/go\": Port number was not a decimal number between 0 "
       "and 65535",
       "password hidden"},
      {"", "parse \"\": Bad scheme", "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto joined = JoinUrlPath(c.base, "f.zip");
    ASSERT_FALSE(joined.ok());
    EXPECT_EQ(joined.error().Text(), c.want);
  }
}

// Covers both outcomes: success fills joined and failure fills error, and the caller owns
// whichever text was set.
TEST(JoinUrl, CrossesTheInterfaceAsMallocedText) {
  char* joined = nullptr;
  char* error = nullptr;
  ASSERT_EQ(JoinUrl("http://h/go", "f.zip", &joined, &error), 0);
  EXPECT_STREQ(joined, "http://h/go/f.zip");
  std::free(joined);
  // joined still holds the freed pointer; a failing call does not set it, so it must not be read
  // or freed again.
  ASSERT_EQ(JoinUrl("nope", "f.zip", &joined, &error), 1);
  EXPECT_STREQ(error, "parse \"nope\": Bad scheme");
  std::free(error);
}

// Only parsing is tested and no proxy is contacted. Unlike a base for JoinUrl, a proxy may leave
// out its scheme or use one such as socks5h.
TEST(CheckUrl, AcceptsWhatLibcurlTakesAsAProxy) {
  struct Case {
    std::string text;
    bool ok;
    std::string why;
  } cases[] = {
      {"http://proxy.example.com:3128", true, "http proxy"},   {"https://proxy.example.com", true, "https proxy"},
      {"socks5h://127.0.0.1:1080", true, "socks proxy"},       {"proxy.example.com:3128", true, "no scheme"},
      {"http://user:pw@proxy:3128", true, "with credentials"}, {"http://proxy:99999", false, "port out of range"},
      {"http://proxy:port", false, "port not a number"},       {"http://[::1", false, "unclosed IPv6 address"},
      {"http://pro xy:3128", false, "space in the host"},      {"http://", false, "no host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why + ": " + c.text);
    // Starts as null and stays so on success, which is why the message below tests it before
    // printing.
    char* error = nullptr;
    const int rc = CheckUrl(c.text.c_str(), &error);
    EXPECT_EQ(rc == 0, c.ok) << (error != nullptr ? error : "");
    if (rc != 0) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test;
      // the parser's reason after it is left open.
      EXPECT_EQ(std::string(error).rfind("parse \"", 0), 0u) << error;
      std::free(error);
    }
  }
}

}  // namespace
}  // namespace kelp::net_module
