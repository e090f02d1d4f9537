// Whole reads and writes on an open descriptor; an interrupted call is simply tried again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace common {

// Appends everything up to the end of the file to `out`, or only its first `most` bytes. Empty on
// success, else the error of the read that failed (what was read before it stays in `out`).
std::error_code read_to_end(int fd, std::string& out, size_t most = SIZE_MAX);

// Repeats write() until every byte is out. Empty on success, else the error of the write.
std::error_code write_all(int fd, const void* data, size_t size);

}  // namespace common
