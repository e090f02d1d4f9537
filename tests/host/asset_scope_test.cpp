// Which local files the asset protocol serves.
#include "asset_scope.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "temp_dir.hpp"

namespace host {
namespace {

namespace fs = std::filesystem;
using tallivex_test::TempDir;
using tallivex_test::write_file;

TEST(AssetScope, OnlyRegularFilesBelowTheFolder) {
  TempDir dir;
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
  fs::remove_all(cwd / "screenshot");
  EXPECT_EQ(resolve_in_scope("screenshot2/c.png", cwd, "screenshot"), std::nullopt);
}

}  // namespace
}  // namespace host
