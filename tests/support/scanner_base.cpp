/*
 * Prepares and watches a vexscan run under test. It copies the source tree's templates into a base
 * folder and links tesseract beside them. It writes a screen description and has draw_screen.py
 * draw it under python3. It polls a predicate while the child process is still alive.
 */
#include "scanner_base.hpp"

#include <stdexcept>
#include <thread>

#include "process.hpp"
#include "temp_dir.hpp"

namespace tallivex_test {

namespace fs = std::filesystem;

void lay_out_scanner_base(const fs::path& base, const fs::path& tesseract) {
  fs::create_directories(base / "bin" / "templates");
  for (const auto& entry : fs::directory_iterator(source_dir() / "vexscan" / "templates")) {
    // copy_file without options fails when the target already exists, so `base` must not hold the
    // templates yet.
    fs::copy_file(entry.path(), base / "bin" / "templates" / entry.path().filename());
  }
  fs::create_directories(base / "bin" / "Tesseract-OCR");
  // This fails too when a link of that name already exists.
  fs::create_symlink(tesseract, base / "bin" / "Tesseract-OCR" / "tesseract");
}

void draw_screens(const fs::path& json_file, const std::string& description) {
  write_file(json_file, description);
  const auto drawn = run_process({"/usr/bin/python3",
                                  (source_dir() / "tools" / "screens" / "draw_screen.py").string(),
                                  json_file.string()});
  // A non-zero exit becomes an exception that carries the script's error output.
  if (drawn.exit_code != 0) throw std::runtime_error("draw_screen.py: " + drawn.err);
}

bool wait_while_running(ChildProcess& vexscan, const std::function<bool()>& pred,
                        std::chrono::milliseconds bound) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    // Once vexscan has ended or the deadline has passed, the predicate is asked one last time, so
    // a state reached just before the end still counts.
    if (vexscan.wait(0ms) || std::chrono::steady_clock::now() > deadline) return pred();
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace tallivex_test
