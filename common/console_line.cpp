/*
 * Both overloads end in one function, so every line is flushed alike.
 */
#include "console_line.hpp"

#include <iostream>

namespace common {

void print_line(std::ostream& out, const std::string& line) { out << line << '\n' << std::flush; }

void print_line(const std::string& line) { print_line(std::cout, line); }

}  // namespace common
