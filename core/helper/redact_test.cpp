#include "core/helper/redact.hpp"

#include <gtest/gtest.h>

namespace kelp {
namespace {

TEST(RedactURL, HidesOnlyThePassword) {
  struct Case {
    std::string url, want, why;
  } cases[] = {
      {"http://user:secret@proxy:8080", "http://user:xxxxx@proxy:8080", "password hidden, port kept"},
      {"https://u:p@h/path?q=1#f", "https://u:xxxxx@h/path?q=1#f", "path, query and fragment kept"},
      {"http://user@proxy:8080", "http://user@proxy:8080", "a user without password is no secret"},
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

}  // namespace
}  // namespace kelp
