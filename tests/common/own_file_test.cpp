/*
 * Lays out, in a fresh temporary folder per case, what may sit at a file's name, and checks what
 * open_own_file makes of it for replace, append or read. A name is taken only when it holds
 * nothing (for writing) or a regular file of the user's own with a single link. Links, other
 * users' files, second names, FIFOs and folders come back as a system error or an OwnFileError.
 * After each case, the files a link or second name leads to must keep every byte. refusal_text is
 * checked for the wording of each refusal.
 */
#include "own_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "descriptor_io.hpp"
#include "temp_dir.hpp"

namespace common {
namespace {

namespace fs = std::filesystem;
using tallivex_test::read_file;
using tallivex_test::TempDir;
using tallivex_test::write_file;

// Each case gives files to this id with chown or lchown, which needs the right to change an owner;
// the ASSERTs stop the case otherwise.
constexpr uid_t kOtherUser = 65534;  // nobody

// Kernel errors are compared as system_category codes in the same error field that holds
// OwnFileError values.
std::error_code system_error(int code) { return {code, std::system_category()}; }

// umask can only be read by setting it, so it is set to 0 and put straight back.
mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// What another user, or the user, may have left at a file's name, and what each use of the file
// makes of it: nothing of what a refused name leads to is written or emptied, and a link at the
// name is never followed. The traps lie in a folder of ours, so that the kernel's own guards of
// shared folders (fs.protected_symlinks, fs.protected_regular) take no part.
TEST(OpenOwnFile, OnlyARegularFileOfTheUsersOwnAloneIsTaken) {
  const struct {
    const char* name;
    OwnFileUse use;
    // Lays the case out in folder `m` at m/"name"; m/"mine" and m/"theirs" are files beside it.
    std::function<void(const fs::path& m)> lay;
    std::error_code error;  // empty: taken
    uint64_t size;          // the size taken, when taken
  } cases[] = {
      {"nothing, replaced", OwnFileUse::kReplace, [](const fs::path&) {}, {}, 0},
      {"nothing, appended", OwnFileUse::kAppend, [](const fs::path&) {}, {}, 0},
      {"nothing, read", OwnFileUse::kRead, [](const fs::path&) {}, system_error(ENOENT), 0},
      {"a file of ours, replaced (a second capture in the same second)",
       OwnFileUse::kReplace,
       [](const fs::path& m) { write_file(m / "name", "older"); },
       {},
       5},
      {"a file of ours, appended",
       OwnFileUse::kAppend,
       [](const fs::path& m) { write_file(m / "name", "older"); },
       {},
       5},
      {"another user's link to a file of ours, replaced", OwnFileUse::kReplace,
       [](const fs::path& m) {
         // lchown gives the link itself to the other user, so its owner differs from the file it
         // leads to. Such a link comes back as ELOOP, and mine keeps its bytes.
         fs::create_symlink(m / "mine", m / "name");
         ASSERT_EQ(::lchown((m / "name").c_str(), kOtherUser, kOtherUser), 0);
       },
       system_error(ELOOP), 0},
      {"another user's link to a file of ours, read", OwnFileUse::kRead,
       [](const fs::path& m) {
         fs::create_symlink(m / "mine", m / "name");
         ASSERT_EQ(::lchown((m / "name").c_str(), kOtherUser, kOtherUser), 0);
       },
       system_error(ELOOP), 0},
      {"another user's link to nothing, replaced", OwnFileUse::kReplace,
       [](const fs::path& m) {
         // made does not exist; following the link to create a file would make it appear, which
         // the check after each case rules out.
         fs::create_symlink(m / "made", m / "name");
         ASSERT_EQ(::lchown((m / "name").c_str(), kOtherUser, kOtherUser), 0);
       },
       system_error(ELOOP), 0},
      {"another user's file, replaced", OwnFileUse::kReplace,
       [](const fs::path& m) { fs::create_hard_link(m / "theirs", m / "name"); },
       OwnFileError::kForeignFile, 0},
      {"another user's file alone, appended", OwnFileUse::kAppend,
       [](const fs::path& m) { fs::rename(m / "theirs", m / "name"); }, OwnFileError::kForeignFile,
       0},
      {"another user's file alone, read", OwnFileUse::kRead,
       [](const fs::path& m) { fs::rename(m / "theirs", m / "name"); }, OwnFileError::kForeignFile,
       0},
      {"a hard link of a file of ours, replaced", OwnFileUse::kReplace,
       [](const fs::path& m) { fs::create_hard_link(m / "mine", m / "name"); },
       OwnFileError::kLinkedFile, 0},
      {"a hard link of a file of ours, read", OwnFileUse::kRead,
       [](const fs::path& m) { fs::create_hard_link(m / "mine", m / "name"); },
       OwnFileError::kLinkedFile, 0},
      {"a FIFO with no reader, replaced", OwnFileUse::kReplace,
       [](const fs::path& m) { ASSERT_EQ(::mkfifo((m / "name").c_str(), 0600), 0); },
       system_error(ENXIO), 0},
      {"a FIFO, read without waiting for a writer", OwnFileUse::kRead,
       [](const fs::path& m) { ASSERT_EQ(::mkfifo((m / "name").c_str(), 0600), 0); },
       OwnFileError::kNotRegular, 0},
      {"a folder, read", OwnFileUse::kRead,
       [](const fs::path& m) { fs::create_directory(m / "name"); }, OwnFileError::kNotRegular, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case keeps one case's links and FIFOs out of the next.
    TempDir m;
    write_file(m / "mine", "mine");
    write_file(m / "theirs", "theirs");
    // theirs belongs to the other user from here on. The case that hard-links it to name expects
    // kForeignFile, not kLinkedFile, although that file then has two links.
    ASSERT_EQ(::chown((m / "theirs").c_str(), kOtherUser, kOtherUser), 0);
    c.lay(m.path());
    // is_regular_file follows a link at the name, so a link to mine records "mine"; a FIFO or
    // folder records nothing.
    const std::string before = fs::is_regular_file(m / "name") ? read_file(m / "name") : "";

    // 0640 is the mode for a file made anew; it is checked below against the umask.
    OwnFile opened = open_own_file((m / "name").string(), c.use, 0640);
    EXPECT_EQ(opened.error, c.error) << opened.error.message();
    if (!c.error) {
      ASSERT_GE(opened.file.get(), 0);
      // size is what the file held when taken: 5 for "older", also when replacing, though only
      // "new" remains after the write.
      EXPECT_EQ(opened.size, c.size);
      if (c.use != OwnFileUse::kRead) {
        ASSERT_FALSE(write_all(opened.file.get(), "new", 3));
        const std::string expected = c.use == OwnFileUse::kAppend ? before + "new" : "new";
        EXPECT_EQ(read_file(m / "name"), expected);
      }
      // Only newly made files are checked here, the "nothing" cases with a write use. With umask
      // 077, for example, the mode must be 0600.
      if (c.size == 0 && c.use != OwnFileUse::kRead) {
        struct stat st {};
        ASSERT_EQ(::stat((m / "name").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640 & ~current_umask());
      }
    } else {
      EXPECT_LT(opened.file.get(), 0);
      // symlink_status does not follow a link, so only a regular file at the name itself is
      // compared with before.
      if (fs::is_regular_file(fs::symlink_status(m / "name"))) {
        EXPECT_EQ(read_file(m / "name"), before);
      }
    }
    // What a link or a second name leads to keeps every byte.
    EXPECT_EQ(read_file(m / "mine"), "mine");
    if (fs::exists(m / "theirs")) {
      EXPECT_EQ(read_file(m / "theirs"), "theirs");
    }
    EXPECT_FALSE(fs::exists(m / "made"));
  }
}

// The name given, here "log", heads each text: folder refusals read "log folder refused", and
// kNotRegular carries no name at all.
TEST(RefusalText, NamesTheFileOrItsFolder) {
  const struct {
    OwnFileError error;
    const char* text;
  } cases[] = {
      {OwnFileError::kForeignFile, "log refused: another user's file"},
      {OwnFileError::kLinkedFile, "log refused: a file with more than one link"},
      {OwnFileError::kForeignFolder,
       "log folder refused: another user's folder or link on the way"},
      {OwnFileError::kOpenFolder, "log folder refused: a folder on the way that others may write"},
      {OwnFileError::kNotRegular, "not a regular file"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_text(c.error, "log"), c.text);
}

}  // namespace
}  // namespace common
