// The page bridge: the one object the page reaches through Qt's web channel. Commands come in
// on the window's thread; the application's commands run on worker threads, those that may wait
// on the network apart from the others; answers and events go back through the window's thread.
#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "child_processes.hpp"
#include "desktop_host.hpp"

class QWebEnginePage;

namespace host {

class Bridge;

// Lets any thread post events to the bridge while it lives.
struct EmitHub {
  std::mutex mutex;
  Bridge* bridge = nullptr;
};

class Bridge : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString pathSeparator READ path_separator CONSTANT)
  Q_PROPERTY(QString assetOrigin READ asset_origin CONSTANT)

 public:
  Bridge(AppHandle app, AppCommandHandler handler, std::set<std::string> network_commands,
         QWebEnginePage* page, QObject* parent = nullptr);
  ~Bridge() override;

  // Called by the page: `argsJson` is one JSON value; the answer comes as answered(callId, ...).
  Q_INVOKABLE void invoke(double callId, const QString& command, const QString& argsJson);
  // Called by each new document as it opens the channel: the listeners of the document before
  // it are gone with it, and its answers and children's events go nowhere.
  Q_INVOKABLE void documentCreated();

  // Delivers an event to every listener; window's thread only.
  void emit_event(const std::string& event, const std::string& payload);
  // Ends every child still running.
  void kill_children();
  // Waits for the commands that do not wait on the network to end.
  void wait_for_local_commands();

  QString path_separator() const;
  QString asset_origin() const;

 signals:
  // ok: `payload` is the answer as JSON text; otherwise the rejection text.
  void answered(double callId, bool ok, const QString& payload);
  void eventFired(double handlerId, const QString& event, const QString& payload);
  // kind: "stdout" and "stderr" (one line), "close" (JSON {code, signal}), "error" (a text).
  void childEvent(double pid, const QString& kind, const QString& data);

 private:
  struct Reply {
    bool ok = true;
    std::string payload;  // JSON text, or the rejection text
  };
  Reply host_command(const Invocation& call, const Grant& grant);
  Reply spawn(const Invocation& call, const Grant& grant);
  Reply open(const Invocation& call);
  void send(double call_id, const Reply& reply);
  std::string page_origin() const;

  AppHandle app_;
  AppCommandHandler handler_;
  std::set<std::string> network_commands_;
  QWebEnginePage* page_;
  std::multimap<std::string, uint64_t> listeners_;
  ChildProcesses children_{this};
  // Counts the documents: call ids restart with each one.
  uint64_t document_ = 0;
  QThreadPool pool_;
  QThreadPool network_pool_;
};

}  // namespace host
