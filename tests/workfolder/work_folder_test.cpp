/*
 * Tests how a private work folder and a log folder are found, checked and made. work_folder_places
 * turns a Places record into candidate folders in order, and choose_work_folder takes the first
 * one its checker passes while keeping the refusals before it. private_runtime_folder,
 * user_temp_folder and home_cache_folder supply those inputs from the environment and the user
 * database. work_folder_refused only checks, while prepare_work_folder and prepare_log_folder
 * check every folder on the way before making what is missing. Folders are handed to another user
 * with chown, so the tests need the privilege to give folders away.
 */
#include "work_folder.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "temp_dir.hpp"

namespace workfolder {
namespace {

namespace fs = std::filesystem;
using tallivex_test::TempDir;

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr gid_t kSharedGroup = 100;  // users: nobody's own group

// This user's primary group, which has no other member on the test machines: its own group.
gid_t own_group() {
  // getpwuid returns null when the user has no database entry, and then the effective group stands
  // in.
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_gid : ::getegid();
}

// Sets or unsets environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
 public:
  // Each old value is read before the new one is set, so the destructor can put it back, unsetting
  // any variable that was unset; a nullopt in values unsets the variable for the test.
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
      set(name, value);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) set(name, value);
  }

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// lstat looks at a link itself rather than its target, and masking with 07777 drops the file type
// bits, so a directory with mode 040700 gives 0700.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Parents added by create_directories keep the default mode, and only path itself gets the owner,
// group and mode; an ASSERT failure here ends only this helper, not the calling test.
void make_folder(const fs::path& path, mode_t mode, uid_t owner = ::geteuid(),
                 gid_t group = own_group()) {
  fs::create_directories(path);
  ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A value is taken only when it is set, absolute, an existing directory owned by this user, and
// writable by no one but the owner and the owner's own group; being readable by others does not
// matter.
TEST(WorkFolderPlaces, RuntimeFolderOnlyWhenItIsPrivateToTheUser) {
  const uid_t me = ::geteuid();
  struct Case {
    const char* name;
    std::function<std::optional<std::string>(const TempDir&)> runtime;  // XDG_RUNTIME_DIR
    bool taken;
  };
  // A folder "run" with this mode and owner, named by its full path.
  const auto run_folder = [](mode_t mode, uid_t owner, gid_t group = own_group()) {
    // The returned lambda makes the folder only when it is called, inside the TempDir of its own
    // case.
    return [=](const TempDir& d) -> std::optional<std::string> {
      make_folder(d / "run", mode, owner, group);
      return (d / "run").string();
    };
  };
  const Case cases[] = {
      {"unset", [](const TempDir&) { return std::nullopt; }, false},
      {"empty", [](const TempDir&) { return std::string(); }, false},
      {"private folder", run_folder(0700, me), true},
      {"readable by others", run_folder(0755, me), true},
      {"missing", [](const TempDir& d) { return (d / "gone").string(); }, false},
      {"relative",
       [&](const TempDir& d) {
         // The folder really exists, so the refusal comes from the relative path alone, not from
         // absence.
         run_folder(0700, me)(d);
         return std::string("run");
       },
       false},
      {"owned by another user", run_folder(0700, kOtherUser), false},
      {"writable by others", run_folder(0777, me), false},
      {"writable by another group", run_folder(0770, me, kSharedGroup), false},
      {"writable by the owner's own group", run_folder(0770, me), true},
      {"a file",
       [](const TempDir& d) {
         tallivex_test::write_file(d / "run", "");
         return (d / "run").string();
       },
       false},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh TempDir, so no case sees another's folder.
    const TempDir dir;
    const std::optional<std::string> runtime = c.runtime(dir);
    const std::optional<fs::path> taken = private_runtime_folder(runtime, me);
    // A taken folder comes back as the very path it was given.
    EXPECT_EQ(taken, c.taken ? std::optional<fs::path>(*runtime) : std::nullopt) << c.name;
  }
}

// The places in their order: the runtime folder's, the temporary folder's, the home's cache
// folder's; the first that passes is the work folder, the refusals before it are kept.
TEST(ChooseWorkFolder, TheFirstPlaceThatPassesInOrder) {
  const std::string runtime = "/run/user/1000/vexscan/";
  const std::string temp = "/tmp/vexscan-1000/";
  const std::string cache = "/home/u/.cache/vexscan/";
  struct Case {
    const char* name;
    Places places;
    std::map<std::string, std::string> checked;  // a place's refusal ("" passes it over)
    std::optional<std::string> chosen;
    std::vector<std::string> refusals;
  };
  const Places all{"/run/user/1000", "/tmp", "/home/u/.cache", 1000};
  const Places no_runtime{std::nullopt, "/tmp", "/home/u/.cache", 1000};
  // An empty home cache folder offers no cache place, so the last case ends with no folder once
  // the temporary one is refused.
  const Places no_home{std::nullopt, "/tmp", "", 1000};
  const Case cases[] = {
      {"the runtime folder first", all, {}, runtime, {}},
      {"the temporary folder without one", no_runtime, {}, temp, {}},
      {"the temporary folder when the runtime folder's is refused",
       all,
       {{runtime, "r"}},
       temp,
       {"r"}},
      {"the home's cache folder when another user took the temporary one",
       no_runtime,
       {{temp, "taken"}},
       cache,
       {"taken"}},
      {"the home's cache folder when both before are refused",
       all,
       {{runtime, "r"}, {temp, "t"}},
       cache,
       {"r", "t"}},
      {"a place passed over without a refusal", no_runtime, {{temp, ""}}, cache, {}},
      {"none when all are refused",
       no_runtime,
       {{temp, "t"}, {cache, "c"}},
       std::nullopt,
       {"t", "c"}},
      {"none without a home when the temporary one is refused",
       no_home,
       {{temp, "t"}},
       std::nullopt,
       {"t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkFolderChoice choice =
        choose_work_folder(work_folder_places(c.places), [&](const std::string& place) {
          const auto found = c.checked.find(place);
          return found == c.checked.end() ? std::nullopt : std::optional(found->second);
        });
    EXPECT_EQ(choice.folder, c.chosen);
    EXPECT_EQ(choice.refusals, c.refusals);
  }
}

TEST(HomeCacheFolder, IsTheCacheFolderInTheHomeTheUserDatabaseNames) {
  // HOME and XDG_CACHE_HOME point elsewhere to show they are ignored: the folder is the password
  // entry's home plus "/.cache", and a uid with no entry gives "".
  const ScopedEnv env({{"HOME", "/elsewhere"}, {"XDG_CACHE_HOME", "/elsewhere/cache"}});
  EXPECT_EQ(home_cache_folder(::geteuid()),
            std::string(::getpwuid(::geteuid())->pw_dir) + "/.cache");
  EXPECT_EQ(home_cache_folder(4000000000u), "");  // no such user
}

TEST(WorkFolderPlaces, TheTemporaryFolderIsAlwaysAbsolute) {
  const TempDir dir;
  const fs::path previous = fs::current_path();
  // The test moves into the TempDir so a relative TMPDIR resolves to a known absolute path, and it
  // moves back at the end.
  fs::current_path(dir.path());
  struct Case {
    std::optional<std::string> tmpdir, tmp;
    fs::path expected;
  };
  // TMPDIR wins when it is set and non-empty, an empty one falls through to TMP, and with neither
  // set the result is "/tmp".
  const Case cases[] = {
      {"/var/tmp", std::nullopt, "/var/tmp"},
      {"rel/tmp", std::nullopt, dir / "rel/tmp"},
      {"", "/srv/tmp", "/srv/tmp"},
      {std::nullopt, std::nullopt, "/tmp"},
  };
  for (const Case& c : cases) {
    // TEMP and TEMPDIR are unset so they cannot supply the folder, and XDG_RUNTIME_DIR is unset so
    // the first place of current_places is the temporary folder's; each iteration restores the
    // environment when env goes out of scope.
    const ScopedEnv env({{"TMPDIR", c.tmpdir},
                         {"TMP", c.tmp},
                         {"TEMP", std::nullopt},
                         {"TEMPDIR", std::nullopt},
                         {"XDG_RUNTIME_DIR", std::nullopt}});
    EXPECT_EQ(user_temp_folder(), c.expected) << c.tmpdir.value_or("(unset)");
    EXPECT_EQ(work_folder_places(current_places()).front(),
              (c.expected / ("vexscan-" + std::to_string(::geteuid()))).string() + "/");
  }
  fs::current_path(previous);
}

// What vexdesk takes for reading, making nothing: a place that is not there is passed over
// without a refusal, one that stands there is checked as vexscan checks it.
TEST(WorkFolderRefused, ChecksWhatStandsThereAndMakesNothing) {
  // The result is nullopt to take the folder, "" when nothing stands at the place, and otherwise a
  // reason that the loop prefixes as the function does; a link is refused even when it leads to
  // the user's own private folder.
  struct Case {
    const char* name;
    std::function<void(const fs::path& m)> lay;  // lays out m/tmp/vexscan-0 and around it
    std::function<std::optional<std::string>(const fs::path& m)> why;  // "": passed over
  };
  const auto passed_over = [](const fs::path&) { return std::optional<std::string>(""); };
  const Case cases[] = {
      {"not there", [](const fs::path& m) { make_folder(m / "tmp", 01777); }, passed_over},
      {"no folder above it either", [](const fs::path&) {}, passed_over},
      {"the user's private folder",
       [](const fs::path& m) {
         // 01777 is writable by everyone but sticky, and with the sticky bit the folder is
         // accepted as a parent.
         make_folder(m / "tmp", 01777);
         make_folder(m / "tmp/vexscan-0", 0700);
       },
       [](const fs::path&) { return std::optional<std::string>(); }},
      {"another user's folder",
       [](const fs::path& m) {
         make_folder(m / "tmp", 01777);
         make_folder(m / "tmp/vexscan-0", 0700, kOtherUser);
       },
       [](const fs::path&) { return std::optional<std::string>("owned by another user"); }},
      {"a link to a private folder",
       [](const fs::path& m) {
         make_folder(m / "tmp", 01777);
         make_folder(m / "mine", 0700);
         fs::create_directory_symlink(m / "mine", m / "tmp/vexscan-0");
       },
       [](const fs::path&) { return std::optional<std::string>("not a real folder"); }},
      {"a private folder in an open one",
       [](const fs::path& m) {
         // Without the sticky bit, 0777 lets others replace entries in tmp, so tmp itself is named
         // even though the folder inside is private.
         make_folder(m / "tmp", 0777);
         make_folder(m / "tmp/vexscan-0", 0700);
       },
       [](const fs::path& m) {
         return std::optional((m / "tmp").string() + ": group or others can write it");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    c.lay(dir.path());
    const std::string work = (dir / "tmp/vexscan-0").string() + "/";
    // symlink_status does not follow links, so a link counts as present whatever its target; the
    // same check after the call proves that nothing was made or removed.
    const bool there = fs::exists(fs::symlink_status(dir / "tmp/vexscan-0"));
    std::optional<std::string> why = c.why(dir.path());
    // Only a non-empty reason gets the prefix, while "" and nullopt are compared as they are.
    if (why && !why->empty()) why = "work folder " + work + " refused: " + *why;
    EXPECT_EQ(work_folder_refused(work), why);
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / "tmp/vexscan-0")), there);  // nothing made
  }
}

TEST(PrepareWorkFolder, MakesTheFolderAndItsMissingParentsPrivate) {
  const TempDir dir;
  // tmp is 0755 and owned by this user, so it passes, and each of the three missing folders below
  // it is made 0700.
  make_folder(dir / "tmp", 0755);
  const std::string work = (dir / "tmp/a/b/vexscan-0").string() + "/";
  EXPECT_EQ(prepare_work_folder(work), std::nullopt);
  for (const char* made : {"tmp/a", "tmp/a/b", "tmp/a/b/vexscan-0"}) {
    EXPECT_TRUE(fs::is_directory(dir / made)) << made;
    EXPECT_EQ(mode_of(dir / made), 0700u) << made;
  }
  EXPECT_EQ(mode_of(dir / "tmp"), 0755u);  // what stood there stays as it was
  // A second start finds its own folder and takes it.
  EXPECT_EQ(prepare_work_folder(work), std::nullopt);
}

// Each case puts one thing at the work folder's place; a link is refused even when it leads to a
// private folder, and a plain file gets the same reason as the link.
TEST(PrepareWorkFolder, RefusesWhatIsNotSafelyOurs) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> lay;  // puts something at the work folder's place
    const char* why;
  };
  const Case cases[] = {
      {"owned by another user", [](const fs::path& p) { make_folder(p, 0700, kOtherUser); },
       "owned by another user"},
      {"writable by others", [](const fs::path& p) { make_folder(p, 0777); },
       "group or others can write it"},
      {"writable by another group",
       [](const fs::path& p) { make_folder(p, 0770, ::geteuid(), kSharedGroup); },
       "group or others can write it"},
      {"a link to a private folder",
       [](const fs::path& p) {
         make_folder(p.parent_path() / "elsewhere", 0700);
         fs::create_directory_symlink(p.parent_path() / "elsewhere", p);
       },
       "not a real folder"},
      {"a file", [](const fs::path& p) { tallivex_test::write_file(p, ""); }, "not a real folder"},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    const fs::path place = dir / "vexscan-0";
    c.lay(place);
    const std::string work = place.string() + "/";
    const std::optional<std::string> failure = prepare_work_folder(work);
    ASSERT_TRUE(failure.has_value()) << c.name;
    EXPECT_EQ(*failure, "work folder " + work + " refused: " + c.why) << c.name;
  }
}

