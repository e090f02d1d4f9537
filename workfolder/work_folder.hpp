// The screen reader's work folder, private to the user, and the event text file in it. vexscan
// makes the folder at start; vexdesk only reads the event text file there, from the folder the
// same choice finds, so both agree on it. The status logs' folder is checked here by the same
// rule, short of privacy.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace workfolder {

// Name of the event text file inside the work folder.
inline constexpr char kEventTextFile[] = "scr_ikusei_event.txt";

// What the work folder's places are made of.
struct Places {
  std::optional<std::filesystem::path> runtime_folder;  // see private_runtime_folder
  std::filesystem::path temp_folder;                    // the user's temporary folder, absolute
  std::filesystem::path cache_folder;                   // see home_cache_folder; empty: none
  uid_t uid = 0;                                        // the user the folder belongs to
};

// The user's temporary folder: TMPDIR (then TMP, TEMP, TEMPDIR), else /tmp. A relative one is
// taken below the current folder, so the result is always absolute.
std::filesystem::path user_temp_folder();

// Why `folder` is no private folder of `uid` (not a folder, owned by someone else, writable by
// group or others), or nullopt when it is one. A group that is the owner's own (the owner's
// primary group, with no other user in it) does not count as others. A link at `folder` counts
// as no folder unless `follow_link`.
std::optional<std::string> not_private_because(const std::filesystem::path& folder, uid_t uid,
                                               bool follow_link);

// What lets another user put something of theirs in the place of a folder of ours.
enum class Swappable {
  kUnreadable,        // the place could not be read; `error` says why
  kOwnedByAnother,    // a folder or link on the way belongs to neither the user nor root
  kWritableByOthers,  // others may write a folder on the way that has no sticky bit
};

// The first folder or link on the way to a folder that another user could swap, and why.
struct SwappablePlace {
  std::filesystem::path at;
  Swappable why = Swappable::kUnreadable;
  int error = 0;  // the system's error, for kUnreadable
};

// "<at>: <why>", the why as the refusals name it.
std::string describe(const SwappablePlace& place);

// Walks to the absolute `folder` from the root as the kernel does, following links, and names
// the first folder or link on the way, `folder` included, that another user could swap (the
// owner's own group, as below, is no other user), or the first that cannot be read.
std::optional<SwappablePlace> swappable_on_the_way(const std::filesystem::path& folder, uid_t uid);

// Why no file of the user's may be written in `folder` (relative to the current folder when not
// absolute): swappable_on_the_way finds a place another user could swap, as a
// common::OwnFileError (kForeignFolder, kOpenFolder), or one that cannot be read, as the system's
// error. Empty when the folder is safe.
std::error_code folder_refused(const std::filesystem::path& folder);

// `runtime` (XDG_RUNTIME_DIR) when it names an absolute folder private to `uid`, a link to one
// followed; else nullopt.
std::optional<std::filesystem::path> private_runtime_folder(
    const std::optional<std::string>& runtime, uid_t uid);

// <home>/.cache, with the home that the user database names for `uid`, whatever HOME or
// XDG_CACHE_HOME say: the one place that every start of the user finds, however it was started.
// Empty when the user has no entry or no absolute home.
std::string home_cache_folder(uid_t uid);

// The Places of this process's environment and user.
Places current_places();

// Where the work folder may be, in the order tried, each ending with "/":
// runtime_folder + "/vexscan/" (when there is one), temp_folder + "/vexscan-<uid>/", and
// cache_folder + "/vexscan/" (when there is one) for when another user took the temporary one.
std::vector<std::string> work_folder_places(const Places& places);

// Why a place of the work folder is not to be used, or nullopt when it is.
using PlaceCheck = std::function<std::optional<std::string>(const std::string& work_folder)>;

// The chosen work folder, and why each place before it was passed over.
struct WorkFolderChoice {
  std::optional<std::string> folder;  // nullopt: every place was passed over
  std::vector<std::string> refusals;  // one line for each refused place, in order
};

// The first of `places` that `check` lets through, and the refusals of those before it; a check
// that gives the empty text passes a place over without a refusal.
WorkFolderChoice choose_work_folder(const std::vector<std::string>& places,
                                    const PlaceCheck& check);

// How a program uses the work folder.
enum class FolderUse {
  kMake,  // vexscan: the first place that prepare_work_folder takes, made there
  kRead,  // vexdesk: the first place that stands there and passes the same check; makes nothing
};

// The work folder of this process's environment and user: choose_work_folder over its places.
// A reader passes over a place that is not there yet, so it finds the one the writer made.
WorkFolderChoice find_work_folder(FolderUse use);

// Creates `folder` with mode 0700, and any missing parents with it; an existing one is taken
// only when it is a real folder of this user that group and others cannot write. Every folder
// and link on the way to it, links followed, must belong to this user or root, and a folder
// that group or others can write must have the sticky bit (the owner's own group aside, as
// above). Nothing is made when a folder on the way is refused. nullopt on success, else what
// failed: "cannot create <named>: ..." or "<named> refused: ...".
std::optional<std::string> prepare_private_folder(const std::filesystem::path& folder,
                                                  const std::string& named);

// Makes `folder` with the default mode, and any missing parents with it, and takes it, made or
// found, only when no folder or link on the way to it, itself included, could be swapped by
// another user (as prepare_private_folder checks the way); it need not be private. Nothing is
// made when a folder on the way is refused. nullopt on success, else "cannot create <named>: ..."
// or "<named> refused: ...".
std::optional<std::string> prepare_shared_folder(const std::filesystem::path& folder,
                                                 const std::string& named);

// prepare_shared_folder for the status logs' folder, named "log folder <folder>".
std::optional<std::string> prepare_log_folder(const std::filesystem::path& folder);

// prepare_private_folder for work_folder (which ends with "/"), named "work folder <path>".
std::optional<std::string> prepare_work_folder(const std::string& work_folder);

// What prepare_work_folder checks, made nothing: "" (no refusal) when work_folder is not there,
// else nullopt when it would be taken, or "work folder <path> refused: ...".
std::optional<std::string> work_folder_refused(const std::string& work_folder);

// work_folder + kEventTextFile: where vexscan writes the event name and vexdesk reads it.
std::string event_text_path(const std::string& work_folder);

}  // namespace workfolder
