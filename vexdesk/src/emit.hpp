// Emitting an event to every listener where a failure to deliver must not stop the sender.
#pragma once

#include <string>

#include "command.hpp"

namespace vexdesk {

inline void emit_ignoring_failure(const host::Emitter& app, const std::string& event,
                                  const std::string& payload) {
  try {
    app(event, payload);
  } catch (...) {
    // Delivery failures are dropped; the next change or cycle sends again.
  }
}

}  // namespace vexdesk
