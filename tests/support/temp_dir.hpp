// A fresh temporary folder for one test, removed with everything in it when dropped.
#pragma once

#include <filesystem>
#include <string>

namespace tallivex_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// Paths of the build and source trees, for programs and fixtures the tests use.
std::filesystem::path build_dir();
std::filesystem::path source_dir();

}  // namespace tallivex_test
