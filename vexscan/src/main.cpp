// vexscan: reads the game window and writes the status log and the event text file.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "scanner.hpp"
#include "screen.hpp"

int main(int argc, char** argv) {
  try {
    vexscan::scanner_main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    // Every fatal stop ends here: its message on standard error, a nonzero exit code.
    std::cout << std::flush;
    std::cerr << e.what() << '\n' << std::flush;
    return vexscan::kFatalExitCode;
  }
}
