#include "console_line.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "temp_dir.hpp"

namespace common {
namespace {

TEST(ConsoleLine, EachLineIsOutBeforeTheNextIsWritten) {
  const tallivex_test::TempDir dir;
  const std::string path = (dir.path() / "console.txt").string();
  std::ofstream out(path, std::ios::binary);
  print_line(out, "Logging init. out/x.tsv");
  // Read while the stream is still open: only a flushed line is in the file yet.
  EXPECT_EQ(tallivex_test::read_file(path), "Logging init. out/x.tsv\n");
  print_line(out, "");
  EXPECT_EQ(tallivex_test::read_file(path), "Logging init. out/x.tsv\n\n");
}

TEST(ConsoleLine, StandardOutputGetsTheLine) {
  testing::internal::CaptureStdout();
  print_line("logwatch: stopped");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "logwatch: stopped\n");
}

}  // namespace
}  // namespace common
