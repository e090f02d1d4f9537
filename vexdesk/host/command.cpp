/*
 * Builds the framework's error texts and reads typed arguments out of a call's JSON. Every
 * ArgReader read goes through member(), which returns nothing once a rejection is recorded and
 * rejects a missing key or non-object arguments. Each typed reader then checks the JSON type and,
 * on a mismatch, records a description built by wrong_value. reject keeps only the first
 * rejection, so later reads answer nullopt and leave it unchanged. may_open_url compiles its
 * pattern anew on every call.
 */
#include "command.hpp"

// GCC 12 reports a false "maybe uninitialized" inside <regex> at -O0 with sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace host {

std::string command_not_found(const std::string& command) {
  return "Command " + command + " not found";
}

std::string invalid_args(const std::string& key, const std::string& command,
                         const std::string& description) {
  return "invalid args `" + key + "` for command `" + command + "`: " + description;
}

std::string missing_required_key(const std::string& command, const std::string& key) {
  return "command " + command + " missing required key " + key;
}

bool may_open_url(const std::string& open_pattern, const std::string& url) {
  // A search, not a full match: the pattern matches anywhere in the address unless it is anchored,
  // and a malformed pattern makes the std::regex constructor throw std::regex_error.
  return std::regex_search(url, std::regex(open_pattern));
}

namespace {

// The JSON reader's description of a value of the wrong type or range.
std::string wrong_value(const Json& value, const std::string& expected) {
  // Strings are shown through dump() with their JSON quotes, numbers and booleans in backticks;
  // for example 1.5 read as u64 gives "invalid type: floating point `1.5`, expected u64".
  std::string shown;
  switch (value.type()) {
    case Json::value_t::string:
      shown = "string " + value.dump();
      break;
    case Json::value_t::number_float:
      shown = "floating point `" + value.dump() + "`";
      break;
    case Json::value_t::number_integer:
      shown = "integer `" + value.dump() + "`";
      break;
    // Signed and unsigned integers both read as "integer", so the JSON reader's storage type never
    // shows in the text.
    case Json::value_t::number_unsigned:
      shown = "integer `" + value.dump() + "`";
      break;
    case Json::value_t::boolean:
      shown = "boolean `" + value.dump() + "`";
      break;
    case Json::value_t::null:
      shown = "null";
      break;
    case Json::value_t::array:
      shown = "sequence";
      break;
    case Json::value_t::object:
      shown = "map";
      break;
    // Reached by the JSON kinds not listed above, such as binary and discarded values.
    default:
      shown = "value";
      break;
  }
  return "invalid type: " + shown + ", expected " + expected;
}

}  // namespace

const Json* ArgReader::member(const std::string& key) {
  if (failed()) return nullptr;
  // Arguments that are not an object, for example an array or null, are reported the same way as
  // an absent key.
  if (!call_.args.is_object() || !call_.args.contains(key)) {
    reject(key, missing_required_key(call_.command, key));
    return nullptr;
  }
  // The pointer points into the invocation, so it is valid only while the caller's Invocation
  // lives.
  return &call_.args.at(key);
}

void ArgReader::reject(const std::string& key, const std::string& description) {
  if (!rejection_) rejection_ = invalid_args(key, call_.command, description);
}

std::optional<std::string> ArgReader::text(const std::string& key) {
  const Json* v = member(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) {
    reject(key, wrong_value(*v, "a string"));
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<uint64_t> ArgReader::u64(const std::string& key) {
  const Json* v = member(key);
  if (v == nullptr) return std::nullopt;
  // nlohmann keeps integers written without fraction or exponent as integer types; a negative
  // one is number_integer, anything past 2^64 - 1 or with a fraction/exponent is a float.
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  // A negative integer falls through to the rejection, for example -1 gives "invalid type: integer
  // `-1`, expected u64".
  if (v->is_number_integer() && v->get<int64_t>() >= 0)
    return static_cast<uint64_t>(v->get<int64_t>());
  reject(key, wrong_value(*v, "u64"));
  return std::nullopt;
}

std::optional<bool> ArgReader::boolean(const std::string& key) {
  const Json* v = member(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_boolean()) {
    reject(key, wrong_value(*v, "a boolean"));
    return std::nullopt;
  }
  return v->get<bool>();
}

}  // namespace host
