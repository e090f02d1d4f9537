// The application context: everything the host needs to run the application, fixed when the
// program is built and put together once at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page_assets.hpp"
#include "permissions.hpp"

namespace host {

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the page origin
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string text() const;
};

// "MAJOR.MINOR.PATCH" with no leading zeros; throws std::invalid_argument otherwise.
SemVer parse_semver(const std::string& text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string author;
  std::string description;
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // rows from the top, 4 bytes a pixel
};

struct SecurityConfig {
  std::string content_security_policy;  // the configured directives
  std::string asset_scope_folder;       // below the current folder
};

struct ShellConfig {
  std::string open_pattern;  // addresses the page may open with the default handler
};

struct AppContext {
  std::string product_name;
  std::string identifier;
  WindowConfig window;
  SecurityConfig security;
  ShellConfig shell;
  PackageInfo package;
  WindowIcon icon;
  PermissionSet permissions;
  PageAssets assets;
};

}  // namespace host