// A folder that only its owner's own group may write besides the owner (a system that gives each
// user a group of their own, under umask 002) is as private as one that only the owner may.
TEST(PrepareWorkFolder, TakesFoldersThatOnlyTheOwnersOwnGroupMayWrite) {
  const struct {
    const char* name;
    const char* folder;  // made writable by the group, from the temporary folder down
    mode_t mode;
  } cases[] = {
      {"the temporary folder", "tmp", 0775},
      {"the work folder itself", "tmp/vexscan-0", 0770},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    make_folder(dir / "tmp", 0700);
    // make_folder on an existing path resets its mode, so in the first case tmp goes from 0700 to
    // 0775 before the work folder is prepared.
    make_folder(dir / c.folder, c.mode);
    EXPECT_EQ(prepare_work_folder((dir / "tmp/vexscan-0").string() + "/"), std::nullopt);
    EXPECT_TRUE(fs::is_directory(dir / "tmp/vexscan-0"));
  }
}

// A start refused for a folder above the work folder leaves nothing behind: the check comes
// before any folder is made.
TEST(PrepareWorkFolder, ARefusedStartMakesNoFolder) {
  // Each case spoils tmp, two levels above the work folder; another user's tmp is refused even at
  // 0755, where only that user can write.
  const struct {
    const char* name;
    mode_t mode;
    uid_t owner;
    gid_t group;
    const char* why;
  } cases[] = {
      {"another user's folder", 0755, kOtherUser, own_group(), "owned by another user"},
      {"writable by everyone", 0777, ::geteuid(), own_group(), "group or others can write it"},
      {"writable by another group", 0775, ::geteuid(), kSharedGroup,
       "group or others can write it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    make_folder(dir / "tmp", c.mode, c.owner, c.group);
    const std::string work = (dir / "tmp/a/vexscan-0").string() + "/";
    EXPECT_EQ(prepare_work_folder(work),
              "work folder " + work + " refused: " + (dir / "tmp").string() + ": " + c.why);
    // tmp/a must not exist, so the whole path was checked before any folder was made.
    EXPECT_FALSE(fs::exists(dir / "tmp/a"));
  }
}

TEST(PrepareWorkFolder, ATemporaryFolderThatCannotHoldItNamesThePath) {
  const TempDir dir;
  tallivex_test::write_file(dir / "tmp", "a file, not a folder");
  const std::string work = (dir / "tmp/vexscan-0").string() + "/";
  // Here the temporary place is a file, so making the folder fails and the message ends with the
  // system error text for ENOTDIR.
  EXPECT_EQ(prepare_work_folder(work), "cannot create work folder " + work + ": Not a directory");
}

// The log folder is made, and taken, where no other user could swap it or a folder or link on
// the way: unlike the work folder it may be readable by others, and root's shared folders with
// the sticky bit are taken. A refused one makes nothing, also not through another user's link.
TEST(PrepareLogFolder, TakesOrMakesTheFolderOnlyWhereNoOtherUserCouldSwapIt) {
  // A taken folder gives nullopt and must exist afterwards; a refusal names the place at fault,
  // which is the link itself at base/out when another user owns the link, and the target "theirs"
  // when a link of ours leads to another user's folder.
  struct Case {
    const char* name;
    std::function<void(const fs::path& base)> lay;  // lays out "base/out" and around it
    const char* why;  // nullptr: taken; else "<place below the test's folder>: <why>"
    const char* at;
  };
  const Case cases[] = {
      {"made in a shared folder with the sticky bit",
       [](const fs::path& b) { make_folder(b, 01777); }, nullptr, nullptr},
      {"made in a folder that the owner's own group may write",
       [](const fs::path& b) { make_folder(b, 0775); }, nullptr, nullptr},
      {"a folder of ours readable by others",
       [](const fs::path& b) { make_folder(b / "out", 0755); }, nullptr, nullptr},
      {"a link of ours to a folder of ours",
       [](const fs::path& b) {
         // Unlike the work folder, a log folder reached through our own link to our own folder is
         // taken.
         make_folder(b.parent_path() / "elsewhere", 0755);
         fs::create_directory_symlink(b.parent_path() / "elsewhere", b / "out");
       },
       nullptr, nullptr},
      {"a base folder that others may write without the sticky bit",
       [](const fs::path& b) { make_folder(b, 0777); }, "group or others can write it", "base"},
      {"a base folder that another group may write",
       [](const fs::path& b) { make_folder(b, 0775, ::geteuid(), kSharedGroup); },
       "group or others can write it", "base"},
      {"a log folder that others may write without the sticky bit",
       [](const fs::path& b) { make_folder(b / "out", 0777); }, "group or others can write it",
       "base/out"},
      {"another user's log folder",
       [](const fs::path& b) { make_folder(b / "out", 0755, kOtherUser); }, "owned by another user",
       "base/out"},
      {"another user's link to their folder",
       [](const fs::path& b) {
         make_folder(b, 01777);
         make_folder(b.parent_path() / "theirs", 0755, kOtherUser);
         fs::create_directory_symlink(b.parent_path() / "theirs", b / "out");
         // lchown changes the owner of the link itself rather than its target, which makes the
         // link another user's.
         ASSERT_EQ(::lchown((b / "out").c_str(), kOtherUser, kOtherUser), 0);
       },
       "owned by another user", "base/out"},
      {"another user's link to nothing",
       [](const fs::path& b) {
         make_folder(b, 01777);
         // theirs is 0777 and the link leads to theirs/made, which does not exist, so following
         // the link could create a folder there; the check after the call requires theirs to stay
         // empty.
         make_folder(b.parent_path() / "theirs", 0777, kOtherUser);
         fs::create_directory_symlink(b.parent_path() / "theirs/made", b / "out");
         ASSERT_EQ(::lchown((b / "out").c_str(), kOtherUser, kOtherUser), 0);
       },
       "owned by another user", "base/out"},
      {"a link of ours to another user's folder",
       [](const fs::path& b) {
         make_folder(b.parent_path() / "theirs", 0755, kOtherUser);
         fs::create_directory_symlink(b.parent_path() / "theirs", b / "out");
       },
       "owned by another user", "theirs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    // base starts at 0755 in every case, and a layout that calls make_folder on it replaces that
    // mode.
    make_folder(dir / "base", 0755);
    c.lay(dir / "base");
    const fs::path folder = dir / "base/out";
    const std::optional<std::string> failure = prepare_log_folder(folder);
    if (c.why == nullptr) {
      EXPECT_EQ(failure, std::nullopt);
      EXPECT_TRUE(fs::is_directory(folder));
      continue;
    }
    EXPECT_EQ(failure, "log folder " + folder.string() + " refused: " + (dir / c.at).string() +
                           ": " + c.why);
    // Nothing was made: no folder where there was none, none through a link.
    if (fs::exists(dir / "theirs")) {
      EXPECT_TRUE(fs::is_empty(dir / "theirs"));
    }
    // When no entry stands at out, base must stay empty, so a refused call made no folder.
    if (!fs::exists(fs::symlink_status(folder))) {
      EXPECT_TRUE(fs::is_empty(dir / "base"));
    }
  }
}

// The work folder path already ends in a slash, so the file name is appended to it directly.
TEST(EventTextPath, IsTheEventFileInTheWorkFolder) {
  EXPECT_EQ(event_text_path("/run/user/1000/vexscan/"),
            "/run/user/1000/vexscan/scr_ikusei_event.txt");
}

}  // namespace
}  // namespace workfolder
