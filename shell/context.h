#pragma once
// The application context: the compiled-in, read-only record of what a
// program knows about itself, handed to the shell before anything is built.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"
#include "shell/texts.h"

namespace shell {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// "MAJOR.MINOR.PATCH[-pre][+build]", numbers without leading zeros.
Result<SemVer> parse_semver(std::string_view text);

// How an asset's bytes are stored. A build without a brotli decoder (the
// Windows one) stores them as they are.
enum class AssetEncoding : uint8_t { brotli, identity };

struct Asset {
  std::string_view key;                 // "/index.html"
  std::span<const uint8_t> compressed;  // the stored bytes
  std::size_t expanded_size;
  AssetEncoding encoding = AssetEncoding::brotli;
};

// Local path -> file, stored compressed, expanded on lookup.
class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const Asset> assets) : assets_(assets) {}
  // Exact, byte-for-byte key match; the expanded bytes, or nothing.
  std::optional<std::string> get(std::string_view key) const;
  std::span<const Asset> entries() const { return assets_; }

 private:
  std::span<const Asset> assets_;
};

struct Icon {
  uint32_t width = 0, height = 0;
  std::span<const uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool file_protocol_enabled = false;
  std::vector<std::string> file_protocol_scope;
  bool isolate_command_bridge = false;
  std::map<std::string, std::string> local_content_headers;
  bool global_shell_object = false;
};

// Who may call a command: window label, web-view label, origin patterns.
struct CommandGrant {
  std::string command;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> origins;
};

struct PermissionTable {
  std::vector<CommandGrant> allowed;
  std::vector<CommandGrant> denied;
  std::map<std::string, std::vector<std::string>> command_scopes;
  std::vector<std::string> global_scopes;
};

// Permissions the shell knows of, by group; none is granted unless listed
// in the table.
struct PermissionGroup {
  std::string_view name;
  std::vector<std::string_view> commands;
};

struct CommandCall {
  std::string name;  // as the page sent it
  std::string window_label;
  std::string webview_label;
  std::string origin;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string authors;
  std::string short_name;
  SemVer package_version;
  AssetTable assets;
  Icon default_icon;
  // Every word the shell shows the user (shell/texts.h).
  Texts texts;
  SecuritySettings security;
  std::map<std::string, std::string> plugin_settings;
  PermissionTable permissions;
  std::vector<PermissionGroup> permission_catalogue;
};

// Decides one command call from a page. Every refusal is an Error whose
// message the page's promise is rejected with.
Result<> decide_command(const PermissionTable& table, const CommandCall& call, bool has_command);

// What a page's command message is answered with: nothing native ever runs
// for a page, so every call is refused, and even a granted one ends as not
// found. No call: a message that names no command.
std::string command_refusal(const PermissionTable& table, const std::optional<CommandCall>& call);

}  // namespace shell
