// The X11 backend of the capture module (libxcb, Composite, MIT-SHM): the device, its connection
// and the public calls. The connection is opened from DISPLAY, like every X client; the X files
// beside this one hold the bounded waits (x11_helpers), the window search, the Composite and the
// on-screen sources and the image read.
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "capture.hpp"
#include "x11_composite_source.hpp"
#include "x11_connect_attempt.hpp"
#include "x11_device.hpp"
#include "x11_helpers.hpp"
#include "x11_image_read.hpp"
#include "x11_screen_source.hpp"
#include "x11_window_search.hpp"
#include "xft_dpi.hpp"

namespace capture {
namespace {

// How long one operation may wait for the X server in all.
constexpr auto kWaitBound = std::chrono::seconds(2);
// NameWindowPixmap came with Composite 0.2.
constexpr uint32_t kCompositeMajor = 0;
constexpr uint32_t kCompositeMinor = 2;
constexpr uint32_t kDefaultDpi = 96;
constexpr const char* kNetWmName = "_NET_WM_NAME";
constexpr const char* kNetFrameExtents = "_NET_FRAME_EXTENTS";

constexpr int32_t kBadWindowCode = 3;  // the X protocol's BadWindow
constexpr const char* kNoDisplayText = "cannot open the X display";
constexpr const char* kNoWindowText = "no window";

}  // namespace

CaptureDevice::CaptureDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CaptureDevice::CaptureDevice(CaptureDevice&&) noexcept = default;
CaptureDevice& CaptureDevice::operator=(CaptureDevice&&) noexcept = default;
CaptureDevice::~CaptureDevice() = default;

namespace {

// Takes the connection of the device's pending attempt (started now when there is none) once
// the server has sent its set-up; the attempt stays pending when that takes past the deadline.
std::optional<PlatformError> await_connection(CaptureDevice::Impl& d, int& screen_number,
                                              Clock::time_point deadline) {
  if (!d.pending) d.pending = start_connect(std::getenv("DISPLAY"));
  {
    std::unique_lock lock(d.pending->mutex);
    if (!d.pending->finished.wait_until(lock, deadline, [&] { return d.pending->done; })) {
      return PlatformError{ETIMEDOUT, std::string(kNoDisplayText) + ": " + kTimeoutText};
    }
    d.conn = d.pending->conn;
    screen_number = d.pending->screen_number;
  }
  d.pending.reset();
  return std::nullopt;
}

// Opens the display named by DISPLAY into a closed device and asks which extensions serve it.
std::optional<PlatformError> open_display(CaptureDevice::Impl& d) {
  const auto deadline = Clock::now() + kWaitBound;
  int screen_number = 0;
  if (auto error = await_connection(d, screen_number, deadline)) return error;
  if (xcb_connection_has_error(d.conn) != 0) return connection_error(d.conn, kNoDisplayText);
  d.setup = xcb_get_setup(d.conn);
  auto screens = xcb_setup_roots_iterator(d.setup);
  for (int i = 0; i < screen_number && screens.rem != 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return PlatformError{0, std::string(kNoDisplayText) + ": no such screen"};
  d.root = screens.data->root;
  d.screen_width = screens.data->width_in_pixels;
  d.screen_height = screens.data->height_in_pixels;

  xcb_prefetch_extension_data(d.conn, &xcb_shm_id);
  xcb_prefetch_extension_data(d.conn, &xcb_composite_id);
  const auto name_cookie = xcb_intern_atom(d.conn, 0, std::strlen(kNetWmName), kNetWmName);
  const auto extents_cookie =
      xcb_intern_atom(d.conn, 0, std::strlen(kNetFrameExtents), kNetFrameExtents);
  auto name_atom =
      await_typed<xcb_intern_atom_reply_t>(d.conn, name_cookie.sequence, deadline, "intern_atom");
  auto extents_atom = await_typed<xcb_intern_atom_reply_t>(d.conn, extents_cookie.sequence,
                                                           deadline, "intern_atom");
  if (!name_atom) return name_atom.error();
  if (!extents_atom) return extents_atom.error();
  d.net_wm_name = name_atom.value()->atom;
  d.net_frame_extents = extents_atom.value()->atom;
  // The extensions' replies came before the atoms', so these look-ups wait for nothing.
  const xcb_query_extension_reply_t* shm_ext = xcb_get_extension_data(d.conn, &xcb_shm_id);
  const xcb_query_extension_reply_t* composite_ext =
      xcb_get_extension_data(d.conn, &xcb_composite_id);
  unsigned shm_cookie = 0;
  unsigned composite_cookie = 0;
  if (shm_ext != nullptr && shm_ext->present) shm_cookie = xcb_shm_query_version(d.conn).sequence;
  if (composite_ext != nullptr && composite_ext->present) {
    composite_cookie =
        xcb_composite_query_version(d.conn, kCompositeMajor, kCompositeMinor).sequence;
  }
  if (shm_cookie != 0) d.shm = await_reply(d.conn, shm_cookie, deadline, "shm_query_version").ok();
  if (composite_cookie != 0) {
    auto version = await_typed<xcb_composite_query_version_reply_t>(d.conn, composite_cookie,
                                                                    deadline, "composite_version");
    d.composite = version && (version.value()->major_version > kCompositeMajor ||
                              version.value()->minor_version >= kCompositeMinor);
  }
  return std::nullopt;
}

// open_display, leaving the device closed when it fails (a server that answered the set-up but
// not the requests after it is given up like one that never answered).
std::optional<PlatformError> connect(CaptureDevice::Impl& d) {
  auto error = open_display(d);
  if (error) d.close();
  return error;
}

}  // namespace

// Stands in for the Direct3D device: the X connection (and shared memory), opened once.
Result<CaptureDevice> create_d3d_device() {
  auto impl = std::make_unique<CaptureDevice::Impl>();
  if (auto error = connect(*impl)) return std::move(*error);
  return CaptureDevice(std::move(impl));
}

WindowHandle find_window(const CaptureDevice& device, const std::string& title) {
  auto& d = device.impl();
  // Every poll starts here: a display that went away is opened again once it is back.
  if (!d.live()) {
    d.close();
    if (connect(d)) return 0;
  }
  const auto deadline = Clock::now() + kWaitBound;
  const auto cookie = xcb_query_tree(d.conn, d.root);
  auto tree = await_typed<xcb_query_tree_reply_t>(d.conn, cookie.sequence, deadline, "query_tree");
  if (!tree) return 0;
  return search_tree(d, *tree.value(), title, deadline);
}

bool window_exists(const CaptureDevice& device, WindowHandle window) {
  const auto& d = device.impl();
  if (window == 0 || !d.live()) return false;
  const auto cookie = xcb_get_geometry(d.conn, window);
  return await_reply(d.conn, cookie.sequence, Clock::now() + kWaitBound, "get_geometry").ok();
}

// The X server has one DPI for the screen (Xft.dpi), which stands in for the window's.
uint32_t window_dpi(const CaptureDevice& device, WindowHandle) {
  const auto& d = device.impl();
  if (!d.live()) return kDefaultDpi;
  const auto cookie =
      xcb_get_property(d.conn, 0, d.root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1u << 20);
  auto reply = await_typed<xcb_get_property_reply_t>(d.conn, cookie.sequence,
                                                     Clock::now() + kWaitBound, "get_property");
  if (!reply || reply.value()->format != 8) return kDefaultDpi;
  const std::string_view db(
      static_cast<const char*>(xcb_get_property_value(reply.value().get())),
      static_cast<size_t>(xcb_get_property_value_length(reply.value().get())));
  const auto dpi = dpi_from_resources(db);
  return dpi ? static_cast<uint32_t>(std::lround(*dpi)) : kDefaultDpi;
}

namespace {

// One frame of `window`: the area of it named by `whole`, below `top_rows` black rows.
Result<CaptureImage> capture(const CaptureDevice& device, WindowHandle window, bool whole,
                             uint32_t top_rows) {
  auto& d = device.impl();
  if (window == 0) return PlatformError{kBadWindowCode, kNoWindowText};
  if (d.conn == nullptr) return PlatformError{XCB_CONN_ERROR, kNoDisplayText};
  const auto deadline = Clock::now() + kWaitBound;

  // The frame a window manager put around the window (the window itself on a bare server) is
  // what Composite redirects; the area is cut out of it while its pixels are copied.
  const auto frame = outermost_frame(d, window, deadline);
  if (!frame) return frame.error();
  const CaptureArea area{window, top_rows, whole};
  NamedPixmap pixmap;
  auto source = d.composite ? pixmap_source(d, frame.value(), area, pixmap, deadline)
                            : screen_source(d, frame.value(), area, deadline);
  if (!source) return source.error();
  return read_source(d, source.value(), deadline);
}

}  // namespace

Result<CaptureImage> capture_window(const CaptureDevice& device, WindowHandle window,
                                    uint32_t title_bar_rows) {
  return capture(device, window, false, title_bar_rows);
}

Result<CaptureImage> capture_whole_window(const CaptureDevice& device, WindowHandle window) {
  return capture(device, window, true, 0);
}

}  // namespace capture
