#include "core/helper/json_write.hpp"

#include <gtest/gtest.h>

namespace kelp::helper {
namespace {

TEST(JsonStringTest, EscapesWhatJsonRequires) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", R"("")"},
      {"go1.22.3", R"("go1.22.3")"},
      {R"(C:\Users\a"b)", R"("C:\\Users\\a\"b")"},
      {"tab\tline\nfeed\r\b\f", R"("tab\tline\nfeed\r\b\f")"},
      {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f)"
                                       "\x7f\""},
      {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
      {"h\xc3\xa9", "\"h\xc3\xa9\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(JsonString(c.text), c.want);
  }
}

}  // namespace
}  // namespace kelp::helper
