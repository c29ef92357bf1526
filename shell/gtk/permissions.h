#pragma once
// The page's permission requests (notifications, location, camera and
// microphone, and every other kind the engine raises), asked of the user in a
// bar of the window for the top-level pages of the origins the window names,
// and kept per origin and kind in the web-data folder. The engine refuses
// every request nobody handles; so does this for any other origin.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/permission_store.h"
#include "shell/texts.h"

namespace shell {

// The answers of one profile and the file that keeps them.
class PermissionKeeper {
 public:
  // No file (an empty path): answers last as long as the program.
  explicit PermissionKeeper(std::string path);

  const PermissionStore& store() const { return store_; }
  // Keeps the answer and writes the file at once.
  void answer(const std::string& origin, const std::string& kind, PermissionAnswer answer);
  // The file written whole through a temporary file in its folder, made
  // durable before it replaces the old one. False, with the file as it was,
  // when it cannot be.
  bool save() const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  PermissionStore store_;
};

// The keeper of the answers in `data_dir` (none kept when empty); the
// context gets the notification answers before each page process starts, so
// a page finds Notification.permission as it was left.
std::shared_ptr<PermissionKeeper> keep_permissions(WebKitWebContext* context,
                                                   const std::string& data_dir);

// The view's requests: asked in `bars` (a box above the view) when the
// top-level page's origin is one of `origins`, refused otherwise, in the
// words of `texts`. F6 moves the keyboard to the question and back; Escape
// there closes it unanswered.
void attach_permission_questions(WebKitWebView* view, GtkBox* bars,
                                 std::shared_ptr<PermissionKeeper> keeper,
                                 std::vector<std::string> origins, PermissionTexts texts);

}  // namespace shell
