#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace kelp::helper {

// A compiled regular expression in RE2 syntax, searched unanchored.
class Pattern {
 public:
  // Compiles `expression`; a bad one throws errorx::Fault with the engine's
  // compile error naming the expression, since the run cannot go on.
  explicit Pattern(const std::string& expression);
  // Compiles "(pattern)", so that a)(b is valid too; a bad one throws as
  // above, naming `pattern` as the user wrote it, with the engine's error
  // for it alone.
  static Pattern Grouped(const std::string& pattern);
  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;
  ~Pattern();

  // True when a match lies anywhere in text.
  bool Search(std::string_view text) const;

 private:
  explicit Pattern(std::unique_ptr<re2::RE2> re);
  std::unique_ptr<re2::RE2> re_;
};

}  // namespace kelp::helper
