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

// The folder of the running program's file in the file system's own bytes (which need not be
// UTF-8); empty when the system does not tell it.
std::filesystem::path own_program_folder();

}  // namespace host
