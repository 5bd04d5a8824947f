#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "pkg/errorx/error.hpp"

namespace errorx {

// The outcome of an operation without a value.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

// A value or the error that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit by design
  Result(Status status) : state_(status.error()) {}  // NOLINT: only from a failed Status

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<Error>(state_); }
  Status status() const { return ok() ? Status() : Status(error()); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace errorx

// Declares `name`, the Result that the expression gives, and returns its
// error from the enclosing function when it failed: *name is then the value.
#define KELP_TRY_ASSIGN(name, ...) \
  auto name = (__VA_ARGS__);       \
  if (!name.ok()) return name.error()

// Returns the error of a failed Status or Result from the enclosing function.
#define KELP_TRY(expr)                                                      \
  do {                                                                      \
    if (auto kelp_try_ = (expr); !kelp_try_.ok()) return kelp_try_.error(); \
  } while (0)
