// vexdesk's entry: assembles the application on the host and runs it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app_config.hpp"
#include "context_thread.hpp"
#include "desktop_host.hpp"
#include "dispatch.hpp"
#include "display_check.hpp"
#include "event_lookup.hpp"
#include "log_watcher.hpp"
#include "menus.hpp"
#include "single_instance.hpp"
#include "work_folder.hpp"

namespace vexdesk {

namespace {

constexpr const char* kSpawnFailed = "failed to spawn thread";

// The user's one vexdesk keeps its claim in this folder below the cache folder in the user's
// home, where every start meets whatever its environment, or below the runtime folder where the
// home's is not safely the user's.
constexpr const char* kInstanceFolder = "vexdesk";
constexpr const char* kOtherSilent = "another vexdesk of this user runs but did not answer";
constexpr const char* kUnclaimed = "vexdesk cannot make sure it runs only once";

// A later start brings the running window back as a double click on the tray icon does.
void on_second_start(const host::AppHandle& app) {
  TrayIconEvent event;
  event.kind = TrayEventKind::kDoubleClick;
  on_tray_double_click(app, event);
}

std::string state_not_managed(const std::string& command) {
  return "state not managed for field `state` on command `" + command + "`";
}

}  // namespace

// Runs once on the window's thread, after the window `main` exists.
std::optional<std::string> setup_app(const host::AppHandle& app) {
  app.manage(make_log_watch_state());
  try {
    std::thread(event_poll_loop, app.emitter()).detach();
  } catch (const std::system_error& e) {
    // Like every fatal stop: the message, then what the system said.
    std::fprintf(stderr, "%s: %s\n", kSpawnFailed, e.what());
    std::exit(host::kFatalExitCode);
  }
  if (auto error = build_app_menu(app)) return error;
  if (auto error = build_tray(app)) return error;
  return std::nullopt;
}

int desktop_main(int argc, char** argv) {
  // Decided before anything else: a second page would stop the first one's logging.
  std::vector<std::string> places;
  if (const std::string cache = workfolder::home_cache_folder(::geteuid()); !cache.empty()) {
    places.push_back(cache + "/" + kInstanceFolder);
  }
  places.push_back(host::runtime_folder() + "/" + kInstanceFolder);
  host::InstanceStart instance = host::claim_or_wake(places, host::kWakeAnswerWait);
  switch (instance.outcome) {
    case host::InstanceOutcome::kWokeOther:
      return 0;
    case host::InstanceOutcome::kOtherSilent:
      std::fprintf(stderr, "%s: %s\n", kOtherSilent, instance.problem.c_str());
      return 1;
    case host::InstanceOutcome::kUnclaimed:
      std::fprintf(stderr, "%s: %s\n", kUnclaimed, instance.problem.c_str());
      break;
    case host::InstanceOutcome::kClaimed:
      break;
  }
  host::HostBuilder builder;
  builder.instance = std::move(instance.claim);
  builder.on_second_start = on_second_start;
  builder.invoke_handler = [](const host::Invocation& call,
                              const host::AppHandle& app) -> std::optional<host::Answer> {
    const auto state = app.state<LogWatchState>();
    if (!state) return host::Answer::rejected(state_not_managed(call.command));
    return dispatch_command(call, *state, app.emitter());
  };
  builder.network_commands = network_commands();
  builder.setup = setup_app;
  host::AppContext context = host::build_on_context_thread(
      [assets = host::embedded_page_assets()]() mutable { return build_app_context(assets); });
  if (const auto error = host::display_unavailable()) {
    std::fprintf(stderr, "%s: %s\n", host::kRunFailed, error->c_str());
    return host::kFatalExitCode;
  }
  return host::run(std::move(builder), std::move(context), argc, argv);
}

}  // namespace vexdesk

int main(int argc, char** argv) { return vexdesk::desktop_main(argc, argv); }
