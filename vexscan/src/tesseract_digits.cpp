#include "tesseract_digits.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>
#include <vector>

#include "capture.hpp"
#include "descriptor_io.hpp"
#include "fatal_stop.hpp"
#include "file_descriptor.hpp"
#include "own_file.hpp"
#include "utf8_text.hpp"

extern char** environ;

namespace vexscan {
namespace {

constexpr char kNullDevice[] = "/dev/null";

struct SpawnActions {
  posix_spawn_file_actions_t actions{};
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

// The whole file as UTF-8 text, or the error (missing file, no file of the user's own alone,
// malformed UTF-8): a link at the name is not followed, so no other file is read in its place.
capture::Result<std::string> read_utf8_file(const std::string& path) {
  const auto failure = [&path](const char* what, const std::error_code& err) {
    return capture::PlatformError{err.value(),
                                  std::string(what) + " " + path + ": " + err.message()};
  };
  const common::OwnFile file = common::open_own_file(path, common::OwnFileUse::kRead);
  if (file.error) return failure("cannot open", file.error);
  std::string text;
  if (const std::error_code err = common::read_to_end(file.file.get(), text)) {
    return failure("cannot read", err);
  }
  if (!common::is_valid_utf8(text)) {
    return capture::PlatformError{EILSEQ, path + ": stream did not contain valid UTF-8"};
  }
  return text;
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
  // A run that writes nothing must not hand on the text of the run before it; and with the name
  // free in the private work folder, Tesseract's own open of it follows no link.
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

}  // namespace vexscan
