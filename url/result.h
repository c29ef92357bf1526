#pragma once
// The URL library's failures are values: a Result holds either a value or an
// Error saying why the input was refused. The library stands alone, so this
// is its own type and not that of the shell or program that use it; they
// build theirs from BasicResult with an error of their own.

#include <string>
#include <utility>
#include <variant>

namespace url {

struct Error {
  std::string message;
};

// A value of T, or an error E saying why there is none.
template <class T, class E>
class [[nodiscard]] BasicResult {
 public:
  BasicResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  BasicResult(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

// Success or failure alone (the host parser's answer: it writes its result
// into the caller's buffer).
template <class E>
class [[nodiscard]] BasicResult<void, E> {
 public:
  BasicResult() = default;
  BasicResult(E error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const E& error() const { return error_; }

 private:
  E error_;
  bool ok_ = true;
};

template <class T = void>
using Result = BasicResult<T, Error>;

inline Result<> ok() {
  return {};
}

}  // namespace url
