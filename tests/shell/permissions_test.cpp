#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/context.h"

namespace {

std::string decision(const shell::PermissionTable& table, const shell::CommandCall& call,
                     bool has_command = false) {
  shell::Result<> r = shell::decide_command(table, call, has_command);
  return r.ok() ? "allowed" : r.error().message;
}

// With nothing granted, every call is refused and its name echoed exactly as sent.
TEST(DecideCommand, EmptyTableRefusesEverything) {
  struct Case {
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      {"plugin:global-shortcut|register",
       "Command plugin:global-shortcut|register not allowed by ACL"},
      {"plugin:global-shortcut|unregister_all",
       "Command plugin:global-shortcut|unregister_all not allowed by ACL"},
      {"plugin:window|start_dragging", "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:window|set_size", "Command plugin:window|set_size not allowed by ACL"},
      {"plugin:", "Command plugin: not allowed by ACL"},
      {"plugin:a|b c\n<x>", "Command plugin:a|b c\n<x> not allowed by ACL"},
      {"greet", "Command greet not found"},
      {"", "Command  not found"},
      {"Plugin:window|set_size",
       "Command Plugin:window|set_size not found"},  // the prefix is case-sensitive
      {" plugin:window|set_size", "Command  plugin:window|set_size not found"},
      {"plugin|window", "Command plugin|window not found"},
      {"привет %s \"'", "Command привет %s \"' not found"},
      {std::string("gr\0eet", 6), std::string("Command gr\0eet not found", 24)},
      {std::string("plugin:\0x", 9), std::string("Command plugin:\0x not allowed by ACL", 36)},
  };
  // The splash page gets no more than the service page.
  const shell::CommandCall callers[] = {
      {"", "main", "main", "https://service.telva.invalid"},
      {"", "main", "main", "telva://localhost"},
      {"", "", "", ""},
  };
  const shell::PermissionTable empty;
  for (const Case& c : cases) {
    for (shell::CommandCall call : callers) {
      call.name = c.name;
      EXPECT_EQ(decision(empty, call), c.want) << c.name << " from " << call.origin;
    }
  }
}

TEST(DecideCommand, OwnCommandsNeedNoPermission) {
  const shell::PermissionTable empty;
  EXPECT_EQ(decision(empty, {"greet", "main", "main", "https://a.test"}, true), "allowed");
  // A handler does not make a plugin command allowed.
  EXPECT_EQ(decision(empty, {"plugin:window|set_size", "main", "main", "https://a.test"}, true),
            "Command plugin:window|set_size not allowed by ACL");
}

TEST(DecideCommand, GrantsAllowExactlyTheMatchingCall) {
  shell::PermissionTable table;
  table.allowed = {
      {"plugin:window|set_size", {"main"}, {}, {}},
      {"plugin:global-shortcut|register", {}, {"main"}, {"https://service.telva.invalid"}},
      {"plugin:window|show", {"*"}, {}, {"https://*.telva.invalid"}},
      {"plugin:window|hide", {}, {}, {}},
  };
  table.denied = {
      {"plugin:window|show", {"settings"}, {}, {}},
      {"plugin:window|hide", {}, {}, {"https://evil.test"}},
  };
  struct Case {
    shell::CommandCall call;
    bool allowed;
  };
  const Case cases[] = {
      {{"plugin:window|set_size", "main", "v", "https://any.test"}, true},
      {{"plugin:window|set_size", "other", "v", "https://any.test"}, false},
      {{"plugin:window|set_size", "Main", "v", "https://any.test"}, false},
      {{"plugin:window|set_size", "main ", "v", "https://any.test"}, false},
      {{"plugin:window|set_siz", "main", "v", "https://any.test"}, false},
      {{"plugin:window|set_size ", "main", "v", "https://any.test"}, false},
      {{"plugin:window|start_dragging", "main", "v", "https://any.test"}, false},
      {{"plugin:global-shortcut|register", "w", "main", "https://service.telva.invalid"}, true},
      {{"plugin:global-shortcut|register", "w", "main", "https://service.telva.invalid:8443"},
       false},
      {{"plugin:global-shortcut|register", "w", "other", "https://service.telva.invalid"}, false},
      {{"plugin:global-shortcut|register", "w", "main", "http://service.telva.invalid"}, false},
      {{"plugin:window|show", "main", "v", "https://a.telva.invalid"}, true},
      {{"plugin:window|show", "main", "v", "https://a.telva.invalid.evil.test"}, false},
      {{"plugin:window|show", "main", "v", "https://telva.invalid"}, false},
      {{"plugin:window|show", "settings", "v", "https://a.telva.invalid"}, false},  // denied wins
      {{"plugin:window|hide", "any", "v", "https://a.test"}, true},
      {{"plugin:window|hide", "any", "v", "https://evil.test"}, false},  // denied wins
  };
  for (const Case& c : cases) {
    const std::string want =
        c.allowed ? "allowed" : "Command " + c.call.name + " not allowed by ACL";
    EXPECT_EQ(decision(table, c.call), want)
        << c.call.name << " window=" << c.call.window_label << " webview=" << c.call.webview_label
        << " origin=" << c.call.origin;
  }
}

// The page's answer: no command runs, so a granted call ends as not found,
// a refused one with its refusal, and a message without a command says so.
TEST(CommandRefusal, EveryCallIsRefused) {
  shell::PermissionTable table;
  table.allowed = {{"plugin:window|show", {"main"}, {}, {}}};
  struct Case {
    std::optional<shell::CommandCall> call;
    std::string want;
  };
  const Case cases[] = {
      {std::nullopt, "invalid command message"},
      {shell::CommandCall{"plugin:window|show", "main", "main", ""},
       "Command plugin:window|show not found"},
      {shell::CommandCall{"plugin:window|show", "other", "other", ""},
       "Command plugin:window|show not allowed by ACL"},
      {shell::CommandCall{"greet", "main", "main", ""}, "Command greet not found"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::command_refusal(table, c.call), c.want) << (c.call ? c.call->name : "none");
}

}  // namespace
