// The panels' reservations on X11, read on Qt's own connection.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "panel_struts.hpp"

namespace host {

namespace {

constexpr const char* kClientList = "_NET_CLIENT_LIST";
constexpr const char* kStrutPartial = "_NET_WM_STRUT_PARTIAL";
// Upper bound, in 32-bit items, on how much of the client list is read; windows past it are not
// looked at.
constexpr uint32_t kMostClients = 4096;
// The property holds twelve cardinals, in the same order as the fields of Strut.
constexpr int kStrutItems = 12;

using Reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

// With only_if_exists set to 1, an atom the server does not know is not created and comes back as
// XCB_ATOM_NONE, as does a failed request.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::strlen(name), name), nullptr), std::free);
  return reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Waits for the reply; it is null when the request failed, and it is freed with std::free when
// dropped.
Reply property(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  return Reply(xcb_get_property_reply(c, cookie, nullptr), std::free);
}

}  // namespace

PanelStruts panel_struts() {
  const auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
  // Without a Qt application on X11 the result has an empty screen size and no struts.
  if (c == nullptr) return {};
  const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  PanelStruts found;
  found.screen = QSize(root->width_in_pixels, root->height_in_pixels);
  const xcb_atom_t client_list = atom(c, kClientList);
  const xcb_atom_t strut_partial = atom(c, kStrutPartial);
  // Without either atom no window can carry a strut, so only the screen size is returned.
  if (client_list == XCB_ATOM_NONE || strut_partial == XCB_ATOM_NONE) return found;

  const Reply clients = property(
      c, xcb_get_property(c, 0, root->root, client_list, XCB_ATOM_WINDOW, 0, kMostClients));
  if (clients == nullptr || clients->format != 32) return found;
  const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(clients.get()));
  // The value length is in bytes; with format 32 each window id takes four.
  const int count = xcb_get_property_value_length(clients.get()) / 4;
  // All asked at once: one wait for the server, however many windows there are.
  std::vector<xcb_get_property_cookie_t> cookies;
  for (int i = 0; i < count; ++i) {
    cookies.push_back(
        xcb_get_property(c, 0, windows[i], strut_partial, XCB_ATOM_CARDINAL, 0, kStrutItems));
  }
  for (const xcb_get_property_cookie_t cookie : cookies) {
    const Reply reply = property(c, cookie);
    // Windows without the property, or whose value is not exactly twelve 32-bit items, are
    // skipped.
    if (reply == nullptr || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != kStrutItems * 4) {
      continue;
    }
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    const auto at = [v](int i) { return static_cast<int>(v[i]); };
    found.struts.push_back(Strut{at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8),
                                 at(9), at(10), at(11)});
  }
  return found;
}

}  // namespace host
