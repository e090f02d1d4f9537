/*
 * Holds one xcb connection to a test server, together with its first screen, and puts plain
 * coloured windows on it. cover creates and maps a window directly on the root, and raise restacks
 * a window to the top. Both finish with a round trip, so the server has handled their requests
 * before they return.
 */
#include "x_client.hpp"

#include <cstdlib>
#include <stdexcept>

namespace tallivex_test {

XClient::XClient(const XvfbServer& server)
    : connection_(xcb_connect(server.display().c_str(), nullptr), xcb_disconnect) {
  if (xcb_connection_has_error(connection_.get()) != 0) {
    throw std::runtime_error("cannot connect to " + server.display());
  }
  // Only the first screen from the connection setup is used.
  screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data;
}

xcb_window_t XClient::cover(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t rgb) const {
  xcb_connection_t* c = connection_.get();
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen_->root, x, y, w, h, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, &rgb);
  xcb_map_window(c, window);
  round_trip();
  return window;
}

void XClient::raise(xcb_window_t window) const {
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(connection_.get(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  round_trip();
}

void XClient::round_trip() const {
  xcb_connection_t* c = connection_.get();
  // get_input_focus has a reply, and the server answers requests in order, so waiting for it means
  // every earlier request has been handled; the reply itself is freed unread.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace tallivex_test
