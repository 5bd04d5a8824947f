/*
 * Checks the error values and the way they travel through Status, Result and KELP_TRY. The first
 * tests cover text, kind, code and formatting; Step, Value and Chain then form a small call chain
 * whose failures can be switched on one by one, to show where it stops and which error comes out.
 */
#include "pkg/errorx/error.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pkg/errorx/result.hpp"

namespace errorx {
namespace {

TEST(Error, TextCarriesTheKindWordOnlyOnce) {
  struct Case {
    Error error;
    std::string text, message, kind;
  };
  const Case cases[] = {
      {Errorf("no %s", "store"), "error: no store", "no store", "error"},
      {Warnf("%s already installed", "go1.22.3"), "warn: go1.22.3 already installed", "go1.22.3 already installed",
       "warn"},
      {Plainf("open %s: %s", "/x", "No such file"), "open /x: No such file", "open /x: No such file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.Text(), c.text);
    EXPECT_EQ(c.error.Message(), c.message);
    EXPECT_EQ(c.error.Kind(), c.kind);
    EXPECT_EQ(c.error.IsKindError(), !c.kind.empty());
    EXPECT_EQ(c.error.code(), Code::kFailed);
  }
}

// Context goes in front of the whole text, kind word included, and the code
// survives every layer of it: a retry loop far out still sees "transient".
TEST(Error, WrapKeepsTheCodeAndFoldsTheKindIntoTheText) {
  Error inner = Errorf("reset by peer");
  inner.SetCode(Code::kTransient);
  // The first Wrap moves the kind word into the text and clears it, so the second only puts
  // "install: " in front and no kind word is added twice.
  const Error outer = inner.Wrap("download go1.22.3").Wrap("install");
  EXPECT_EQ(outer.Text(), "install: download go1.22.3: error: reset by peer");
  EXPECT_FALSE(outer.IsKindError());
  EXPECT_TRUE(outer.Is(Code::kTransient));
  // Wrap works on a copy, so the inner error keeps its text and kind.
  EXPECT_EQ(inner.Text(), "error: reset by peer");
}

TEST(Error, SprintfFormatsTextsOfAnyLength) {
  const std::string long_text(100000, 'x');
  EXPECT_EQ(Sprintf("%s", long_text.c_str()), long_text);
  EXPECT_EQ(Sprintf("%s", ""), "");
  EXPECT_EQ(Sprintf("%d-%s", 7, "a"), "7-a");
  EXPECT_EQ(Plainf("%s", long_text.c_str()).Message().size(), long_text.size());
}

Status Step(bool fail, Code code) {
  // SetCode returns the error itself, which converts to a failed Status; the empty braces below
  // make a successful one.
  if (fail) return Plainf("step failed").SetCode(code);
  return {};
}

Result<int> Value(bool fail) {
  if (fail) return Plainf("no value").SetCode(Code::kNotFound);
  return 42;
}

// Counts the steps passed in reached, so a caller can tell which one failed: 0 for Step, 1 for
// Value, 2 for none. KELP_TRY drops the 42 that Value gives, and the result is 1.
Result<int> Chain(bool fail_step, bool fail_value, int& reached) {
  KELP_TRY(Step(fail_step, Code::kRefused));
  ++reached;
  KELP_TRY(Value(fail_value));
  ++reached;
  return 1;
}

// KELP_TRY stops at the first failure and hands its error on unchanged, and
// a Result made from a failed Status keeps that Status's error.
TEST(Result, TryReturnsTheFirstErrorWithItsCode) {
  struct Case {
    bool fail_step, fail_value;
    int reached;
    Code code;
    const char* text;
  };
  // With both failing, reached stays 0 and the code is that of Step, which shows that Value is not
  // reached.
  const Case cases[] = {
      {false, false, 2, Code::kFailed, ""},
      {true, false, 0, Code::kRefused, "step failed"},
      {false, true, 1, Code::kNotFound, "no value"},
      {true, true, 0, Code::kRefused, "step failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fail_step << c.fail_value);
    int reached = 0;
    const Result<int> got = Chain(c.fail_step, c.fail_value, reached);
    EXPECT_EQ(reached, c.reached);
    EXPECT_EQ(got.ok(), c.reached == 2);
    if (got.ok()) {
      EXPECT_EQ(*got, 1);
      EXPECT_TRUE(got.status().ok());
      // The checks below read the error, which only a failed Result holds.
      continue;
    }
    EXPECT_EQ(got.error().Text(), c.text);
    EXPECT_TRUE(got.error().Is(c.code));
    // The Status carries no value type, so an error from a Result<int> can become a
    // Result<std::string>. This holds for a failed Status only, since the constructor reads its
    // error.
    const Result<std::string> again(got.status());
    EXPECT_TRUE(again.error().Is(c.code));
  }
}

TEST(Result, ValueMovesOutWhole) {
  Result<std::string> text(std::string(1000, 'k'));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->size(), 1000u);
  // std::move picks the overload of value() that gives an rvalue, so the string is moved into
  // taken, not copied.
  const std::string taken = std::move(text).value();
  EXPECT_EQ(taken, std::string(1000, 'k'));
}

}  // namespace
}  // namespace errorx
