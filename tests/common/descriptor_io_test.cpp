#include "descriptor_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "file_descriptor.hpp"

namespace common {
namespace {

// Far more than a pipe holds or one read takes, so the reader needs many calls.
std::string big_text() {
  std::string text(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 131 % 251);
  return text;
}

TEST(DescriptorIo, EveryByteCrossesAPipeInOrder) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  FileDescriptor read_end(ends[0]);
  const std::string text = big_text();
  std::error_code write_error;
  std::thread writer([&, fd = ends[1]] {
    const FileDescriptor write_end(fd);
    write_error = write_all(write_end.get(), text.data(), text.size());
  });
  std::string got = "kept:";
  const std::error_code read_error = read_to_end(read_end.get(), got);
  writer.join();
  EXPECT_FALSE(write_error) << write_error.message();
  EXPECT_FALSE(read_error) << read_error.message();
  EXPECT_TRUE(got == "kept:" + text);  // appended, not replaced; no byte lost or reordered
}

// A bounded read takes that many bytes and no more, also from a file that never ends.
TEST(DescriptorIo, ABoundedReadStopsAtItsBound) {
  for (const size_t most : {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}, size_t{300000}}) {
    const FileDescriptor zeros(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(zeros.get(), 0);
    std::string got = "kept:";
    EXPECT_FALSE(read_to_end(zeros.get(), got, most)) << most;
    EXPECT_EQ(got, "kept:" + std::string(most, '\0')) << most;
  }
}

TEST(DescriptorIo, FailuresComeBackAsTheSystemError) {
  const FileDescriptor folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(folder.get(), 0);
  std::string text;
  EXPECT_EQ(read_to_end(folder.get(), text), std::error_code(EISDIR, std::system_category()));
  EXPECT_EQ(write_all(folder.get(), "x", 1), std::error_code(EBADF, std::system_category()));
  EXPECT_FALSE(write_all(folder.get(), "", 0));  // nothing to write asks nothing of the file
}

TEST(FileDescriptor, ClosesWhenDroppedUnlessReleased) {
  int kept = -1;
  int closed = -1;
  {
    FileDescriptor a(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    FileDescriptor b(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(a.get(), 0);
    ASSERT_GE(b.get(), 0);
    kept = a.release();
    closed = b.get();
    EXPECT_EQ(a.get(), -1);
  }
  EXPECT_NE(::fcntl(kept, F_GETFD), -1);
  EXPECT_EQ(::fcntl(closed, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  ::close(kept);
  const FileDescriptor failed_open(-1);  // a failed open holds nothing and closes nothing
}

}  // namespace
}  // namespace common
