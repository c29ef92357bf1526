#pragma once
// The words the shell shows the user. The shell has none of its own: the
// program hands them over in its context (AppContext::texts), and a backend
// shows what it is given. A text left empty is shown empty, so a context
// without texts (the shell's own tests) gives empty labels and an empty
// error page, which still stands at the failed address for F5.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

// The page shown in place of one that could not be shown (error_page.h).
struct ErrorPageTexts {
  // The whole HTML document, with the placeholders {{background}} and
  // {{text_colour}} ("#rrggbb"), {{message}} and {{hint}} (both escaped).
  std::string document;
  // A reload (F5) tries again.
  std::string hint;
  // The window also tries again by itself.
  std::string hint_retrying;
};

// What the error page says of a failed load, by its kind. The Linux engine
// says it in its own words.
struct LoadFailureTexts {
  std::string network;  // the server could not be reached
  std::string tls;      // its certificate was refused
  std::string other;
};

// What the error page says when the page's own process ended.
struct ProcessEndTexts {
  std::string crashed;
  std::string unresponsive;
};

struct FindBarTexts {
  std::string prompt;     // the empty field's text and its accessible name
  std::string one_match;  // exactly one
  std::string matches;    // {{count}} matches
  std::string not_found;
  std::string close;
};

// The question a page's permission request asks, in a bar of the window.
struct PermissionTexts {
  std::string question;  // {{origin}} asks to {{what}}: one of the phrases below
  std::string allow;
  std::string deny;
  std::string bar_name;  // the bar's accessible name
  std::string notifications;
  std::string geolocation;
  std::string screen;
  std::string camera_and_microphone;
  std::string camera;
  std::string microphone;
  std::string device_info;  // the names of cameras and microphones
  std::string pointer_lock;
  std::string media_key_system;  // protected content
  std::string clipboard;         // reading it
  std::string storage_access;    // an embedded page's own data
  std::string other;             // a kind the shell does not know
};

struct DownloadTexts {
  std::string finished;  // the notification's title; the file's name is its body
};

struct Texts {
  ErrorPageTexts error_page;
  LoadFailureTexts load_failure;
  ProcessEndTexts process_end;
  FindBarTexts find_bar;
  PermissionTexts permissions;
  DownloadTexts downloads;
};

using TextValues = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// `text` with each "{{name}}" of `values` replaced by its value, in one pass:
// a value is never searched for placeholders itself. A placeholder without a
// value stays as it is.
std::string fill_in(std::string_view text, TextValues values);

}  // namespace shell
