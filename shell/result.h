#pragma once
// Errors that can happen are values: a Result holds either a value or an
// Error with a short description and its kind. No exceptions cross the shell
// boundary.

#include <string>
#include <utility>
#include <variant>

namespace shell {

// What went wrong, for a caller that acts on it: callers decide on the kind,
// never on the message, which is for people.
enum class ErrorKind {
  other,            // the message says what
  ended,            // the application has ended, or is not running
  off_main_thread,  // asked off the application's main thread
  no_window,        // no window has that label
  exists,           // already there: a window's label, a shortcut
  platform,         // the system or the web engine refused
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::other;
};

template <class T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

inline Result<> ok() {
  return {};
}

}  // namespace shell
