// Writes the status log's header row into the file named, through vexscan's own writer, so the
// page's test can hold its columns to it. Usage: write_log_header <new file>
#include <iostream>
#include <system_error>

#include "status_log.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_log_header <new file>\n";
    return 2;
  }
  if (const std::error_code err = vexscan::append_row(argv[1], vexscan::kHeaderRow)) {
    std::cerr << argv[1] << ": " << err.message() << '\n';
    return 1;
  }
  return 0;
}
