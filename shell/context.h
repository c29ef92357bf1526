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

// What the shell does to every page it shows. The defaults add nothing: no
// header, no script. A setting the shell has nothing to honour with is
// refused by check_context() rather than ignored.
struct SecuritySettings {
  // Sent as the Content-Security-Policy header of every local-content
  // response, exactly as given: the shell adds no hashes or nonces (the
  // asset table holds none), so a policy without 'unsafe-inline' stops the
  // pages' inline scripts and styles. Unset: no header.
  std::optional<std::string> csp;
  // A policy for a development mode, which this shell does not have: refused.
  std::optional<std::string> dev_csp;
  // Object.prototype frozen by a script of the shell's own at the start of
  // every document of a window's main frame, after the window's own scripts
  // and before any of the page's.
  bool freeze_prototype = false;
  // Pages loading files from the disk through the shell: there is no such
  // protocol, so on or a scope is refused.
  bool file_protocol_enabled = false;
  std::vector<std::string> file_protocol_scope;
  // The command bridge behind a frame of its own: not built, refused.
  bool isolate_command_bridge = false;
  // Added as they are to every local-content response, the 404 too. Names
  // that describe the body (its type, length and encodings: the shell's) are
  // refused, as are ones given twice in any case.
  std::map<std::string, std::string> local_content_headers;
  // An object exposing the shell's interface to pages' scripts: none
  // exists, refused.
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
  // The application's name towards the desktop (on Linux its application
  // name, which the accessibility tree and the engine's media player show).
  std::string product_name;
  // The version as text; package_version is what it parses to.
  std::string version;
  // The name towards the system: single-instance objects, data folders.
  std::string identifier;
  // The package's: nothing reads these while the program runs. The build's
  // own files carry the same texts (the Windows version resource, the
  // package and debug-symbol names), and the program's tests hold the two
  // together.
  std::string description;
  std::string authors;
  std::string short_name;
  SemVer package_version;
  AssetTable assets;
  Icon default_icon;
  // Every word the shell shows the user (shell/texts.h).
  Texts texts;
  SecuritySettings security;
  // Plugin name -> its settings. Each plugin reads its own entry while it is
  // initialised; an entry that names no registered plugin is refused.
  std::map<std::string, std::string> plugin_settings;
  PermissionTable permissions;
  std::vector<PermissionGroup> permission_catalogue;
};

// Whether the shell can honour `context` as it is: the first setting it
// cannot, or a field that contradicts another, as an error that names it.
// `plugins`: the registered plugins' names. Builder::build_and_run asks this
// before it builds anything.
Result<> check_context(const AppContext& context, std::span<const std::string_view> plugins);

// For a plugin that takes no settings, as it is initialised: an entry of its
// own with any text is refused; an empty one is the same as none.
Result<> no_plugin_settings(const AppContext& context, std::string_view plugin);

// The document-start scripts of a window's main frame: the window's own,
// then the shell's that `security` asks for.
std::vector<std::string> document_start_scripts(const SecuritySettings& security,
                                                const std::vector<std::string>& window_scripts);

// The shell's script that freezes Object.prototype (shell/freeze_prototype.js).
extern const std::string_view freeze_prototype_script;

// Decides one command call from a page. Every refusal is an Error whose
// message the page's promise is rejected with.
Result<> decide_command(const PermissionTable& table, const CommandCall& call, bool has_command);

// What a page's command message is answered with: nothing native ever runs
// for a page, so every call is refused, and even a granted one ends as not
// found. No call: a message that names no command.
std::string command_refusal(const PermissionTable& table, const std::optional<CommandCall>& call);

}  // namespace shell
