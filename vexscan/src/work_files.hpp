// Writing the files of the work folder: each is opened without following a link and written only
// when it is a regular file of the user's own with one link, so a link left at one of their
// names can never redirect a write to another file.
#pragma once

#include <string>

#include "capture.hpp"
#include "own_file.hpp"
#include "png_file.hpp"

namespace vexscan {

// Opens path for writing, created or emptied, through common::open_own_file: a link at path is
// refused (ELOOP), not followed, and a file that is not the user's own alone is left as it is.
common::OwnFile open_work_file(const std::string& path);

// Writes image at path as a stored PNG (no row filters, no deflate: read back at once),
// replacing the file through open_work_file. The error describes what failed.
capture::Result<bool> write_work_png(const std::string& path, const capture::PngImage& image);

}  // namespace vexscan
