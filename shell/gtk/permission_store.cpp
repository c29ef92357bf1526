/*
 * Turns remembered permission answers into lines of text and back, and looks them up. Parsing,
 * building a store and setting an answer all go through put, so a list holds at most one entry per
 * origin and kind, and through is_field, so whatever is stored can be written as one line and read
 * back. Lookups are linear scans of that list.
 */
#include "shell/gtk/permission_store.h"

#include <algorithm>

namespace shell {

namespace {

// One field of a line: printable ASCII without spaces. Origins as a URL
// parser serialises them are (hosts are in their ASCII form).
bool is_field(std::string_view s) {
  // The upper bound turns away DEL; bytes of 0x80 and above fail whether char is signed (negative,
  // so below the space) or unsigned.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

std::optional<PermissionAnswer> answer_of(std::string_view word) {
  if (word == "allow") return PermissionAnswer::allow;
  if (word == "deny") return PermissionAnswer::deny;
  return std::nullopt;
}

// "<answer> <kind> <origin>", single spaces.
std::optional<PermissionEntry> parse_line(std::string_view line) {
  const auto first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto answer = answer_of(line.substr(0, first));
  std::string_view kind = line.substr(first + 1, second - first - 1);
  std::string_view origin = line.substr(second + 1);
  // A doubled space leaves an empty kind, and a fourth word leaves a space in the origin; both
  // fail here.
  if (!answer || !is_field(kind) || !is_field(origin)) return std::nullopt;
  return PermissionEntry{std::string(origin), std::string(kind), *answer};
}

void put(std::vector<PermissionEntry>& entries, PermissionEntry entry) {
  for (PermissionEntry& e : entries) {
    if (e.origin == entry.origin && e.kind == entry.kind) {
      // Overwritten in place, so the entry keeps its position when the list is written out again.
      e.answer = entry.answer;
      return;
    }
  }
  entries.push_back(std::move(entry));
}

}  // namespace

ParsedPermissions parse_permissions(std::string_view text) {
  ParsedPermissions out;
  auto end = text.find('\n');
  // The header counts only with its newline: a file cut off inside its first line is not
  // recognised.
  if (end == std::string_view::npos || text.substr(0, end) != permissions_header) return out;
  out.recognised = true;
  text.remove_prefix(end + 1);
  while (!text.empty()) {
    end = text.find('\n');
    if (end == std::string_view::npos) {  // cut off before its end
      ++out.skipped;
      break;
    }
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line.empty()) continue;
    if (auto entry = parse_line(line))
      put(out.entries, std::move(*entry));
    else
      ++out.skipped;
  }
  return out;
}

std::string serialise_permissions(const std::vector<PermissionEntry>& entries) {
  std::string out(permissions_header);
  out += '\n';
  for (const PermissionEntry& e : entries) {
    if (!is_field(e.kind) || !is_field(e.origin)) continue;
    out += e.answer == PermissionAnswer::allow ? "allow " : "deny ";
    out += e.kind;
    out += ' ';
    out += e.origin;
    out += '\n';
  }
  return out;
}

PermissionStore::PermissionStore(std::vector<PermissionEntry> entries) {
  for (PermissionEntry& e : entries)
    if (is_field(e.kind) && is_field(e.origin)) put(entries_, std::move(e));
}

std::optional<PermissionAnswer> PermissionStore::find(std::string_view origin,
                                                      std::string_view kind) const {
  for (const PermissionEntry& e : entries_)
    if (e.origin == origin && e.kind == kind) return e.answer;
  return std::nullopt;
}

bool PermissionStore::set(std::string origin, std::string kind, PermissionAnswer answer) {
  if (!is_field(origin) || !is_field(kind)) return false;
  put(entries_, PermissionEntry{std::move(origin), std::move(kind), answer});
  return true;
}

}  // namespace shell
