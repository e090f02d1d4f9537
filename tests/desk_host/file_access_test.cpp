// Where programs are found and which local files the asset protocol serves.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "asset_scope.hpp"
#include "program_lookup.hpp"
#include "temp_dir.hpp"

namespace host {
namespace {

namespace fs = std::filesystem;
using tallivex_test::TempDir;
using tallivex_test::write_file;

// Makes the parent folders and a file with mode 0755, so find_program sees it as runnable.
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
  // The empty entry between the two colons must not widen the search.
  const std::string path = (dir / "path1").string() + "::" + (dir / "path2").string();

  EXPECT_EQ(find_program("tool", dir / "beside", path), dir / "beside/tool");
  EXPECT_EQ(find_program("tool", dir / "nowhere", path), dir / "path1/tool");
  EXPECT_EQ(find_program("other", dir / "beside", path), dir / "path2/other");
  // path1/plain exists but is not executable, so the search goes on to path2.
  EXPECT_EQ(find_program("plain", dir / "beside", path), dir / "path2/plain");
  EXPECT_EQ(find_program("missing", dir / "beside", path), std::nullopt);
  // A name holding ../ is refused, even though path1/../beside/tool exists.
  EXPECT_EQ(find_program("../beside/tool", dir / "path1", path), std::nullopt);
}

TEST(ProgramLookup, NeverTheCurrentFolder) {
  TempDir dir;
  executable(dir / "tool");
  executable(dir / "sub/tool");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  // ".", "sub" and the empty entry would each reach a tool from the current folder, and "relative"
  // is a relative folder beside the program; none of them is searched.
  const auto found = find_program("tool", "relative", ".:sub::" + (dir / "none").string());
  // The old folder is restored before the check, so a failure does not leave later tests in the
  // temporary folder.
  fs::current_path(before);
  EXPECT_EQ(found, std::nullopt);
}

TEST(AssetScope, OnlyRegularFilesBelowTheFolder) {
  TempDir dir;
  // Served paths come back resolved, so cases are written against the canonical folder.
  const fs::path cwd = fs::canonical(dir.path());
  write_file(cwd / "secret.png", "s");
  fs::create_directories(cwd / "screenshot/day");
  fs::create_directories(cwd / "screenshot2");
  write_file(cwd / "screenshot/a.png", "a");
  write_file(cwd / "screenshot/day/b.png", "b");
  write_file(cwd / "screenshot2/c.png", "c");
  fs::create_symlink(cwd / "secret.png", cwd / "screenshot/out.png");
  fs::create_symlink(cwd / "screenshot/a.png", cwd / "screenshot/in.png");

  struct Case {
    std::string requested;
    std::optional<fs::path> served;
  };
  // A request is served only as its resolved path, and only when that is a regular file below
  // cwd/screenshot. Links and .. are resolved first, so in.png serves a.png while out.png and
  // ../secret.png are refused; screenshot2 only shares the start of the name.
  const Case cases[] = {
      {"screenshot/a.png", cwd / "screenshot/a.png"},
      {(cwd / "screenshot/a.png").string(), cwd / "screenshot/a.png"},
      {"screenshot/day/b.png", cwd / "screenshot/day/b.png"},
      {"screenshot/day/../a.png", cwd / "screenshot/a.png"},
      {"screenshot/in.png", cwd / "screenshot/a.png"},
      {"secret.png", std::nullopt},
      {"screenshot/../secret.png", std::nullopt},
      {"screenshot/out.png", std::nullopt},
      {"screenshot2/c.png", std::nullopt},
      {"screenshot", std::nullopt},
      {"screenshot/day", std::nullopt},
      {"screenshot/none.png", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_in_scope(c.requested, cwd, "screenshot"), c.served) << c.requested;
  }
  // With the scope folder gone, the neighbouring screenshot2 still stays out of reach.
  fs::remove_all(cwd / "screenshot");
  EXPECT_EQ(resolve_in_scope("screenshot2/c.png", cwd, "screenshot"), std::nullopt);
}

}  // namespace
}  // namespace host
