#pragma once
// Errors that can happen are values: a Result holds either a value or an
// Error with a short description and its kind. No exceptions cross the shell
// boundary. The holder is the URL library's, which depends on nothing.

#include <string>

#include "url/result.h"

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
using Result = url::BasicResult<T, Error>;

inline Result<> ok() {
  return {};
}

}  // namespace shell
