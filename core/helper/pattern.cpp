#include "core/helper/pattern.hpp"

#include <re2/re2.h>

#include "pkg/errorx/error.hpp"
#include "pkg/errorx/fault.hpp"

namespace kelp::helper {

namespace {

re2::RE2::Options Quiet() {
  re2::RE2::Options options;
  // The fault carries the message; RE2 would also log it on standard error.
  options.set_log_errors(false);
  return options;
}

}  // namespace

Pattern::Pattern(const std::string& expression) : re_(std::make_unique<re2::RE2>(expression, Quiet())) {
  if (!re_->ok())
    throw errorx::Fault(errorx::Sprintf("error parsing regexp `%s`: %s", expression.c_str(), re_->error().c_str()));
}

Pattern::Pattern(std::unique_ptr<re2::RE2> re) : re_(std::move(re)) {}

Pattern Pattern::Grouped(const std::string& pattern) {
  auto re = std::make_unique<re2::RE2>("(" + pattern + ")", Quiet());
  if (!re->ok()) {
    // The error of the pattern alone quotes only what the user typed; where
    // that compiles (it cannot fail only once grouped), the grouped one's.
    const re2::RE2 alone(pattern, Quiet());
    const std::string& reason = alone.ok() ? re->error() : alone.error();
    throw errorx::Fault(errorx::Sprintf("error parsing regexp `%s`: %s", pattern.c_str(), reason.c_str()));
  }
  return Pattern(std::move(re));
}

Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;
Pattern::~Pattern() = default;

bool Pattern::Search(std::string_view text) const { return re2::RE2::PartialMatch(text, *re_); }

}  // namespace kelp::helper
