// A connection of the test's own to a test X server, for windows the capture must look past.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

#include "xvfb.hpp"

namespace tallivex_test {

class XClient {
 public:
  // Throws std::runtime_error when the server accepts no connection.
  explicit XClient(const XvfbServer& server);

  // A window of one colour (0xRRGGBB) above every other window; it lasts as long as the client.
  xcb_window_t cover(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t rgb) const;

  // Puts the window above every other one.
  void raise(xcb_window_t window) const;

 private:
  void round_trip() const;
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
  xcb_screen_t* screen_ = nullptr;
};

}  // namespace tallivex_test
