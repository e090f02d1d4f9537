#include "child_processes.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QProcess>
#include <memory>

#include "command.hpp"

namespace host {

namespace {

// Where the fallback of a kernel without close_range stops looking for open handles.
constexpr rlim_t kMaxHandleScan = 65536;

QString q(const std::string& text) { return QString::fromStdString(text); }

// Runs in the child between fork and exec: every handle but standard input, output and error
// closes on exec, so a child never holds the web engine's sockets, the watcher or the
// debugging port. Marking instead of closing keeps Qt's own start report working.
void keep_standard_handles_only() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  rlimit limit{};
  const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
  for (rlim_t fd = 3; fd < last && fd < kMaxHandleScan; ++fd) {
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
}

// A program and its arguments as exec takes them, made before the fork: the child between
// fork and exec must not allocate.
struct ExecLine {
  std::vector<std::string> words;  // the program's path, then each argument
  std::vector<char*> argv;

  explicit ExecLine(std::vector<std::string> all) : words(std::move(all)) {
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
  }
};

// One line of a child's output per event, without its line end.
void emit_lines(QByteArray& pending, const QByteArray& more, bool flush,
                const std::function<void(const QString&)>& deliver) {
  pending += more;
  qsizetype newline;
  while ((newline = pending.indexOf('\n')) >= 0) {
    QByteArray line = pending.left(newline);
    pending.remove(0, newline + 1);
    if (line.endsWith('\r')) line.chop(1);
    deliver(QString::fromUtf8(line));
  }
  if (flush && !pending.isEmpty()) {
    deliver(QString::fromUtf8(pending));
    pending.clear();
  }
}

}  // namespace

std::variant<double, std::string> ChildProcesses::spawn(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args,
                                                        ChildEventSink sink) {
  QStringList arguments;
  std::vector<std::string> words{program.native()};
  for (const std::string& arg : args) {
    arguments << q(arg);
    words.push_back(arg);
  }
  const auto line = std::make_shared<const ExecLine>(std::move(words));

  auto* child = new QProcess(owner_);
  child->setProgram(q(program.string()));
  child->setArguments(arguments);
  child->setProcessChannelMode(QProcess::SeparateChannels);
  child->setChildProcessModifier([line] {
    keep_standard_handles_only();
    // Started by its bytes: a folder name that is not UTF-8 does not survive Qt's text. Qt's
    // own start, after this, runs only when this one failed, and reports the failure.
    ::execv(line->argv.front(), line->argv.data());
  });
  child->start(QIODevice::ReadWrite);
  if (!child->waitForStarted()) {
    std::string error = child->errorString().toStdString();
    delete child;
    return error;
  }
  child->closeWriteChannel();
  const double pid = static_cast<double>(child->processId());
  children_.insert(child);

  auto out = std::make_shared<QByteArray>();
  auto err = std::make_shared<QByteArray>();
  auto deliver = [sink = std::move(sink), pid](const char* kind) {
    return [sink, pid, kind](const QString& line) { sink(pid, kind, line); };
  };
  QObject::connect(child, &QProcess::readyReadStandardOutput, owner_, [child, out, deliver] {
    emit_lines(*out, child->readAllStandardOutput(), false, deliver("stdout"));
  });
  QObject::connect(child, &QProcess::readyReadStandardError, owner_, [child, err, deliver] {
    emit_lines(*err, child->readAllStandardError(), false, deliver("stderr"));
  });
  QObject::connect(child, &QProcess::finished, owner_,
                   [this, child, out, err, deliver](int code, QProcess::ExitStatus status) {
                     emit_lines(*out, child->readAllStandardOutput(), true, deliver("stdout"));
                     emit_lines(*err, child->readAllStandardError(), true, deliver("stderr"));
                     // A child ended by a signal has no exit code; Qt does not tell which signal.
                     const Json end = status == QProcess::NormalExit
                                          ? Json{{"code", code}, {"signal", nullptr}}
                                          : Json{{"code", nullptr}, {"signal", nullptr}};
                     deliver("close")(q(end.dump()));
                     children_.erase(child);
                     child->deleteLater();
                   });
  return pid;
}

void ChildProcesses::kill_all() {
  for (QProcess* child : children_) {
    child->disconnect(owner_);
    child->kill();
    child->waitForFinished(2000);
  }
  children_.clear();
}

}  // namespace host
