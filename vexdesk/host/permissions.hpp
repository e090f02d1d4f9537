// What the page may call of the host's own commands, as data, and the programs it may start.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace host {

struct Grant {
  std::vector<std::string> windows;  // window label patterns (glob)
  std::string origin;                // the only page origin the grant applies to
  std::optional<int> scope;          // reference into PermissionSet::scopes
};

// One program the page may start: the name it passes and the program run for it. Any
// argument list is accepted.
struct ScopeEntry {
  std::string name;
  std::string program;
};

struct PermissionSet {
  std::map<std::string, std::vector<Grant>> granted;  // command identifier -> grants
  std::map<int, std::vector<ScopeEntry>> scopes;
};

// Who is calling: the window's label and the origin of the page in it.
struct Caller {
  std::string window;
  std::string origin;
};

std::string not_allowed_by_acl(const std::string& command);
std::string program_not_allowed(const std::string& name);

// The one check of every call of the page. The application's own commands need no grant but
// are answered to the page's own origin only; a host command needs a matching grant. The
// matching grant (none for an own command), or the rejection text.
std::variant<const Grant*, std::string> authorize(const PermissionSet& set,
                                                  const std::string& command, const Caller& caller);

// The scope entry of `name` under the grant's scope, or the rejection text.
std::variant<const ScopeEntry*, std::string> scope_entry(const PermissionSet& set,
                                                         const Grant& grant,
                                                         const std::string& name);

// A host command identifier is "<family>.<command>"; the application's own commands have no
// dot and pass without a permission check.
bool is_host_command(const std::string& command);

}  // namespace host
