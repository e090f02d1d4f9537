#include "work_folder.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <vector>

#include "own_file.hpp"
#include "user_database.hpp"

namespace workfolder {
namespace {

constexpr const char* kTempVariables[] = {"TMPDIR", "TMP", "TEMP", "TEMPDIR"};
constexpr char kDefaultTempFolder[] = "/tmp";
constexpr char kRuntimeVariable[] = "XDG_RUNTIME_DIR";
constexpr char kScannerFolder[] = "vexscan";  // in the runtime and the cache folder
constexpr char kTempWorkFolderPrefix[] = "vexscan-";
constexpr char kCacheInHome[] = "/.cache";
constexpr char kWorkFolderNamed[] = "work folder ";
constexpr char kRefused[] = " refused: ";
constexpr mode_t kPrivateMode = 0700;
constexpr mode_t kSharedMode = 0777;  // as the umask leaves it
constexpr char kLogFolderNamed[] = "log folder ";
constexpr uid_t kRoot = 0;
constexpr char kOwnedByAnother[] = "owned by another user";
constexpr char kWritableText[] = "group or others can write it";
constexpr int kMaxLinks = 40;  // the kernel's own limit before ELOOP

std::string with_slash(const std::filesystem::path& folder) { return folder.string() + "/"; }

// mkdir that takes an existing entry as done; the caller checks what stands there.
bool make_folder(const std::filesystem::path& folder, mode_t mode) {
  return ::mkdir(folder.c_str(), mode) == 0 || errno == EEXIST;
}

// True when another user has `gid` as their primary group. The user database is walked as a
// whole, which only one thread at a time may do.
bool another_user_has_primary_group(gid_t gid, uid_t owner) {
  static std::mutex walking;
  const std::lock_guard lock(walking);
  std::vector<char> buffer;
  bool found = false;
  ::setpwent();
  for (passwd entry{};
       common::look_up(entry, buffer, [](auto... a) { return ::getpwent_r(a...); });) {
    if (entry.pw_gid == gid && entry.pw_uid != owner) {
      found = true;
      break;
    }
  }
  ::endpwent();
  return found;
}

// True when `gid` is the owner's own group, as systems that give each user a group of their own
// make it: the owner's primary group, with no other user in it. Writing by that group is
// writing by the owner.
bool is_owners_own_group(gid_t gid, uid_t owner) {
  std::vector<char> user_buffer;
  passwd user{};
  if (common::user_entry(owner, user, user_buffer) == nullptr || user.pw_gid != gid) {
    return false;
  }
  std::vector<char> group_buffer;
  group entry{};
  if (common::look_up(entry, group_buffer, [gid](auto... a) { return ::getgrgid_r(gid, a...); }) ==
      nullptr) {
    return false;
  }
  for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (std::strcmp(*member, user.pw_name) != 0) return false;
  }
  return !another_user_has_primary_group(gid, owner);
}

// True when a user other than the owner may write what `st` describes.
bool writable_by_others(const struct stat& st) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  return (st.st_mode & S_IWGRP) != 0 && !is_owners_own_group(st.st_gid, st.st_uid);
}

// Why another user could rename or replace the entries of what `st` describes, or the entry
// itself: they own it, or may write a folder whose sticky bit does not keep them off ours.
std::optional<Swappable> swappable_because(const struct stat& st, uid_t uid) {
  if (st.st_uid != uid && st.st_uid != kRoot) return Swappable::kOwnedByAnother;
  if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) == 0 && writable_by_others(st)) {
    return Swappable::kWritableByOthers;
  }
  return std::nullopt;
}

// `at` could not be read: the system's error is in errno, or is `error` when given.
SwappablePlace unreadable(const std::filesystem::path& at, int error = errno) {
  return {at, Swappable::kUnreadable, error};
}

