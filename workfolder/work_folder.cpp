#include "work_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace workfolder {
namespace {

constexpr const char* kTempVariables[] = {"TMPDIR", "TMP", "TEMP", "TEMPDIR"};
constexpr char kDefaultTempFolder[] = "/tmp";
constexpr char kRuntimeVariable[] = "XDG_RUNTIME_DIR";
constexpr char kRuntimeWorkFolder[] = "vexscan";
constexpr char kTempWorkFolderPrefix[] = "vexscan-";
constexpr mode_t kPrivateMode = 0700;
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

std::string with_slash(const std::filesystem::path& folder) { return folder.string() + "/"; }

// mkdir that takes an existing entry as done; the caller checks what stands there.
bool make_folder(const std::filesystem::path& folder) {
  return ::mkdir(folder.c_str(), kPrivateMode) == 0 || errno == EEXIST;
}

}  // namespace

std::filesystem::path user_temp_folder() {
  std::filesystem::path folder = kDefaultTempFolder;
  for (const char* name : kTempVariables) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      folder = value;
      break;
    }
  }
  // The Japanese reader opens files by full path only; a relative TMPDIR must not reach it.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  return ec ? folder : absolute;
}

std::optional<std::string> not_private_because(const std::filesystem::path& folder, uid_t uid,
                                               bool follow_link) {
  struct stat st {};
  const int rc = follow_link ? ::stat(folder.c_str(), &st) : ::lstat(folder.c_str(), &st);
  if (rc != 0) return std::string(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return std::string("not a real folder");
  if (st.st_uid != uid) return std::string("owned by another user");
  if ((st.st_mode & kWritableByOthers) != 0) return std::string("group or others can write it");
  return std::nullopt;
}

std::string work_folder_path(const Places& places) {
  if (places.runtime_folder) {
    const std::filesystem::path runtime = *places.runtime_folder;
    if (runtime.is_absolute() && !not_private_because(runtime, places.uid, true)) {
      return with_slash(runtime / kRuntimeWorkFolder);
    }
  }
  return with_slash(places.temp_folder / (kTempWorkFolderPrefix + std::to_string(places.uid)));
}

std::string work_folder_path() {
  Places places;
  if (const char* runtime = std::getenv(kRuntimeVariable); runtime != nullptr && *runtime != '\0') {
    places.runtime_folder = runtime;
  }
  places.temp_folder = user_temp_folder();
  places.uid = ::geteuid();
  return work_folder_path(places);
}

std::optional<std::string> prepare_work_folder(const std::string& work_folder) {
  const std::filesystem::path folder = std::filesystem::path(work_folder).parent_path();
  std::filesystem::path made;
  for (const std::filesystem::path& part : folder) {
    made /= part;
    if (!make_folder(made)) {
      return "cannot create work folder " + work_folder + ": " + std::strerror(errno);
    }
  }
  if (const auto why = not_private_because(folder, ::geteuid(), false)) {
    return "work folder " + work_folder + " refused: " + *why;
  }
  return std::nullopt;
}

std::string event_text_path(const std::string& work_folder) { return work_folder + kEventTextFile; }

}  // namespace workfolder
