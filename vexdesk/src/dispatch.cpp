// The page's own commands: names, arguments in reading order, bodies, answers.
#include "dispatch.hpp"

#include <string>

#include "base_folder.hpp"
#include "event_lookup.hpp"
#include "log_files.hpp"
#include "log_watcher.hpp"
#include "screenshots.hpp"

namespace vexdesk {

namespace {

using host::Answer;

// Both network_commands and the dispatch below use this constant, so the two keep the same name.
constexpr const char* kGetEventValue = "get_eventvalue";

Answer text(std::string body) { return Answer::of_text(std::move(body)); }

// Called only after args.failed() is true, so rejection() is dereferenced unchecked.
Answer rejected(const host::ArgReader& args) { return Answer::rejected(*args.rejection()); }

std::string filelogging(const std::string& filename) {
  return "Filename " + filename + " is enabled.";
}

}  // namespace

std::set<std::string> network_commands() { return {kGetEventValue}; }

std::optional<Answer> dispatch_command(const host::Invocation& call, LogWatchState& state,
                                       const host::Emitter& app) {
  const std::string& name = call.command;
  // Arguments are read by name. Each result is dereferenced only once failed() is false.
  host::ArgReader args(call);

  if (name == "get_path") return text(current_dir_string());
  if (name == "take_screenshot") {
    // A refusal reaches the page's console; a capture with no window stays quiet, as before.
    Screenshot shot = take_screenshot();
    return shot.refusal.empty() ? text(std::move(shot.name)) : Answer::rejected(shot.refusal);
  }
  if (name == "get_loglists") return text(get_loglists());
  if (name == "filelogging") {
    const auto filename = args.text("filename");
    return args.failed() ? rejected(args) : text(filelogging(*filename));
  }
  if (name == "get_filelog") {
    const auto filename = args.text("filename");
    if (args.failed()) return rejected(args);
    // The page keeps its charts when this call is rejected; an empty text would clear them.
    if (const std::optional<uint64_t> size = oversized_log(*filename)) {
      return Answer::rejected(log_too_big(*size));
    }
    std::optional<std::string> log = get_filelog(*filename);
    // A log that cannot be read is rejected with kNotReadFile; an empty text would clear the
    // page's charts.
    return log ? text(std::move(*log)) : Answer::rejected(kNotReadFile);
  }
  if (name == "get_imagelist") {
    const auto page = args.u64("page");
    const auto num = args.u64("num");
    // Both numbers are read before failed() is checked, so a bad page or num rejects the call.
    return args.failed() ? rejected(args) : text(get_imagelist(*page, *num));
  }
  if (name == "stop_logwatch") {
    stop_logwatch(state);
    return Answer::null();
  }
  if (name == kGetEventValue) {
    const auto musumename = args.text("musumename");
    const auto eventname = args.text("eventname");
    const auto force = args.boolean("force");
    // All three arguments are read first, and any failing one rejects the whole call.
    return args.failed() ? rejected(args) : text(get_eventvalue(*musumename, *eventname, *force));
  }
  if (name == "start_logwatch") {
    const auto filename = args.text("filename");
    if (args.failed()) return rejected(args);
    // The watcher gets `app` so that it can emit to every listener later.
    start_logwatch(*filename, state, app);
    return Answer::null();
  }
  if (name == "get_filelog_lastline") {
    const auto logno_str = args.text("lognoStr");
    const auto filename = args.text("filename");
    return args.failed() ? rejected(args) : text(get_filelog_lastline(*logno_str, *filename));
  }
  // Any other name is answered with nullopt, which leaves the call to the caller.
  return std::nullopt;
}

}  // namespace vexdesk
