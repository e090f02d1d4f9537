// The programs the page starts: each started by its bytes with the standard handles only, each
// line of its output and its end reported to the one who started it.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

class QObject;
class QProcess;

namespace host {

// Hears one event of a child: kind "stdout" and "stderr" (one line), "close" (JSON
// {code, signal}).
using ChildEventSink = std::function<void(double pid, const char* kind, const QString& data)>;

// The children started for the page; every one still running is ended when dropped.
class ChildProcesses {
 public:
  // `owner` parents the children and hears them on its thread.
  explicit ChildProcesses(QObject* owner) : owner_(owner) {}
  ~ChildProcesses() { kill_all(); }
  ChildProcesses(const ChildProcesses&) = delete;
  ChildProcesses& operator=(const ChildProcesses&) = delete;

  // Starts `program` with `args`: its process id, or the text of why it did not start.
  std::variant<double, std::string> spawn(const std::filesystem::path& program,
                                          const std::vector<std::string>& args,
                                          ChildEventSink sink);
  // Ends every child still running.
  void kill_all();

 private:
  QObject* owner_;
  std::set<QProcess*> children_;
};

}  // namespace host
