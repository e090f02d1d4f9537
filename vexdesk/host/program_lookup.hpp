// Where a program of the process scope is found: beside the running program first, then along
// PATH; never in the current folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace host {

std::optional<std::filesystem::path> find_program(const std::string& program,
                                                  const std::filesystem::path& beside,
                                                  const std::string& path_variable);

}  // namespace host
