#include "core/helper/redact.hpp"

#include <gtest/gtest.h>

namespace kelp::helper {
namespace {

TEST(RedactURL, HidesOnlyThePassword) {
  struct Case {
    std::string url, want, why;
  } cases[] = {
      {"http://user:secret@proxy:8080", "http://user:xxxxx@proxy:8080", "password hidden, port kept"},
      {"https://u:p@h/path?q=1#f", "https://u:xxxxx@h/path?q=1#f", "path, query and fragment kept"},
      {"http://tok3n@proxy:8080", "http://xxxxx@proxy:8080", "a user without password may be a token"},
      {"http://user:s3/cret@proxy:3128", "http://user:xxxxx@proxy:3128", "an unescaped / in the password"},
      {"http://user:s3?c#ret@proxy:3128/x", "http://user:xxxxx@proxy:3128/x", "an unescaped ? and # too"},
      {"http://h:8080/a@b", "http://h:8080/a@b", "a port, then an @ in the path"},
      {"http://:secret@h/", "http://:xxxxx@h/", "empty user name"},
      {"http://u:@h/", "http://u:xxxxx@h/", "an empty password is still a password"},
      {"http://u:p@ss@h/", "http://u:xxxxx@h/", "an unescaped @ in the password"},
      {"http://u:p%40ss@h/", "http://u:xxxxx@h/", "an escaped @ in the password"},
      {"http://h/a:b@c", "http://h/a:b@c", "an @ in the path is not a user part"},
      {"http://h/?u=a:b@c", "http://h/?u=a:b@c", "an @ in the query is not a user part"},
      {"user:secret@proxy:8080", "user:xxxxx@proxy:8080", "no scheme"},
      {"proxy:8080", "proxy:8080", "no scheme, no user"},
      {"https://go.dev/dl/?mode=json&include=all", "https://go.dev/dl/?mode=json&include=all", "nothing to hide"},
      {"", "", "empty"},
      {"@", "@", "a lone @"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why + ": " + c.url);
    EXPECT_EQ(RedactURL(c.url), c.want);
  }
}

TEST(RedactText, HidesTheSecretOfEveryURLInAMessage) {
  struct Case {
    std::string text, want, why;
  } cases[] = {
      {"Unsupported proxy syntax in 'http://user:s3/cret@127.0.0.1:1' (through proxy http://user:s3/cret@127.0.0.1:1)",
       "Unsupported proxy syntax in 'http://user:xxxxx@127.0.0.1:1' (through proxy http://user:xxxxx@127.0.0.1:1)",
       "libcurl's text and ours"},
      {"fetch https://tok3n@h/x: 404", "fetch https://xxxxx@h/x: 404", "a token"},
      {"open /home/me@work/.kelp/store.toml: denied", "open /home/me@work/.kelp/store.toml: denied", "no URL"},
      {"a://b@c d://e:f@g", "a://xxxxx@c d://e:xxxxx@g", "two URLs"},
      {"://x@y", "://x@y", "no scheme before the mark"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(RedactText(c.text), c.want);
  }
}

}  // namespace
}  // namespace kelp::helper
