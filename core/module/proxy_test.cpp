#include "core/module/proxy.hpp"

#include <gtest/gtest.h>

#include <map>

namespace kelp::net_module {
namespace {

using Env = std::map<std::string, std::string>;

// The rows follow the order of decisions in ChooseProxy: configured proxy, scheme, variable,
// loopback host, then NO_PROXY. The suffix rows pin the domain boundary. For "a.example.com"
// against the entry "example.com" the lengths are 13 and 11, so the byte at index 13 - 11 - 1 = 1
// is checked; it is a dot, and the request goes direct. For "badexample.com" the byte at index 2
// is "d", so the proxy stays in use.
TEST(ChooseProxy, FollowsTheConfiguredProxyThenTheEnvironment) {
  struct Case {
    // An empty configured value is what lets a row reach the environment; with any other value
    // ChooseProxy returns it before it even parses the URL.
    std::string url, configured;
    // Keys are compared exactly, so HTTP_PROXY and http_proxy can both be present with different
    // values, which the precedence rows need.
    Env env;
    // An empty want means a direct connection, not an error; why only labels the row in a failure
    // message.
    std::string want, why;
  } cases[] = {
      {"http://example.com/x", "http://p:1", {}, "http://p:1", "configured proxy"},
      {"https://example.com/x",
       "http://p:1",
       {{"HTTPS_PROXY", "http://e:2"}},
       "http://p:1",
       "configured proxy wins over the environment"},
      {"http://127.0.0.1:8080/x", "http://p:1", {}, "http://p:1", "configured proxy even for loopback"},
      {"http://example.com/x",
       "http://p:1",
       {{"NO_PROXY", "example.com"}},
       "http://p:1",
       "configured proxy ignores NO_PROXY"},
      {"ftp://example.com/x", "http://p:1", {}, "http://p:1", "configured proxy whatever the scheme"},
      {"http://example.com/x", "", {}, "", "nothing set: direct"},
      {"http://example.com/x", "", {{"HTTP_PROXY", "http://e:2"}}, "http://e:2", "HTTP_PROXY"},
      {"http://example.com/x", "", {{"http_proxy", "http://e:3"}}, "http://e:3", "http_proxy"},
      {"http://example.com/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}, {"http_proxy", "http://e:3"}},
       "http://e:2",
       "upper case first"},
      {"http://example.com/x",
       "",
       {{"HTTP_PROXY", ""}, {"http_proxy", "http://e:3"}},
       "http://e:3",
       "an empty upper-case variable counts as unset"},
      {"https://example.com/x", "", {{"HTTP_PROXY", "http://e:2"}}, "", "HTTP_PROXY does not serve https"},
      {"https://example.com/x", "", {{"HTTPS_PROXY", "http://e:4"}}, "http://e:4", "HTTPS_PROXY"},
      {"https://example.com/x", "", {{"https_proxy", "http://e:5"}}, "http://e:5", "https_proxy"},
      {"http://example.com/x", "", {{"HTTPS_PROXY", "http://e:4"}}, "", "HTTPS_PROXY does not serve http"},
      {"HTTP://Example.COM/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", "example.com"}},
       "",
       "scheme and host compared in lower case"},
      {"http://example.com/x", "", {{"ALL_PROXY", "http://e:6"}}, "", "ALL_PROXY is not ours"},
      {"http://localhost:8080/x", "", {{"HTTP_PROXY", "http://e:2"}}, "", "localhost direct"},
      {"http://127.0.0.1/x", "", {{"HTTP_PROXY", "http://e:2"}}, "", "127.0.0.1 direct"},
      {"http://127.4.5.6/x", "", {{"HTTP_PROXY", "http://e:2"}}, "", "all of 127.0.0.0/8 direct"},
      {"http://[::1]:8080/x", "", {{"HTTP_PROXY", "http://e:2"}}, "", "::1 direct"},
      {"http://128.0.0.1/x", "", {{"HTTP_PROXY", "http://e:2"}}, "http://e:2", "not loopback"},
      {"http://localhost.example.com/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}},
       "http://e:2",
       "only the name localhost itself"},
      {"http://example.com/x", "", {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", "*"}}, "", "* excludes all"},
      {"http://example.com/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}, {"no_proxy", "example.com"}},
       "",
       "no_proxy in lower case"},
      {"http://a.example.com/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", "example.com"}},
       "",
       "a domain excludes its subdomains"},
      {"http://badexample.com/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", "example.com"}},
       "http://e:2",
       "a suffix that is no domain boundary"},
      {"http://example.com/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", ".example.com"}},
       "http://e:2",
       "a leading dot excludes subdomains only"},
      {"http://a.example.com/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", ".example.com"}},
       "",
       "a leading dot excludes a subdomain"},
      {"http://a.example.com/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", "*.example.com"}},
       "",
       "*. is a leading dot"},
      {"http://b.com/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", "a.com, b.com ,c.com"}},
       "",
       "comma list with spaces"},
      {"http://d.com/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", "a.com,,b.com"}},
       "http://e:2",
       "empty entries skipped"},
      {"http://example.com:8080/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", "example.com:8080"}},
       "",
       "port matches"},
      {"http://example.com:9090/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", "example.com:8080"}},
       "http://e:2",
       "port differs"},
      {"http://example.com/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", "example.com:80"}},
       "",
       "the scheme's default port"},
      {"https://example.com/x",
       "",
       {{"HTTPS_PROXY", "http://e:4"}, {"NO_PROXY", "example.com:80"}},
       "http://e:4",
       "https defaults to 443"},
      {"http://[2001:db8::1]/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", "2001:db8::1"}},
       "",
       "a bare IPv6 address"},
      {"http://[2001:db8::1]:81/x",
       "",
       {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", "[2001:db8::1]:81"}},
       "",
       "a bracketed IPv6 address with port"},
      {"http://10.1.2.3/x", "", {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", "10.1.2.3"}}, "", "an IPv4 address"},
      {"example.com/x", "", {{"HTTP_PROXY", "http://e:2"}}, "http://e:2", "no scheme is http, as libcurl reads it"},
      {"http://exa mple.com/", "", {{"HTTP_PROXY", "http://e:2"}}, "", "an unparsable URL goes direct and fails"},
  };
  for (const auto& c : cases) {
    // The rows share the same assertions below, so without this trace a failure would not tell
    // which row it belongs to.
    SCOPED_TRACE(c.why + ": " + c.url);
    const Env env = c.env;
    // Returns null for a missing name but a pointer to "" for an empty value, so both ways in
    // which Getenv skips a variable are exercised. The pointer refers to the map's own string and
    // stays valid because env outlives the call.
    auto lookup = [&env](const char* name) -> const char* {
      auto found = env.find(name);
      return found == env.end() ? nullptr : found->second.c_str();
    };
    auto got = ChooseProxy(c.url, c.configured, lookup);
    // Stops the whole test on an error, since the result is dereferenced next; a wrong value below
    // is only recorded and the loop goes on.
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, c.want);
  }
}

