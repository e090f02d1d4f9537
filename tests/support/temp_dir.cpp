/*
 * Gives each test its own folder under the system temp directory, made by mkdtemp and removed
 * recursively when the TempDir is destroyed. It also provides whole-file read and write helpers
 * that throw when the file cannot be opened, and the build and source tree paths.
 */
#include "temp_dir.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tallivex_test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tallivex-test-XXXXXX").string();
  // mkdtemp overwrites the trailing XXXXXX in place, so tmpl holds the real folder name
  // afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  // Binary mode writes the bytes unchanged, and trunc drops any earlier content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << content;
}

// Both paths come from the macros TALLIVEX_BUILD_DIR and TALLIVEX_SOURCE_DIR, fixed when this file
// is compiled.
std::filesystem::path build_dir() { return TALLIVEX_BUILD_DIR; }
std::filesystem::path source_dir() { return TALLIVEX_SOURCE_DIR; }

}  // namespace tallivex_test
