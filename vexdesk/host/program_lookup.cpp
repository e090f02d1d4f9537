#include "program_lookup.hpp"

#include <unistd.h>

#include <sstream>

namespace host {

namespace {

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& program,
                                                  const std::filesystem::path& beside,
                                                  const std::string& path_variable) {
  // A name with a separator would reach outside the searched folders.
  if (program.empty() || program.find('/') != std::string::npos) return std::nullopt;
  if (beside.is_absolute() && is_executable_file(beside / program)) return beside / program;
  std::istringstream entries(path_variable);
  std::string entry;
  while (std::getline(entries, entry, ':')) {
    // Empty and relative entries name the current folder (or one below it).
    if (entry.empty() || entry.front() != '/') continue;
    const std::filesystem::path candidate = std::filesystem::path(entry) / program;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::filesystem::path own_program_folder() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return program.parent_path();
}

}  // namespace host
