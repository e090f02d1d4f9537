// A small XEmbed system tray for the tests: owns _NET_SYSTEM_TRAY_S0 on DISPLAY, announces itself
// to the root window and embeds every icon that asks to dock, side by side from its left edge.
// Prints "tray 0x<window>" once it owns the selection, "docked 0x<icon>" for each icon and
// "gone 0x<icon>" for one destroyed or taken away; like a desktop's tray it closes up the gap.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace {

constexpr int kIconSize = 24;
constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;
constexpr long kXembedVersion = 0;

// Sends a 32-bit client message of `type` with `data` to `window`.
void send_message(Display* display, Window window, Atom type, long event_mask,
                  std::initializer_list<long> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  int i = 0;
  for (long value : data) event.xclient.data.l[i++] = value;
  XSendEvent(display, window, False, event_mask, &event);
}

// Puts the icons side by side from the tray's left edge, in the order they docked.
void lay_out(Display* display, const std::vector<Window>& icons) {
  for (size_t i = 0; i < icons.size(); ++i) {
    XMoveWindow(display, icons[i], static_cast<int>(i) * kIconSize, 0);
  }
}

// An icon may be destroyed before its request to dock is read; the requests on it then fail.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

// argv[1], argv[2]: where the tray sits on the screen.
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 3;
  XSetErrorHandler(ignore_error);
  const Window root = DefaultRootWindow(display);
  const Window tray = XCreateSimpleWindow(display, root, std::atoi(argv[1]), std::atoi(argv[2]),
                                          kIconSize * 4, kIconSize, 0, 0, 0x303030);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(display, tray, CWOverrideRedirect, &attributes);
  XSelectInput(display, tray, SubstructureNotifyMask);
  XMapWindow(display, tray);

  const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom manager = XInternAtom(display, "MANAGER", False);
  const Atom xembed = XInternAtom(display, "_XEMBED", False);
  const Atom orientation = XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False);
  const long horizontal = 0;
  XChangeProperty(display, tray, orientation, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&horizontal), 1);
  XSetSelectionOwner(display, selection, tray, CurrentTime);
  if (XGetSelectionOwner(display, selection) != tray) return 4;

  send_message(display, root, manager, StructureNotifyMask,
               {CurrentTime, static_cast<long>(selection), static_cast<long>(tray)});
  XSync(display, False);
  std::printf("tray 0x%lx\n", tray);
  std::fflush(stdout);

  std::vector<Window> icons;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    const bool destroyed = event.type == DestroyNotify;
    const bool taken_away = event.type == ReparentNotify && event.xreparent.parent != tray;
    if (destroyed || taken_away) {
      const Window gone = destroyed ? event.xdestroywindow.window : event.xreparent.window;
      if (std::erase(icons, gone) == 0) continue;
      lay_out(display, icons);
      XSync(display, False);
      std::printf("gone 0x%lx\n", gone);
      std::fflush(stdout);
      continue;
    }
    if (event.type != ClientMessage || event.xclient.message_type != opcode) continue;
    if (event.xclient.data.l[1] != kRequestDock) continue;
    const auto icon = static_cast<Window>(event.xclient.data.l[2]);
    XReparentWindow(display, icon, tray, static_cast<int>(icons.size()) * kIconSize, 0);
    XResizeWindow(display, icon, kIconSize, kIconSize);
    send_message(display, icon, xembed, NoEventMask,
                 {CurrentTime, kEmbeddedNotify, 0, static_cast<long>(tray), kXembedVersion});
    XMapRaised(display, icon);
    XSync(display, False);
    XWindowAttributes attributes_now{};
    if (XGetWindowAttributes(display, icon, &attributes_now) == 0) continue;
    icons.push_back(icon);
    std::printf("docked 0x%lx\n", icon);
    std::fflush(stdout);
  }
}
