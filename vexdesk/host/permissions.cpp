/*
 * Decides whether a page call may proceed. Commands without a dot pass with no grant, but only
 * from the page's own origin; dotted host commands need a grant whose window patterns and origin
 * match the caller. scope_entry then looks a program name up under that grant's scope, and each
 * refusal comes back as its text.
 */
#include "permissions.hpp"

#include <fnmatch.h>

#include <algorithm>

#include "origins.hpp"

namespace host {

std::string not_allowed_by_acl(const std::string& command) {
  return "Command " + command + " not allowed by ACL";
}

std::string program_not_allowed(const std::string& name) {
  return "program not allowed on the configured shell scope: " + name;
}

std::variant<const Grant*, std::string> authorize(const PermissionSet& set,
                                                  const std::string& command,
                                                  const Caller& caller) {
  if (!is_host_command(command)) {
    // The null pointer stands for a permitted own command, with no grant to pass on to
    // scope_entry.
    if (caller.origin == kPageOrigin) return static_cast<const Grant*>(nullptr);
    return not_allowed_by_acl(command);
  }
  const auto found = set.granted.find(command);
  if (found != set.granted.end()) {
    for (const Grant& grant : found->second) {
      const bool window_matches = std::any_of(
          grant.windows.begin(), grant.windows.end(),
          [&](const std::string& p) { return fnmatch(p.c_str(), caller.window.c_str(), 0) == 0; });
      if (window_matches && grant.origin == caller.origin) return &grant;
    }
  }
  return not_allowed_by_acl(command);
}

std::variant<const ScopeEntry*, std::string> scope_entry(const PermissionSet& set,
                                                         const Grant& grant,
                                                         const std::string& name) {
  // A grant without a scope, a scope number absent from the set and a missing name all give the
  // same rejection.
  if (grant.scope) {
    const auto scope = set.scopes.find(*grant.scope);
    if (scope != set.scopes.end()) {
      for (const ScopeEntry& entry : scope->second) {
        if (entry.name == name) return &entry;
      }
    }
  }
  return program_not_allowed(name);
}

bool is_host_command(const std::string& command) { return command.find('.') != std::string::npos; }

}  // namespace host
