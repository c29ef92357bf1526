#include "src/app_context.h"

#include <cstdlib>

#include "src/generated.h"
#include "src/texts.h"

namespace telva {

namespace {

// Permissions the shell knows of; none is granted.
std::vector<shell::PermissionGroup> permission_catalogue() {
  return {
      {"app", {}},
      {"event", {}},
      {"image", {}},
      {"menu", {}},
      {"path", {}},
      {"resources", {}},
      {"tray", {}},
      {"webview", {}},
      {"window", {}},
      {"global-shortcut",
       {"is_registered", "register", "register_all", "unregister", "unregister_all"}},
  };
}

}  // namespace

shell::AppContext create_app_context() {
  shell::AppContext c;
  c.product_name = product_name;
  c.version = app_version;
  c.identifier = app_identifier;
  c.description = product_name;
  c.authors = "";
  c.short_name = "telva";
  auto version = shell::parse_semver(app_version);
  if (!version) std::abort();  // a constant: cannot happen
  c.package_version = *version;
  c.assets = shell::AssetTable(generated::assets());
  c.default_icon = generated::default_icon();
  c.texts = texts();
  c.security = shell::SecuritySettings{};
  c.plugin_settings = {};
  c.permissions = shell::PermissionTable{};
  c.permission_catalogue = permission_catalogue();
  return c;
}

}  // namespace telva
