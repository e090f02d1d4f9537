// The web-view host: runs an application given as a configuration, a command handler and a
// setup hook. It knows nothing of the application's own work.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>

#include "app_context.hpp"
#include "command.hpp"
#include "single_instance.hpp"

class QIcon;
class QMainWindow;

namespace host {

struct EmitHub;

namespace detail {
struct AppShared {
  std::shared_ptr<const AppContext> context;
  std::shared_ptr<EmitHub> hub;
  QMainWindow* main_window = nullptr;
  std::mutex state_mutex;
  std::map<std::type_index, std::shared_ptr<void>> states;
};
}  // namespace detail

// The application handle: managed state, events to every listener, the window. Cheap to copy;
// copies may move to any thread (the window only on the window's thread).
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppShared> shared) : shared_(std::move(shared)) {}

  // Emits an event with a text payload to every listener; callable from any thread.
  Emitter emitter() const;
  const AppContext& context() const { return *shared_->context; }
  QMainWindow* main_window() const { return shared_->main_window; }

  // Registers the one state of type T (keyed by type; T may be incomplete here); a second one
  // of the same type is refused (false).
  template <class T>
  bool manage(std::shared_ptr<T> state) const {
    std::lock_guard lock(shared_->state_mutex);
    return shared_->states.emplace(std::type_index(typeid(T*)), std::move(state)).second;
  }
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(shared_->state_mutex);
    const auto found = shared_->states.find(std::type_index(typeid(T*)));
    if (found == shared_->states.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  std::shared_ptr<detail::AppShared> shared_;
};

// The application's command handler; runs on a worker thread. It answers nullopt when the name
// is not one of its commands (the host then rejects the call with "Command {} not found").
using AppCommandHandler = std::function<std::optional<Answer>(const Invocation&, const AppHandle&)>;
// Runs once on the window's thread after the window exists; an error text stops start-up.
using SetupHook = std::function<std::optional<std::string>(const AppHandle&)>;

// A failing setup hook stops start-up with this text followed by the hook's error.
inline constexpr const char* kSetupFailed =
    "Failed to setup app: error encountered during setup hook: ";

struct HostBuilder {
  AppCommandHandler invoke_handler;
  // The application's commands that may wait on the network: they run apart from the others.
  std::set<std::string> network_commands;
  SetupHook setup;
  // This process's claim to be the user's one program, if start-up made one: a later start
  // knocks on it and `on_second_start` runs on the window's thread.
  std::optional<InstanceClaim> instance;
  std::function<void(const AppHandle&)> on_second_start;
};

// The window icon as Qt's icon (held as a copy of the pixels); an empty icon when the pixels
// do not fill the size.
QIcon icon_of(const WindowIcon& icon);

// Registers the host's schemes, creates the window from the context, runs the setup hook and
// the event loop. Returns only a failed start-up's exit code: once the event loop has ended,
// the process ends with its exit code, without waiting for commands that wait on the network.
int run(HostBuilder builder, AppContext context, int& argc, char** argv);

}  // namespace host
