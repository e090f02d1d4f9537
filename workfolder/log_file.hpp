// The status log under the rule vexscan writes it by, shared by vexscan's rows and vexdesk's view
// of the running log: nothing another user could reach is written, nor shown as the run's.
#pragma once

#include <string>

#include "own_file.hpp"

namespace workfolder {

// Opens the status log at `path` for `use` when neither its folder nor the file could be reached
// by another user: folder_refused finds nothing on the way to its folder (checked before the
// open, so nothing is made in a refused folder), and open_own_file takes the file. The error's
// message names a refusal as the log's: "log refused: <why>", "log folder refused: <why>", "not a
// regular file"; other errors are the system's.
common::OwnFile open_status_log(const std::string& path, common::OwnFileUse use);

}  // namespace workfolder
