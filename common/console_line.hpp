// Console lines: each flushed as soon as it is written, since the reader is often another
// program at the end of a pipe.
#pragma once

#include <ostream>
#include <string>

namespace common {

// Writes line and a line feed to out, then flushes it.
void print_line(std::ostream& out, const std::string& line);

// print_line on standard output.
void print_line(const std::string& line);

}  // namespace common
