// Ends every process of one program name that the caller's own user runs, as the system tool of
// that name does for a program without raised rights:
//   taskkill /im NAME /f
// A trailing ".exe" is ignored on both sides. Exit 0 when one was ended, 128 when none was
// found, 1 on a usage error.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kEnded = 0;
constexpr int kUsage = 1;
constexpr int kNotFound = 128;
constexpr const char* kUsageText = "ERROR: Invalid syntax. Usage: taskkill /im NAME /f\n";
constexpr size_t kCommLength = 15;    // the kernel keeps this much of a program's name
constexpr char kUidField[] = "Uid:";  // real, effective, saved and file system user ids

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string without_exe(const std::string& name) {
  if (name.size() > 4 && lower(name.substr(name.size() - 4)) == ".exe") {
    return name.substr(0, name.size() - 4);
  }
  return name;
}

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names a process goes by: its program file, its first argument and its kernel name.
bool is_named(const std::string& pid, const std::string& target) {
  const std::string dir = "/proc/" + pid;
  std::string comm = read_all(dir + "/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  // The kernel name is cut short; it alone decides only for names that fit in it.
  if (target.size() <= kCommLength && without_exe(comm) == target) return true;

  char link[4096];
  const ssize_t length = readlink((dir + "/exe").c_str(), link, sizeof link - 1);
  if (length > 0) {
    std::string exe(link, static_cast<size_t>(length));
    const std::string deleted = " (deleted)";
    if (exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
    if (without_exe(base_name(exe)) == target) return true;
  }
  const std::string cmdline = read_all(dir + "/cmdline");
  const std::string first = cmdline.substr(0, cmdline.find('\0'));
  return !first.empty() && without_exe(base_name(first)) == target;
}

// Whether the process's real user is `uid`: the user who started it, whatever rights it took on.
bool is_run_by(const std::string& pid, uid_t uid) {
  std::istringstream status(read_all("/proc/" + pid + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(kUidField, 0) == 0) {
      std::istringstream ids(line.substr(sizeof kUidField - 1));
      uid_t real = 0;
      return static_cast<bool>(ids >> real) && real == uid;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || lower(argv[1]) != "/im" || lower(argv[3]) != "/f" || argv[2][0] == '\0') {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  const std::string name = argv[2];
  const std::string target = without_exe(name);
  const std::string self = std::to_string(getpid());
  const uid_t caller = getuid();

  std::vector<pid_t> ended;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {
    std::perror("taskkill: /proc");
    return kUsage;
  }
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (pid == self || !is_run_by(pid, caller) || !is_named(pid, target)) continue;
    const pid_t id = static_cast<pid_t>(std::stol(pid));
    if (kill(id, SIGKILL) == 0) ended.push_back(id);
  }
  closedir(proc);

  if (ended.empty()) {
    std::fprintf(stderr, "ERROR: The process \"%s\" not found.\n", name.c_str());
    return kNotFound;
  }
  for (pid_t id : ended) {
    std::printf("SUCCESS: The process \"%s\" with PID %d has been terminated.\n", name.c_str(),
                static_cast<int>(id));
  }
  return kEnded;
}
