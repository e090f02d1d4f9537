// The local-file asset protocol's scope: files below one folder of the current folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace host {

// The real path of `requested` (relative paths taken from `cwd`, links and ".." resolved)
// when it names an existing regular file below <cwd>/<folder>; nullopt otherwise.
std::optional<std::filesystem::path> resolve_in_scope(const std::string& requested,
                                                      const std::filesystem::path& cwd,
                                                      const std::string& folder);

}  // namespace host
