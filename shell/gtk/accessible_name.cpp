#include "shell/gtk/accessible_name.h"

#include <atk/atk.h>
#include <gtk/gtk.h>

namespace shell {

void name_accessible_application() {
  AtkObject* root = atk_get_root();
  if (!root) return;
  // The root is GTK's one instance of its class: its name is that class's.
  ATK_OBJECT_GET_CLASS(root)->get_name = [](AtkObject*) -> const gchar* {
    return g_get_application_name();
  };
}

}  // namespace shell
