#include "tesseract_digits.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "screen.hpp"
#include "unicode_text.hpp"

extern char** environ;

namespace vexscan {
namespace {

constexpr char kNullDevice[] = "/dev/null";

struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t actions{};
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

bool is_numeric_text(std::string_view text, size_t min_len, size_t max_len,
                     std::vector<char32_t>* chars) {
  auto cps = code_points(text);
  if (!cps || cps->size() < min_len || cps->size() > max_len) return false;
  if (!std::all_of(cps->begin(), cps->end(), is_numeric_char)) return false;
  if (chars != nullptr) *chars = std::move(*cps);
  return true;
}

}  // namespace

void run_tesseract(const std::string& image_path, const std::string& output_base) {
  SpawnActions files;
  posix_spawn_file_actions_addopen(&files.actions, 0, kNullDevice, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files.actions, 1, kNullDevice, O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&files.actions, 1, 2);

  // Each argument is handed over as it is, spaces included; no shell sees them.
  std::vector<std::string> args = {kTesseractProgram, image_path, output_base, "-l", "eng"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, kTesseractProgram, &files.actions, nullptr, argv.data(), environ);
  if (rc != 0) fatal_stop(kTesseractStartFailed, std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

capture::Result<std::string> read_utf8_file(const std::string& path) {
  const auto failure = [&path](const char* what) {
    const int err = errno;
    return capture::PlatformError{err, std::string(what) + " " + path + ": " + std::strerror(err)};
  };
  const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return failure("cannot open");
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure("cannot read");
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  if (!is_valid_utf8(text)) {
    return capture::PlatformError{EILSEQ, path + ": stream did not contain valid UTF-8"};
  }
  return text;
}

std::string fix_up_digits(std::string text) {
  static constexpr std::pair<char, char> kFixUps[] = {
      {'O', '0'}, {'o', '0'}, {'H', '1'}, {'z', '2'}, {'Z', '2'}, {'?', '7'},
  };
  for (const auto& [found, digit] : kFixUps) std::replace(text.begin(), text.end(), found, digit);
  return text;
}

std::string keep_digits(std::string_view text) {
  std::string out;
  std::copy_if(text.begin(), text.end(), std::back_inserter(out),
               [](char c) { return c >= '0' && c <= '9'; });
  return out;
}

std::string tesseract_text(const std::string& crop_path, const std::string& work_folder) {
  const std::string output_base = work_folder + kTesseractOutputBase;
  // A run that writes nothing must not hand on the text of the run before it.
  const std::string output = output_base + ".txt";
  if (::unlink(output.c_str()) != 0 && errno != ENOENT) {
    fatal_stop(kTesseractOutputUnreadable, "cannot remove " + output + ": " + std::strerror(errno));
  }
  run_tesseract(crop_path, output_base);
  const auto text = read_utf8_file(output);
  if (!text.ok()) fatal_stop(kTesseractOutputUnreadable, text.error().description());
  return text.value();
}

std::string ocr_digits_tesseract(std::string crop_path, std::string work_folder) {
  return keep_digits(fix_up_digits(tesseract_text(crop_path, work_folder)));
}

bool is_status_value(std::string_view text) {
  std::vector<char32_t> chars;
  if (!is_numeric_text(text, 2, 4, &chars)) return false;
  if (chars.size() == 2) return chars[0] >= U'5' && chars[0] <= U'9';
  if (chars.size() == 4) return chars[0] == U'1' || chars[0] == U'2';
  return true;
}

bool is_skill_value(std::string_view text) { return is_numeric_text(text, 3, 4, nullptr); }

}  // namespace vexscan
