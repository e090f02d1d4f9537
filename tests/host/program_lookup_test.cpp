// Where programs are found.
#include "program_lookup.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace host {
namespace {

namespace fs = std::filesystem;
using tallivex_test::TempDir;
using tallivex_test::write_file;

// Makes the parent folders, writes a shell script and sets mode 0755, so the file exists and has
// execute bits for every user.
void executable(const fs::path& path) {
  fs::create_directories(path.parent_path());
  write_file(path, "#!/bin/sh\n");
  chmod(path.c_str(), 0755);
}

TEST(ProgramLookup, BesideTheProgramFirstThenAbsolutePathEntries) {
  TempDir dir;
  executable(dir / "beside/tool");
  executable(dir / "path1/tool");
  executable(dir / "path2/other");
  write_file(dir / "path1/plain", "not executable");
  executable(dir / "path2/plain");
  // The two absolute entries have an empty entry between them ("::"), so the lookup must pass over
  // it and still reach path2.
  const std::string path = (dir / "path1").string() + "::" + (dir / "path2").string();

  // The folder beside the program wins over PATH. When that folder holds no such file, the first
  // PATH entry is used. path1/plain has no execute bits, so the lookup goes on to path2/plain.
  EXPECT_EQ(find_program("tool", dir / "beside", path), dir / "beside/tool");
  EXPECT_EQ(find_program("tool", dir / "nowhere", path), dir / "path1/tool");
  EXPECT_EQ(find_program("other", dir / "beside", path), dir / "path2/other");
  EXPECT_EQ(find_program("plain", dir / "beside", path), dir / "path2/plain");
  EXPECT_EQ(find_program("missing", dir / "beside", path), std::nullopt);
  // A name with a folder part finds nothing, even though path1/../beside/tool exists.
  EXPECT_EQ(find_program("../beside/tool", dir / "path1", path), std::nullopt);
}

TEST(ProgramLookup, NeverTheCurrentFolder) {
  TempDir dir;
  executable(dir / "tool");
  executable(dir / "sub/tool");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  // ".", "sub", the empty entry and the relative beside folder all resolve to real executables
  // from the current folder; none of them may be taken.
  const auto found = find_program("tool", "relative", ".:sub::" + (dir / "none").string());
  // The folder is restored before the check, so later tests run in the original one.
  fs::current_path(before);
  EXPECT_EQ(found, std::nullopt);
}

}  // namespace
}  // namespace host
