#pragma once

#include <string>
#include <utility>

namespace errorx {

// A message with a severity word ("error" or "warn") that decides how the
// entry point prints it. The inner text never carries the kind word.
struct KindError {
  std::string Kind;
  std::string Err;

  // "<kind>: <inner text>".
  std::string Error() const { return Kind + ": " + Err; }
};

// The error value of every kelp operation: either a KindError or a plain
// text (file system, network, reader and parser errors).
class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  explicit Error(KindError kind_error) : text_(std::move(kind_error.Err)), kind_(std::move(kind_error.Kind)) {}

  // The full text: "<kind>: <message>" for a KindError, else the plain text.
  std::string Text() const { return kind_.empty() ? text_ : kind_ + ": " + text_; }
  // The message without the kind word.
  const std::string& Message() const { return text_; }
  // The kind word, or empty for a plain error.
  const std::string& Kind() const { return kind_; }
  bool IsKindError() const { return !kind_.empty(); }

  // Marks a warning whose wanted state already holds ("already installed"),
  // so the run still ends successfully.
  Error& MarkSatisfied() {
    satisfied_ = true;
    return *this;
  }
  bool Satisfied() const { return satisfied_; }

  // Prefixes the text with context, keeping the kind: "<context>: <text>".
  Error Wrap(const std::string& context) const {
    Error wrapped = *this;
    wrapped.text_ = context + ": " + Text();
    wrapped.kind_.clear();
    return wrapped;
  }

 private:
  std::string text_;
  std::string kind_;
  bool satisfied_ = false;
};

// printf-style formatting into a std::string.
std::string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Errors made where the decision falls, with a printf-style message.
Error Errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
Error Warnf(const char* format, ...) __attribute__((format(printf, 1, 2)));
Error Plainf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace errorx
