/*
 * Carries page commands to the host. invoke parses the arguments, falling back to an empty object,
 * and asks authorize whether the window label and the page's current origin hold a grant. The
 * host's own commands then run at once on the calling thread, while the application's commands run
 * in one of two thread pools and post their reply back through the Qt event queue. A document
 * counter, raised by documentCreated, tags each queued reply and child callback so that output
 * meant for a replaced page is dropped. Listeners are kept in a multimap from event name to
 * handler id.
 */
#include "bridge.hpp"

#include <QMainWindow>
#include <QWebEnginePage>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dialogs.hpp"
#include "home_page.hpp"
#include "origins.hpp"
#include "program_lookup.hpp"

namespace host {

namespace {

constexpr const char* kListen = "event.listen";
constexpr const char* kUnlisten = "event.unlisten";
constexpr const char* kEmit = "event.emit";
constexpr const char* kSpawn = "shell.spawn";
constexpr const char* kOpen = "shell.open";
constexpr const char* kWindowTitle = "window.title";
constexpr const char* kWindowInnerSize = "window.inner_size";
// Commands waiting on the network at the same time; one thread each, so each keeps its own
// time-outs. Far above what a user's searches make.
constexpr int kNetworkThreads = 64;

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

Bridge::Bridge(AppHandle app, AppCommandHandler handler, std::set<std::string> network_commands,
               QWebEnginePage* page, QObject* parent)
    : QObject(parent),
      app_(std::move(app)),
      handler_(std::move(handler)),
      network_commands_(std::move(network_commands)),
      page_(page) {
  // The local pool keeps Qt's default thread count; only the network pool is widened.
  network_pool_.setMaxThreadCount(kNetworkThreads);
}

// Children are killed first so that their callbacks stop, then both pools are waited on, because
// their tasks capture this.
Bridge::~Bridge() {
  kill_children();
  pool_.waitForDone();
  network_pool_.waitForDone();
}

QString Bridge::path_separator() const {
  return QString(QChar(static_cast<char16_t>(std::filesystem::path::preferred_separator)));
}

QString Bridge::asset_origin() const { return kAssetOrigin; }

std::string Bridge::page_origin() const { return origin_of(page_->url()); }

// Clearing the listeners and raising the counter together makes every reply and child event tagged
// with an earlier number compare unequal and be dropped.
void Bridge::documentCreated() {
  listeners_.clear();
  ++document_;
}

void Bridge::send(double call_id, const Reply& reply) {
  emit answered(call_id, reply.ok, q(reply.payload));
}

void Bridge::invoke(double callId, const QString& command, const QString& argsJson) {
  Invocation call;
  call.command = command.toStdString();
  // Parses without exceptions; invalid JSON is replaced by an empty object, so the command sees
  // missing arguments rather than a parse error.
  call.args = Json::parse(argsJson.toStdString(), nullptr, false);
  if (call.args.is_discarded()) call.args = Json::object();

  const Caller caller{app_.context().window.label, page_origin()};
  const auto grant = authorize(app_.context().permissions, call.command, caller);
  if (const auto* rejection = std::get_if<std::string>(&grant)) {
    send(callId, {false, *rejection});
    return;
  }
  // Host commands touch listeners_, children_ and widgets without a lock, so they must stay on
  // this thread.
  if (is_host_command(call.command)) {
    send(callId, host_command(call, *std::get<const Grant*>(grant)));
    return;
  }

  // The application's own commands may block (files, the network): never on this thread, and
  // those waiting on the network never hold back the others.
  QThreadPool& pool = network_commands_.contains(call.command) ? network_pool_ : pool_;
  pool.start(
      [this, callId, document = document_, call = std::move(call), handler = handler_, app = app_] {
        std::optional<Answer> answer;
        if (handler) answer = handler(call, app);
        Reply reply;
        if (!answer) {
          // No handler, or a handler that returns nothing, is answered as an unknown command.
          reply = {false, command_not_found(call.command)};
        } else if (answer->kind == Answer::Kind::kRejected) {
          reply = {false, answer->text};
        } else if (answer->kind == Answer::Kind::kText) {
          // Text goes out as a JSON string; invalid UTF-8 is replaced instead of making dump throw
          // on a worker thread.
          reply = {true, Json(answer->text).dump(-1, ' ', false, Json::error_handler_t::replace)};
        } else {
          reply = {true, "null"};
        }
        // An answer to a document that is gone would resolve the new one's call of the same id.
        QMetaObject::invokeMethod(
            this,
            [this, callId, document, reply] {
              if (document == document_) send(callId, reply);
            },
            Qt::QueuedConnection);
      });
}

Bridge::Reply Bridge::host_command(const Invocation& call, const Grant& grant) {
  ArgReader args(call);
  if (call.command == kListen || call.command == kUnlisten) {
    const auto event = args.text("event");
    const auto handler = args.u64("handler");
    if (args.failed()) return {false, *args.rejection()};
    if (call.command == kListen) {
      // A multimap keeps duplicates, so listening twice with one handler id delivers each event
      // twice, while unlisten below erases every matching copy.
      listeners_.emplace(*event, *handler);
    } else {
      for (auto [at, end] = listeners_.equal_range(*event); at != end;) {
        at = at->second == *handler ? listeners_.erase(at) : std::next(at);
      }
    }
    return {true, "null"};
  }
  if (call.command == kEmit) {
    const auto event = args.text("event");
    // A missing or null payload emits an empty string; any other payload must be text.
    std::optional<std::string> payload = "";
    if (call.args.is_object() && call.args.contains("payload") && !call.args["payload"].is_null()) {
      payload = args.text("payload");
    }
    if (args.failed()) return {false, *args.rejection()};
    emit_event(*event, *payload);
    return {true, "null"};
  }
  if (call.command == kSpawn) return spawn(call, grant);
  if (call.command == kOpen) return open(call);
  if (call.command == kWindowTitle) {
    return {true, Json(app_.main_window()->windowTitle().toStdString()).dump()};
  }
  if (call.command == kWindowInnerSize) {
    // The page's size: the menu bar lies outside the inner size.
    const QSize size = app_.main_window()->centralWidget()->size();
    return {true, Json{{"width", size.width()}, {"height", size.height()}}.dump()};
  }
  // Granted, but nothing on the page uses it.
  return {false, command_not_found(call.command)};
}

Bridge::Reply Bridge::spawn(const Invocation& call, const Grant& grant) {
  ArgReader reader(call);
  const auto name = reader.text("program");
  if (reader.failed()) return {false, *reader.rejection()};
  const auto entry = scope_entry(app_.context().permissions, grant, *name);
  if (const auto* rejection = std::get_if<std::string>(&entry)) return {false, *rejection};

  std::vector<std::string> args;
  if (call.args.contains("args") && !call.args["args"].is_null()) {
    const Json& list = call.args["args"];
    bool all_text = list.is_array();
    // When args is not an array, the loop runs over an empty array and all_text stays false. After
    // the first non-string item nothing more is pushed, and the whole call is rejected.
    for (const Json& item : list.is_array() ? list : Json::array()) {
      all_text = all_text && item.is_string();
      if (all_text) args.push_back(item.get<std::string>());
    }
    if (!all_text) {
      return {false, invalid_args("args", call.command, "expected a sequence of strings")};
    }
  }

  const std::string program = std::get<const ScopeEntry*>(entry)->program;
  const char* path_variable = std::getenv("PATH");
  // An unset PATH is passed as an empty string, leaving the program's own folder as the other
  // place to search.
  const auto found =
      find_program(program, own_program_folder(), path_variable != nullptr ? path_variable : "");
  if (!found) return {false, "program not found: " + program};

  // Only the document that started the child hears of it.
  const auto started = children_.spawn(
      *found, args,
      [this, document = document_](double pid, const char* kind, const QString& data) {
        if (document == document_) emit childEvent(pid, kind, data);
      });
  if (const auto* error = std::get_if<std::string>(&started)) return {false, *error};
  return {true, Json(static_cast<int64_t>(std::get<double>(started))).dump()};
}

Bridge::Reply Bridge::open(const Invocation& call) {
  ArgReader reader(call);
  const auto path = reader.text("path");
  if (reader.failed()) return {false, *reader.rejection()};
  if (!may_open_url(app_.context().shell.open_pattern, *path)) {
    return {false, invalid_args("path", call.command,
                                "address does not match the configured open pattern")};
  }
  if (!open_url(*path)) return {false, "failed to open " + *path};
  return {true, "null"};
}

void Bridge::emit_event(const std::string& event, const std::string& payload) {
  // Fires once per registration under the exact event name, in the order the listeners were added.
  for (auto [at, end] = listeners_.equal_range(event); at != end; ++at) {
    emit eventFired(static_cast<double>(at->second), q(event), q(payload));
  }
}

void Bridge::kill_children() { children_.kill_all(); }

// Waits only on the local pool; network commands may still be running afterwards.
void Bridge::wait_for_local_commands() { pool_.waitForDone(); }

}  // namespace host
