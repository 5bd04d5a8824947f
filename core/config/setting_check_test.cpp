#include "core/config/setting_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelp::config {
namespace {

TEST(SettingProblem, Table) {
  struct Case {
    std::string key;
    std::string value;
    std::string want;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"listapi", "https://go.dev/dl/?mode=json&include=all", ""},
      {"mirror", "http://127.0.0.1:8080/go/", ""},
      {"mirror", "HTTPS://Mirror.Example/go/", ""},
      {"proxy", "http://user:p@ss@proxy:3128", ""},
      {"proxy", "http://[::1]:3128", ""},
      {"listapi", "http://host?x=1", ""},
      // Each was stored, and later requested as it stood.
      {"listapi", "1.19.8", "\"1.19.8\" is not an http or https URL"},
      {"mirror", "ftp://mirror/go/", "\"ftp://mirror/go/\" is not an http or https URL"},
      {"proxy", "a=b", "\"a=b\" is not an http or https URL"},
      {"proxy", "proxy:3128", "\"proxy:3128\" is not an http or https URL"},
      {"mirror", "http:///go/", "\"http:///go/\" has no host"},
      {"mirror", "https://user@:443/", "\"https://xxxxx@:443/\" has no host"},
      {"mirror", "http://[::1/", "\"http://[::1/\" has an unclosed [ in its host"},
      {"proxy", "http://proxy:31x8", "\"http://proxy:31x8\" has a port that is no number"},
      {"mirror", "http://mirror /go/", "\"http://mirror /go/\" holds a blank or a control character"},
      {"install", "/ci/root", ""},
      {"install", "ci/root", "\"ci/root\" is not an absolute path"},
      {"install", "~/ci", "\"~/ci\" is not an absolute path: kelp does not expand ~"},
      {"use", "anything", ""},
      // No source may hold a control character: a NUL cut the value short
      // where it was used, an ESC reached the terminal.
      {"install", std::string("/ci/a\0b", 7), "\"/ci/a\\x00b\" holds a control character"},
      {"use", std::string("go1.91.0\0x", 10), "\"go1.91.0\\x00x\" holds a control character"},
      {"install", "/ci/\x1b[2J", "\"/ci/\\x1b[2J\" holds a control character"},
      {"listapi", "http://host/\x1b[2J", "\"http://host/\\x1b[2J\" holds a control character"},
      {"proxy", "http://me:s3cret@proxy:3128\nx", "\"http://me:xxxxx@proxy:3128\\x0ax\" holds a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    EXPECT_EQ(SettingProblem(c.key, c.value), c.want);
  }
}

}  // namespace
}  // namespace kelp::config