// Makes `folder` and its missing parents with `mode`, checking the way before the first one is
// made, and takes it when `refused` finds nothing against it then.
std::optional<std::string> prepare_folder(
    const std::filesystem::path& folder, const std::string& named, mode_t mode,
    const std::function<std::optional<std::string>(const std::filesystem::path&)>& refused) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  const std::filesystem::path& whole = ec ? folder : absolute;
  std::filesystem::path made;
  bool checked = false;
  for (const std::filesystem::path& part : whole) {
    made /= part;
    struct stat st {};
    if (::lstat(made.c_str(), &st) == 0 || errno != ENOENT) {
      if (!make_folder(made, mode)) return "cannot create " + named + ": " + std::strerror(errno);
      continue;
    }
    // Nothing is made below a folder that is refused: a refused start leaves no trace there.
    if (!checked) {
      if (const auto place = swappable_on_the_way(made.parent_path(), ::geteuid())) {
        return named + kRefused + describe(*place);
      }
      checked = true;
    }
    if (!make_folder(made, mode)) return "cannot create " + named + ": " + std::strerror(errno);
  }
  if (const auto why = refused(whole)) return named + kRefused + *why;
  return std::nullopt;
}

// Why the folder `whole`, which stands there, is not safely this user's own.
std::optional<std::string> private_folder_refused(const std::filesystem::path& whole) {
  if (auto why = not_private_because(whole, ::geteuid(), false)) return why;
  // Whoever may rename a folder above ours can put their own in its place after this check.
  const auto place = swappable_on_the_way(whole.parent_path(), ::geteuid());
  return place ? std::optional(describe(*place)) : std::nullopt;
}

}  // namespace

std::string describe(const SwappablePlace& place) {
  const std::string at = place.at.string() + ": ";
  switch (place.why) {
    case Swappable::kOwnedByAnother:
      return at + kOwnedByAnother;
    case Swappable::kWritableByOthers:
      return at + kWritableText;
    case Swappable::kUnreadable:
      break;
  }
  return at + std::strerror(place.error);
}

std::optional<SwappablePlace> swappable_on_the_way(const std::filesystem::path& folder, uid_t uid) {
  std::vector<std::filesystem::path> pending;  // names still to walk, the next one last
  const auto walk_later = [&](const std::filesystem::path& names) {
    const std::vector<std::filesystem::path> parts(names.begin(), names.end());
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  std::filesystem::path at = "/";
  struct stat st {};
  if (::lstat(at.c_str(), &st) != 0) return unreadable(at);
  if (const auto why = swappable_because(st, uid)) return SwappablePlace{at, *why};
  walk_later(folder.relative_path());
  int links = 0;
  while (!pending.empty()) {
    const std::filesystem::path name = pending.back();
    pending.pop_back();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      at = at.parent_path();  // `at` holds no link, so this is the folder the kernel goes to
      continue;
    }
    const std::filesystem::path next = at / name;
    if (::lstat(next.c_str(), &st) != 0) return unreadable(next);
    if (const auto why = swappable_because(st, uid)) return SwappablePlace{next, *why};
    if (!S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    if (++links > kMaxLinks) return unreadable(next, ELOOP);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(next.c_str(), target, sizeof target);
    if (length < 0) return unreadable(next);
    if (static_cast<size_t>(length) == sizeof target) return unreadable(next, ENAMETOOLONG);
    const std::filesystem::path leads_to(std::string(target, static_cast<size_t>(length)));
    if (leads_to.is_absolute()) at = "/";
    walk_later(leads_to.relative_path());
  }
  return std::nullopt;
}

std::error_code folder_refused(const std::filesystem::path& folder) {
  std::error_code err;
  const std::filesystem::path absolute =
      std::filesystem::absolute(folder.empty() ? "." : folder, err);
  if (err) return err;
  const std::optional<SwappablePlace> place = swappable_on_the_way(absolute, ::geteuid());
  if (!place) return {};
  switch (place->why) {
    case Swappable::kOwnedByAnother:
      return common::OwnFileError::kForeignFolder;
    case Swappable::kWritableByOthers:
      return common::OwnFileError::kOpenFolder;
    case Swappable::kUnreadable:
      break;
  }
  return {place->error, std::system_category()};
}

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
  if (st.st_uid != uid) return std::string(kOwnedByAnother);
  if (writable_by_others(st)) return std::string(kWritableText);
  return std::nullopt;
}

