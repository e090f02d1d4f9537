// vexscan: reads the game window and writes the status log and the event text file.
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "fatal_stop.hpp"
#include "scanner.hpp"

namespace {

constexpr char kOmpThreadLimit[] = "OMP_THREAD_LIMIT";
constexpr char kOneThread[] = "1";
constexpr char kNullDevice[] = "/dev/null";

// A launcher may start us with a standard descriptor closed; the X connection would then take
// its number and the console lines would go into it. Each closed one gets /dev/null, kept open
// for the whole run.
void open_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // The lowest free number is taken, which is this one: those below it are open by now.
    if (::open(kNullDevice, O_RDWR) < 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  open_standard_descriptors();
  // OCR on one OpenMP thread: under load more threads only contend (readings of 700 ms against
  // 30 ms). The Tesseract children take the limit from the environment; this process's own
  // OpenMP has read its environment before main, so its parallel regions are turned off here,
  // before the Japanese engine is made.
  ::setenv(kOmpThreadLimit, kOneThread, 1);
  omp_set_max_active_levels(0);
  // The desktop program reads our console through a pipe and may end before we do; losing
  // the reader must not end the scan, so a broken pipe only makes the printing fail.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    vexscan::scanner_main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    // Every fatal stop ends here: its message on standard error, a nonzero exit code.
    std::cout << std::flush;
    std::cerr << e.what() << '\n' << std::flush;
    return vexscan::kFatalExitCode;
  }
  // The training-complete row is written: the run is over.
  return 0;
}
