#pragma once
// The user's answers to the page's permission questions, per origin and
// kind, as kept in the web-data folder: one line per answer under a header,
//
//   telva-permissions 1
//   allow notifications https://host
//   deny geolocation https://host
//
// Written whole through a temporary file and a rename, so a reader finds the
// old file or the new one. A file it cannot read is no answer at all: every
// question is asked again.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

enum class PermissionAnswer { allow, deny };

struct PermissionEntry {
  std::string origin;  // as an origin serialises: scheme://host[:port]
  std::string kind;    // "notifications", "geolocation", ... (permission_kind_text)
  PermissionAnswer answer;
  bool operator==(const PermissionEntry&) const = default;
};

struct ParsedPermissions {
  std::vector<PermissionEntry> entries;
  // Lines that were not answers: broken, or cut off by an end of file that
  // came before their newline.
  std::size_t skipped = 0;
  // False when the header is not this format's: nothing was read.
  bool recognised = false;
};

inline constexpr std::string_view permissions_header = "telva-permissions 1";

// Reads a whole file. Kinds this version does not know are kept (a later
// version may have written them) and match no question of this one; a later
// line for the same origin and kind replaces an earlier one.
ParsedPermissions parse_permissions(std::string_view text);
std::string serialise_permissions(const std::vector<PermissionEntry>& entries);

class PermissionStore {
 public:
  PermissionStore() = default;
  explicit PermissionStore(std::vector<PermissionEntry> entries);

  std::optional<PermissionAnswer> find(std::string_view origin, std::string_view kind) const;
  // False, and nothing kept, for an origin or kind that cannot be written as
  // one field of a line (empty, or with spaces or control characters).
  bool set(std::string origin, std::string kind, PermissionAnswer answer);
  const std::vector<PermissionEntry>& entries() const { return entries_; }

 private:
  std::vector<PermissionEntry> entries_;
};

}  // namespace shell
