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

// Why an operation failed, for the few callers that act on the reason;
// the message still says what failed and where.
enum class Code {
  kFailed,        // no reason a caller acts on
  kTransient,     // may pass when tried again: a refused or reset connection, a cut body, a 5xx
  kSatisfied,     // the wanted state holds already ("already installed"): the run still succeeds
  kNotFound,      // what was named does not exist
  kExists,        // something else is in the way
  kRefused,       // no permission, or a read-only file system
  kNotDirectory,  // a path element is no directory, or is a symbolic link where none may be
  kTimedOut,      // a wait ran out: no byte for the stall limit, or past a deadline
  kUntrusted,     // TLS refused the peer: its certificate is not trusted
  kNoProgram,     // the program to run is nowhere on PATH: the run ends with 127, as a shell's does
  kStale,         // what was kept no longer matches its source (a partial download the server will not continue)
  kUnsupported,   // this system or file system cannot do it here: no links on FAT or under Wine
};

// The error value of every kelp operation: either a KindError or a plain
// text (file system, network, reader and parser errors).
class Error {
 public:
  explicit Error(std::string text, Code code = Code::kFailed) : text_(std::move(text)), code_(code) {}
  explicit Error(KindError kind_error) : text_(std::move(kind_error.Err)), kind_(std::move(kind_error.Kind)) {}

  // The full text: "<kind>: <message>" for a KindError, else the plain text.
  std::string Text() const { return kind_.empty() ? text_ : kind_ + ": " + text_; }
  // The message without the kind word.
  const std::string& Message() const { return text_; }
  // The kind word, or empty for a plain error.
  const std::string& Kind() const { return kind_; }
  bool IsKindError() const { return !kind_.empty(); }

  Code code() const { return code_; }
  bool Is(Code code) const { return code_ == code; }
  Error& SetCode(Code code) {
    code_ = code;
    return *this;
  }

  // Prefixes the text with context: "<context>: <text>". The kind word
  // becomes part of the text; the code stays, so a caller further out still
  // knows why it failed.
  Error Wrap(const std::string& context) const {
    Error wrapped = *this;
    wrapped.text_ = context + ": " + Text();
    wrapped.kind_.clear();
    return wrapped;
  }

 private:
  std::string text_;
  std::string kind_;
  Code code_ = Code::kFailed;
};

// printf-style formatting into a std::string.
std::string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Errors made where the decision falls, with a printf-style message.
Error Errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
Error Warnf(const char* format, ...) __attribute__((format(printf, 1, 2)));
Error Plainf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace errorx
