#include "core/helper/pattern.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "pkg/errorx/fault.hpp"

namespace kelp::helper {
namespace {

TEST(PatternTest, SearchesUnanchored) {
  struct Case {
    std::string expression, text;
    bool match;
  };
  const std::vector<Case> cases = {
      {"(1.22)", "go1.22.0", true},       {"(1.22)", "go1.22rc1", true},      {"(^1.22)", "go1.22.0", false},
      {"(^go1.22rc)", "go1.22rc2", true}, {"(^go1.22rc)", "go1.22.0", false}, {"(rc|beta)", "go1.22beta1", true},
      {"(3$)", "go1.22.3", true},         {"(3$)", "go1.22.30", false},       {"()", "anything", true},
      {"(a)(b)", "xaby", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression + " on " + c.text);
    EXPECT_EQ(Pattern(c.expression).Search(c.text), c.match);
  }
}

TEST(PatternTest, BadExpressionIsAFaultNamingIt) {
  for (const std::string expression : {"(()", "([a-)", "(\\q)", "(x**)"}) {
    SCOPED_TRACE(expression);
    try {
      Pattern pattern(expression);
      ADD_FAILURE() << "compiled";
    } catch (const errorx::Fault& fault) {
      const std::string text = fault.what();
      EXPECT_NE(text.find(expression), std::string::npos) << text;
      EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
  }
}

TEST(PatternTest, FaultTextIsTheEnginesMessage) {
  try {
    Pattern pattern("(()");
    ADD_FAILURE() << "compiled";
  } catch (const errorx::Fault& fault) {
    EXPECT_STREQ(fault.what(), "error parsing regexp `(()`: missing ): (()");
  }
}

}  // namespace
}  // namespace kelp::helper
