/*
 * Tests the application's permission set and context. authorize gives either a rejection string or
 * a Grant pointer, and the pointer is null for the application's own commands. A grant holds only
 * for the window labelled main calling from exactly kPageOrigin. The shell.spawn grant's scope
 * maps allowed names to programs, and the built context carries the configured title, label,
 * version, policy and icon.
 */
#include "permissions.hpp"

#include <gtest/gtest.h>

#include "app_config.hpp"
#include "app_context.hpp"
#include "origins.hpp"

namespace host {
namespace {

const Caller kPage{"main", kPageOrigin};

// Turns authorize's result into its rejection text, or an empty string when the command is
// allowed.
std::string rejection(const PermissionSet& set, const std::string& command, const Caller& caller) {
  const auto result = authorize(set, command, caller);
  const auto* text = std::get_if<std::string>(&result);
  return text != nullptr ? *text : "";
}

TEST(Permissions, TheApplicationsSetGrantsWhatThePageUsesAndNothingRisky) {
  const PermissionSet set = vexdesk::build_permission_set();
  for (const char* granted : {"event.listen", "event.unlisten", "event.emit", "shell.spawn",
                              "shell.open", "window.title", "dialog.message", "app.version"}) {
    EXPECT_EQ(rejection(set, granted, kPage), "") << granted;
  }
  // Commands outside the set all get the same ACL message.
  for (const char* denied : {"fs.read_text_file", "fs.write_file", "http.fetch", "shell.execute",
                             "shell.kill", "shell.stdin_write", "dialog.open", "dialog.save",
                             "process.exit", "clipboard.read_text", "window.set_title"}) {
    EXPECT_EQ(rejection(set, denied, kPage),
              std::string("Command ") + denied + " not allowed by ACL");
  }
}

TEST(Permissions, GrantsHoldForTheMainWindowAndTheOwnOriginOnly) {
  const PermissionSet set = vexdesk::build_permission_set();
  // A wrong label, another origin, the page's origin with a port, or an empty label each loses the
  // grant.
  const Caller callers[] = {{"other", kPageOrigin},
                            {"main", "http://localhost"},
                            {"main", "https://example.com"},
                            {"main", std::string(kPageOrigin) + ":8080"},
                            {"", kPageOrigin}};
  for (const auto& caller : callers) {
    EXPECT_EQ(rejection(set, "event.listen", caller), "Command event.listen not allowed by ACL")
        << caller.window << " " << caller.origin;
  }
}

// The application's own commands need no grant, but only the page's own document may call them.
TEST(Permissions, OwnCommandsAnswerThePageOwnOriginOnly) {
  const PermissionSet set = vexdesk::build_permission_set();
  for (const char* command : {"get_path", "get_loglists", "get_imagelist", "no_such_command"}) {
    const auto own = authorize(set, command, kPage);
    // Even no_such_command gets a null grant from the page's own origin, so an unknown name is not
    // rejected at this step.
    ASSERT_TRUE(std::holds_alternative<const Grant*>(own)) << command;
    EXPECT_EQ(std::get<const Grant*>(own), nullptr) << command;
    for (const Caller& foreign :
         {Caller{"main", "http://127.0.0.1:8000"}, Caller{"main", "https://example.com"},
          Caller{"main", std::string(kPageOrigin) + ":8080"}}) {
      EXPECT_EQ(rejection(set, command, foreign),
                std::string("Command ") + command + " not allowed by ACL")
          << command << " from " << foreign.origin;
    }
  }
}

TEST(Permissions, ProcessScopeHoldsExactlyTheThreePrograms) {
  const PermissionSet set = vexdesk::build_permission_set();
  const Grant* spawn = std::get<const Grant*>(authorize(set, "shell.spawn", kPage));
  // The name view starts the program xdg-open, yet xdg-open as a name is refused; names match
  // exactly, with no extension, case change or path allowed.
  const std::pair<const char*, const char*> allowed[] = {
      {"vexscan", "vexscan"}, {"taskkill", "taskkill"}, {"view", "xdg-open"}};
  for (const auto& [name, program] : allowed) {
    const auto entry = scope_entry(set, *spawn, name);
    ASSERT_TRUE(std::holds_alternative<const ScopeEntry*>(entry)) << name;
    EXPECT_EQ(std::get<const ScopeEntry*>(entry)->program, program);
  }
  for (const char* name : {"vexscan.exe", "VEXSCAN", "xdg-open", "sh", "", "../vexscan"}) {
    EXPECT_EQ(std::get<std::string>(scope_entry(set, *spawn, name)),
              std::string("program not allowed on the configured shell scope: ") + name);
  }
  // A grant without a scope starts nothing.
  const Grant* open = std::get<const Grant*>(authorize(set, "shell.open", kPage));
  EXPECT_TRUE(std::holds_alternative<std::string>(scope_entry(set, *open, "vexscan")));
}

TEST(AppContext, ConfiguredValues) {
  const AppContext context = vexdesk::build_app_context(PageAssets{{}, "'sha256-x='"});
  EXPECT_EQ(context.window.title, "Tallivex");
  EXPECT_EQ(context.window.label, "main");
  EXPECT_EQ(context.package.version.text(), TALLIVEX_VERSION);
  EXPECT_EQ(context.security.content_security_policy,
            "default-src 'self'; img-src 'self' asset: asset://localhost; connect-src ipc: "
            "ipc://localhost");
  // 4096 bytes is a 32x32 image at 4 bytes a pixel.
  EXPECT_EQ(context.icon.rgba.size(), 4096u);
  EXPECT_EQ(context.icon.width, 32);
}

TEST(AppContext, VersionParsing) {
  EXPECT_EQ(parse_semver("1.1.4").text(), "1.1.4");
  EXPECT_EQ(parse_semver("10.0.123").patch, 123u);
  // Leading zeros, a v prefix, a trailing space, an empty part, a non-numeric part or a part count
  // other than three all make parsing throw.
  for (const char* bad : {"", "1.1", "1.1.4.5", "01.1.4", "1..4", "1.1.x", "v1.1.4", "1.1.4 "}) {
    EXPECT_THROW(parse_semver(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace host
