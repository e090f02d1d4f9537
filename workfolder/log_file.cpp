/*
 * Opens the status log only after its folder passes folder_refused, then through open_own_file.
 * Refusal codes of the shared own-file category are moved into a category whose messages name the
 * log; system errors pass through unchanged.
 */
#include "log_file.hpp"

#include <filesystem>
#include <system_error>

#include "work_folder.hpp"

namespace workfolder {
namespace {

constexpr char kLogNamed[] = "log";

// The shared refusals, named as the status log's.
class StatusLogCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "status log"; }
  std::string message(int code) const override {
    return common::refusal_text(static_cast<common::OwnFileError>(code), kLogNamed);
  }
};

std::error_code as_log_error(const std::error_code& err) {
  static const StatusLogCategory category;
  // Only own-file refusals are renamed; system errors keep their category and message.
  if (err.category() != common::own_file_category()) return err;
  return {err.value(), category};
}

}  // namespace

common::OwnFile open_status_log(const std::string& path, common::OwnFileUse use) {
  // A bare file name has an empty parent path, which folder_refused checks as the current folder.
  if (std::error_code err = folder_refused(std::filesystem::path(path).parent_path())) {
    common::OwnFile refused;
    refused.error = as_log_error(err);
    return refused;
  }
  common::OwnFile log = common::open_own_file(path, use);
  log.error = as_log_error(log.error);
  return log;
}

}  // namespace workfolder