// The NO_PROXY row also needs a good HTTP_PROXY and a host that is not loopback: ChooseProxy reads
// the exclusion list only once it has a proxy to apply it to.
TEST(ChooseProxy, RefusesAControlCharacterInWhatItReads) {
  struct Case {
    std::string url;
    Env env;
    // The full error text, with the variable's name in the case that was found. Only the first
    // offending byte is reported: a value with "\r\n" yields \x0d and not \x0a.
    std::string want;
  } cases[] = {
      {"https://example.com/x",
       {{"HTTPS_PROXY", "http://e:2\r\nX-Forged: 1"}},
       "invalid HTTPS_PROXY: it holds a control character (\\x0d)"},
      {"http://example.com/x",
       {{"http_proxy", "http://e:2\x1b[2J"}},
       "invalid http_proxy: it holds a control character (\\x1b)"},
      {"http://example.com/x",
       {{"HTTP_PROXY", "http://e:2"}, {"NO_PROXY", "a.example\n"}},
       "invalid NO_PROXY: it holds a control character (\\x0a)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // The configured proxy is empty here because a set one would return before any variable is
    // read, and no error could arise.
    auto got = ChooseProxy(c.url, "", [&c](const char* name) -> const char* {
      auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    });
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

}  // namespace
}  // namespace kelp::net_module