std::optional<std::filesystem::path> private_runtime_folder(
    const std::optional<std::string>& runtime, uid_t uid) {
  if (!runtime || runtime->empty()) return std::nullopt;
  const std::filesystem::path folder = *runtime;
  if (!folder.is_absolute() || not_private_because(folder, uid, true)) return std::nullopt;
  return folder;
}

std::string home_cache_folder(uid_t uid) {
  std::vector<char> buffer;
  passwd entry{};
  if (common::user_entry(uid, entry, buffer) == nullptr || entry.pw_dir == nullptr ||
      *entry.pw_dir != '/') {
    return {};
  }
  return entry.pw_dir + std::string(kCacheInHome);
}

Places current_places() {
  Places places;
  places.uid = ::geteuid();
  const char* runtime = std::getenv(kRuntimeVariable);
  places.runtime_folder = private_runtime_folder(
      runtime != nullptr ? std::optional<std::string>(runtime) : std::nullopt, places.uid);
  places.temp_folder = user_temp_folder();
  places.cache_folder = home_cache_folder(places.uid);
  return places;
}

std::vector<std::string> work_folder_places(const Places& places) {
  std::vector<std::string> found;
  if (places.runtime_folder) {
    found.push_back(with_slash(*places.runtime_folder / kScannerFolder));
  }
  found.push_back(
      with_slash(places.temp_folder / (kTempWorkFolderPrefix + std::to_string(places.uid))));
  if (!places.cache_folder.empty()) {
    found.push_back(with_slash(places.cache_folder / kScannerFolder));
  }
  return found;
}

WorkFolderChoice choose_work_folder(const std::vector<std::string>& places,
                                    const PlaceCheck& check) {
  WorkFolderChoice choice;
  for (const std::string& place : places) {
    const std::optional<std::string> why = check(place);
    if (!why) {
      choice.folder = place;
      break;
    }
    if (!why->empty()) choice.refusals.push_back(*why);
  }
  return choice;
}

WorkFolderChoice find_work_folder(FolderUse use) {
  return choose_work_folder(work_folder_places(current_places()),
                            use == FolderUse::kMake ? prepare_work_folder : work_folder_refused);
}

std::optional<std::string> prepare_private_folder(const std::filesystem::path& folder,
                                                  const std::string& named) {
  return prepare_folder(folder, named, kPrivateMode, private_folder_refused);
}

std::optional<std::string> prepare_shared_folder(const std::filesystem::path& folder,
                                                 const std::string& named) {
  return prepare_folder(folder, named, kSharedMode, [](const std::filesystem::path& whole) {
    const auto place = swappable_on_the_way(whole, ::geteuid());
    return place ? std::optional(describe(*place)) : std::nullopt;
  });
}

std::optional<std::string> prepare_log_folder(const std::filesystem::path& folder) {
  return prepare_shared_folder(folder, kLogFolderNamed + folder.string());
}

std::optional<std::string> prepare_work_folder(const std::string& work_folder) {
  return prepare_private_folder(std::filesystem::path(work_folder).parent_path(),
                                kWorkFolderNamed + work_folder);
}

std::optional<std::string> work_folder_refused(const std::string& work_folder) {
  const std::filesystem::path folder = std::filesystem::path(work_folder).parent_path();
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) return std::string();
  if (const auto why = private_folder_refused(folder)) {
    return kWorkFolderNamed + work_folder + kRefused + *why;
  }
  return std::nullopt;
}

std::string event_text_path(const std::string& work_folder) { return work_folder + kEventTextFile; }

}  // namespace workfolder
