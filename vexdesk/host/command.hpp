// The page bridge's neutral side: a named command from the page with one JSON object of
// arguments, and its answer. Free of Qt, so the application's commands build and test alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace host {

using Json = nlohmann::json;

// One call of a named command from the page.
struct Invocation {
  std::string command;
  Json args = Json::object();  // the arguments as the page sent them (any JSON value)
};

// An answer to the page: a JSON string, JSON null, or a rejection with a text.
struct Answer {
  enum class Kind { kText, kNull, kRejected };
  Kind kind = Kind::kNull;
  std::string text;

  static Answer of_text(std::string t) { return {Kind::kText, std::move(t)}; }
  static Answer null() { return {Kind::kNull, {}}; }
  static Answer rejected(std::string t) { return {Kind::kRejected, std::move(t)}; }
  bool operator==(const Answer&) const = default;
};

// Emits an event with a text payload to every listener (every page and every native
// listener). Callable from any thread; a failure to deliver is dropped.
using Emitter = std::function<void(const std::string& event, const std::string& payload)>;

// Framework texts shared by the host and the application.
std::string command_not_found(const std::string& command);
std::string invalid_args(const std::string& key, const std::string& command,
                         const std::string& description);
std::string missing_required_key(const std::string& command, const std::string& key);

// The shell facility's rule for opening an address with the default handler: true when
// `url` matches the configured pattern (a regular expression searched in the address).
bool may_open_url(const std::string& open_pattern, const std::string& url);

// Reads a call's arguments by key, in the order the command reads them. The first argument
// that cannot be read sets the rejection; every read after it answers nullopt untouched.
class ArgReader {
 public:
  explicit ArgReader(const Invocation& call) : call_(call) {}
  // A JSON string only.
  std::optional<std::string> text(const std::string& key);
  // A whole JSON number 0 ..= 2^64 - 1 written without fraction or exponent.
  std::optional<uint64_t> u64(const std::string& key);
  // JSON true or false only.
  std::optional<bool> boolean(const std::string& key);

  bool failed() const { return rejection_.has_value(); }
  // "invalid args `key` for command `name`: description" for the first failed read.
  const std::optional<std::string>& rejection() const { return rejection_; }

 private:
  const Json* member(const std::string& key);
  void reject(const std::string& key, const std::string& description);
  const Invocation& call_;
  std::optional<std::string> rejection_;
};

}  // namespace host
