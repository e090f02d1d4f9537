// vexscan: reads the game window and writes the status log and the event text file.
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "scanner.hpp"
#include "screen.hpp"

int main(int argc, char** argv) {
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
}
