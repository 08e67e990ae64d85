#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace trevlo::base {

// What an operation outside the specified core answers (the core keeps its booleans, codes
// and all-ones values): its value, or the message that says why there is none, worded to
// follow "PROGRAM: " on a line of its own.
//
//   Result<Board> opened = BoardSession::Open(...);
//   if (!opened)
//     return Fail(opened.error());
//   opened->...
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  static Result Failure(std::string message) { return Result(Error{std::move(message)}); }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The message; empty for a value.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(state_).message;
  }

 private:
  struct Error {
    std::string message;
  };
  explicit Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  std::variant<T, Error> state_;
};

// An operation that answers nothing but whether it was done.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  static Result Failure(std::string message) {
    Result r;
    r.error_ = std::move(message);
    return r;
  }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The message; empty when done.
  const std::string& error() const {
    static const std::string none;
    return error_ ? *error_ : none;
  }

 private:
  std::optional<std::string> error_;
};

using Status = Result<void>;

}  // namespace trevlo::base
