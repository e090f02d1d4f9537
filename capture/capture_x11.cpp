// The X11 backend of the capture module (libxcb, Composite, MIT-SHM). The connection is opened
// from DISPLAY, like every X client; every wait for the server is bounded, so a server that
// stops answering ends a call with an error instead of hanging the poll loop.
#include <poll.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "capture.hpp"
#include "png_file.hpp"

namespace capture {
namespace {

using Clock = std::chrono::steady_clock;

// How long one operation may wait for the X server in all.
constexpr auto kWaitBound = std::chrono::seconds(2);
// Redirecting a window makes the server ask its client to paint what was hidden or off the
// screen; the first capture after it gives the game this long to do so.
constexpr auto kRepaintWait = std::chrono::milliseconds(100);
// NameWindowPixmap came with Composite 0.2.
constexpr uint32_t kCompositeMajor = 0;
constexpr uint32_t kCompositeMinor = 2;
constexpr uint32_t kDefaultDpi = 96;
constexpr std::string_view kDpiResource = "Xft.dpi";
constexpr const char* kNetWmName = "_NET_WM_NAME";
constexpr std::string_view kPngExtension = ".png";

constexpr int32_t kBadWindowCode = 3;  // the X protocol's BadWindow
constexpr const char* kNoDisplayText = "cannot open the X display";
constexpr const char* kNoWindowText = "no window";
constexpr const char* kTimeoutText = "the X server did not answer in time";
constexpr const char* kNoReplyText = "the X server gave no reply";
constexpr const char* kFormatText = "unsupported pixel format";
constexpr const char* kShortImageText = "the X server sent a short image";

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XPtr = std::unique_ptr<T, FreeDeleter>;

const char* x_error_name(int code) {
  static constexpr const char* kNames[] = {
      "Success",   "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
      "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
      "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
  if (code >= 0 && code < static_cast<int>(std::size(kNames))) return kNames[code];
  return "X error";
}

// Takes the error (and frees it): its code and name for the request `what`.
PlatformError request_error(xcb_generic_error_t* error, const char* what) {
  const int code = error->error_code;
  std::free(error);
  return PlatformError{code, std::string(what) + ": " + x_error_name(code)};
}

const char* connection_error_text(int code) {
  switch (code) {
    case XCB_CONN_ERROR:
      return "connection failed";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "extension not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return "request too long";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "bad display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "no such screen";
    default:
      return "connection closed";
  }
}

PlatformError connection_error(xcb_connection_t* c, const char* what) {
  const int code = xcb_connection_has_error(c);
  return {code, std::string(what) + ": " + connection_error_text(code)};
}

// Waits for the reply to one request until the deadline, reading the connection without
// blocking (xcb_wait_for_reply would wait forever on a stalled server).
Result<XPtr<void>> await_reply(xcb_connection_t* c, unsigned sequence, Clock::time_point deadline,
                               const char* what) {
  xcb_flush(c);
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(c, sequence, &reply, &error) != 0) {
      if (reply != nullptr) return XPtr<void>(reply);
      if (error != nullptr) return request_error(error, what);
      if (xcb_connection_has_error(c) != 0) return connection_error(c, what);
      return PlatformError{0, std::string(what) + ": " + kNoReplyText};
    }
    if (xcb_connection_has_error(c) != 0) return connection_error(c, what);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      xcb_discard_reply(c, sequence);
      return PlatformError{ETIMEDOUT, std::string(what) + ": " + kTimeoutText};
    }
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(left.count()) + 1);
  }
}

template <class Reply>
Result<XPtr<Reply>> await_typed(xcb_connection_t* c, unsigned sequence, Clock::time_point deadline,
                                const char* what) {
  auto raw = await_reply(c, sequence, deadline, what);
  if (!raw) return raw.error();
  return XPtr<Reply>(static_cast<Reply*>(raw.value().release()));
}

// Waits until every request sent so far has been handled: one round trip.
bool sync(xcb_connection_t* c, Clock::time_point deadline) {
  const auto cookie = xcb_get_input_focus(c);
  return await_reply(c, cookie.sequence, deadline, "sync").ok();
}

// A System V shared-memory segment that the X server writes frames into.
struct ShmSegment {
  void* addr = nullptr;
  size_t size = 0;
  xcb_shm_seg_t seg = 0;
};

// One xcb_connect on a thread of its own. The library blocks until the server has sent its
// set-up, for ever when the server is stopped, so the caller waits only until its deadline; an
// attempt still running then is taken up by the next wait, so at most one thread ever waits.
struct ConnectAttempt {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;  // nobody waits any more: the thread closes what it opened
  xcb_connection_t* conn = nullptr;
  int screen_number = 0;
};

std::shared_ptr<ConnectAttempt> start_connect(const char* display) {
  auto attempt = std::make_shared<ConnectAttempt>();
  // DISPLAY is read here, not on the thread, which must not race with setenv.
  std::string name = display != nullptr ? display : "";
  std::thread([attempt, name = std::move(name)] {
    int screen_number = 0;
    xcb_connection_t* conn = xcb_connect(name.empty() ? nullptr : name.c_str(), &screen_number);
    const std::lock_guard lock(attempt->mutex);
    if (attempt->abandoned) {
      xcb_disconnect(conn);
      return;
    }
    attempt->conn = conn;
    attempt->screen_number = screen_number;
    attempt->done = true;
    attempt->finished.notify_all();
  }).detach();
  return attempt;
}

// Leaves the attempt to its thread, or closes the connection it has already made.
void abandon(const std::shared_ptr<ConnectAttempt>& attempt) {
  const std::lock_guard lock(attempt->mutex);
  if (attempt->done) {
    xcb_disconnect(attempt->conn);
  } else {
    attempt->abandoned = true;
  }
}

}  // namespace

struct CaptureDevice::Impl {
  xcb_connection_t* conn = nullptr;
  const xcb_setup_t* setup = nullptr;
  xcb_window_t root = 0;
  uint16_t screen_width = 0;
  uint16_t screen_height = 0;
  xcb_atom_t net_wm_name = XCB_NONE;
  bool shm = false;        // the server offers MIT-SHM and attaching works
  bool composite = false;  // the server offers Composite: windows are read from their pixmaps
  xcb_window_t redirected = XCB_NONE;  // the frame this connection keeps redirected
  ShmSegment segment;
  std::shared_ptr<ConnectAttempt> pending;  // a connection the server has not yet answered

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    close();
    if (pending) abandon(pending);
  }

  // Open and not broken: requests may be sent.
  bool live() const { return conn != nullptr && xcb_connection_has_error(conn) == 0; }

  // Back to the state before the display was opened (the server holds nothing after it).
  void close() {
    drop_segment();
    if (conn != nullptr) xcb_disconnect(conn);
    conn = nullptr;
    setup = nullptr;
    root = 0;
    shm = false;
    composite = false;
    redirected = XCB_NONE;
  }

  void drop_segment() {
    if (segment.addr == nullptr) return;
    if (conn != nullptr && xcb_connection_has_error(conn) == 0) {
      xcb_shm_detach(conn, segment.seg);
      xcb_flush(conn);
    }
    shmdt(segment.addr);
    segment = {};
  }
};

CaptureDevice::CaptureDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CaptureDevice::CaptureDevice(CaptureDevice&&) noexcept = default;
CaptureDevice& CaptureDevice::operator=(CaptureDevice&&) noexcept = default;
CaptureDevice::~CaptureDevice() = default;

std::string PlatformError::description() const {
  return "error " + std::to_string(code) + ": " + message;
}

namespace {

// Makes sure the shared segment holds at least `bytes`: made again when a window got larger,
// and when it needs less than a quarter of it, so one huge frame does not hold memory for good.
// False when shared memory cannot serve this capture (the caller reads the plain way).
bool ensure_segment(CaptureDevice::Impl& d, size_t bytes, Clock::time_point deadline) {
  if (d.segment.addr != nullptr && d.segment.size >= bytes && bytes >= d.segment.size / 4) {
    return true;
  }
  d.drop_segment();
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  const xcb_shm_seg_t seg = xcb_generate_id(d.conn);
  const auto cookie = xcb_shm_attach_checked(d.conn, seg, static_cast<uint32_t>(id), 0);
  const bool answered = sync(d.conn, deadline);
  XPtr<xcb_generic_error_t> error(answered ? xcb_request_check(d.conn, cookie) : nullptr);
  // Once the server holds the segment, marking it removed frees it when both sides let go.
  shmctl(id, IPC_RMID, nullptr);
  if (!answered || error) {
    shmdt(addr);
    // A server that cannot attach (another machine, other user) never will: read plainly.
    if (error) d.shm = false;
    return false;
  }
  d.segment = {addr, bytes, seg};
  return true;
}

Result<xcb_window_t> outermost_frame(const CaptureDevice::Impl& d, xcb_window_t window,
                                     Clock::time_point deadline) {
  for (;;) {
    const auto cookie = xcb_query_tree(d.conn, window);
    auto tree =
        await_typed<xcb_query_tree_reply_t>(d.conn, cookie.sequence, deadline, "query_tree");
    if (!tree) return tree.error();
    const xcb_window_t parent = tree.value()->parent;
    if (parent == XCB_NONE || parent == tree.value()->root) return window;
    window = parent;
  }
}

const xcb_format_t* pixmap_format(const xcb_setup_t* setup, uint8_t depth) {
  const xcb_format_t* formats = xcb_setup_pixmap_formats(setup);
  const int count = xcb_setup_pixmap_formats_length(setup);
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) return &formats[i];
  }
  return nullptr;
}

const xcb_visualtype_t* find_visual(const xcb_setup_t* setup, xcb_visualid_t id) {
  for (auto s = xcb_setup_roots_iterator(setup); s.rem != 0; xcb_screen_next(&s)) {
    for (auto dp = xcb_screen_allowed_depths_iterator(s.data); dp.rem != 0; xcb_depth_next(&dp)) {
      for (auto v = xcb_depth_visuals_iterator(dp.data); v.rem != 0; xcb_visualtype_next(&v)) {
        if (v.data->visual_id == id) return v.data;
      }
    }
  }
  return nullptr;
}

// One channel of a true-colour pixel: where its bits lie, and each of their values in 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  std::vector<uint8_t> to_8bit;
};

// False for a mask whose bits are not one run, or are too many to scale by a table.
bool make_channel(uint32_t mask, Channel& channel) {
  if (mask == 0) return false;
  const int shift = std::countr_zero(mask);
  const uint32_t max = mask >> shift;
  if ((max & (max + 1)) != 0 || max > 0xffff) return false;
  channel.mask = mask;
  channel.shift = shift;
  channel.to_8bit.resize(max + 1);
  for (uint32_t v = 0; v <= max; ++v) {
    channel.to_8bit[v] = static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
  return true;
}

// How the pixels of one drawable are laid out in a ZPixmap image.
struct PixelLayout {
  uint32_t bits_per_pixel = 0;
  uint32_t scanline_pad = 0;
  // B, G, R, X in memory (32-bit little-endian pixels, 8-bit channels in the usual places):
  // the bytes are taken as they are. Otherwise the channels below are scaled.
  bool bgrx = false;
  bool msb_first = false;
  Channel red;
  Channel green;
  Channel blue;
};

const char* visual_class_name(uint8_t visual_class) {
  static constexpr const char* kNames[] = {"StaticGray",  "GrayScale", "StaticColor",
                                           "PseudoColor", "TrueColor", "DirectColor"};
  if (visual_class < std::size(kNames)) return kNames[visual_class];
  return "unknown visual class";
}

// The refusal of a format the capture cannot read, naming it.
PlatformError unsupported_format(uint8_t depth, const xcb_format_t* format,
                                 const xcb_visualtype_t* visual) {
  std::string name = std::string(kFormatText) + ": depth " + std::to_string(depth) + ", ";
  name += format != nullptr ? std::to_string(format->bits_per_pixel) + " bits a pixel"
                            : std::string("no pixmap format");
  name += ", ";
  name += visual != nullptr ? visual_class_name(visual->_class) : "no visual";
  return PlatformError{kUnsupportedFormatCode, name};
}

// The layout of a true-colour drawable of 16, 24 or 32 bits a pixel, read with the channel
// masks of the window's own visual; the refusal for any other.
Result<PixelLayout> pixel_layout(const xcb_setup_t* setup, uint8_t depth,
                                 xcb_visualid_t visual_id) {
  const xcb_format_t* format = pixmap_format(setup, depth);
  const xcb_visualtype_t* visual = find_visual(setup, visual_id);
  if (format == nullptr || visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR) {
    return unsupported_format(depth, format, visual);
  }
  const uint32_t bits = format->bits_per_pixel;
  if (bits != 16 && bits != 24 && bits != 32) return unsupported_format(depth, format, visual);
  PixelLayout layout;
  layout.bits_per_pixel = bits;
  layout.scanline_pad = format->scanline_pad;
  layout.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  layout.bgrx = bits == 32 && !layout.msb_first && visual->red_mask == 0xff0000 &&
                visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
  if (layout.bgrx) return layout;
  const uint64_t pixel_values = uint64_t{1} << bits;
  const bool read = make_channel(visual->red_mask, layout.red) &&
                    make_channel(visual->green_mask, layout.green) &&
                    make_channel(visual->blue_mask, layout.blue) &&
                    (visual->red_mask | visual->green_mask | visual->blue_mask) < pixel_values;
  if (!read) return unsupported_format(depth, format, visual);
  return layout;
}

// Where one capture reads: a rectangle of a drawable, and where it lands in the image of the
// frame's full size. What the rectangle does not cover stays black.
struct Source {
  xcb_drawable_t drawable = 0;
  uint8_t depth = 0;
  xcb_visualid_t visual = 0;  // the window's: a pixmap's image comes without one
  int16_t x = 0;
  int16_t y = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t to_x = 0;
  uint32_t to_y = 0;
  uint32_t frame_width = 0;
  uint32_t frame_height = 0;
};

// The frame's image: the read rows without their padding, every pixel opaque.
CaptureImage to_capture_image(const uint8_t* src, uint32_t stride, const Source& s) {
  const size_t bytes = size_t{s.frame_width} * s.frame_height * 4;
  CaptureImage image{s.frame_width, s.frame_height, {}};
  image.pixels.reserve(bytes);
  // A fresh frame every poll would fault in its pages one by one (the allocator hands them
  // back between polls); large pages make that a handful of faults.
  const auto begin = reinterpret_cast<uintptr_t>(image.pixels.data());
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  image.pixels.resize(bytes);
  const bool whole = s.width == s.frame_width && s.height == s.frame_height;
  if (!whole) {
    for (size_t i = 3; i < bytes; i += 4) image.pixels[i] = 255;
  }
  const size_t row_bytes = size_t{s.width} * 4;
  for (uint32_t y = 0; y < s.height; ++y) {
    const uint8_t* in = src + size_t{y} * stride;
    uint8_t* out = image.pixels.data() + ((size_t{s.to_y} + y) * s.frame_width + s.to_x) * 4;
    std::memcpy(out, in, row_bytes);
    for (size_t i = 3; i < row_bytes; i += 4) out[i] = 255;
  }
  return image;
}

// The frame's image from pixels of any other true-colour layout: each channel scaled to 8 bits.
CaptureImage convert_to_capture_image(const uint8_t* src, uint32_t stride, const Source& s,
                                      const PixelLayout& layout) {
  CaptureImage image{s.frame_width, s.frame_height,
                     std::vector<uint8_t>(size_t{s.frame_width} * s.frame_height * 4)};
  for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  const uint32_t bytes = layout.bits_per_pixel / 8;
  for (uint32_t y = 0; y < s.height; ++y) {
    const uint8_t* in = src + size_t{y} * stride;
    uint8_t* out = image.pixels.data() + ((size_t{s.to_y} + y) * s.frame_width + s.to_x) * 4;
    for (uint32_t x = 0; x < s.width; ++x, in += bytes, out += 4) {
      uint32_t pixel = 0;
      for (uint32_t b = 0; b < bytes; ++b) {
        pixel |= uint32_t{in[b]} << (8 * (layout.msb_first ? bytes - 1 - b : b));
      }
      out[0] = layout.blue.to_8bit[(pixel & layout.blue.mask) >> layout.blue.shift];
      out[1] = layout.green.to_8bit[(pixel & layout.green.mask) >> layout.green.shift];
      out[2] = layout.red.to_8bit[(pixel & layout.red.mask) >> layout.red.shift];
    }
  }
  return image;
}

bool name_equals(const xcb_get_property_reply_t* p, const std::string& title) {
  if (p == nullptr || p->type == XCB_NONE || p->format != 8) return false;
  const auto len = static_cast<size_t>(xcb_get_property_value_length(p));
  return p->bytes_after == 0 && len == title.size() &&
         std::memcmp(xcb_get_property_value(p), title.data(), len) == 0;
}

struct WindowFacts {
  xcb_window_t window = 0;
  XPtr<xcb_get_property_reply_t> net_name;
  XPtr<xcb_get_property_reply_t> plain_name;
  XPtr<xcb_query_tree_reply_t> tree;
};

// Depth first, top-most window first (the server lists children bottom to top); the names and
// children of one level are asked for together.
xcb_window_t search(const CaptureDevice::Impl& d, const xcb_query_tree_reply_t& parent,
                    const std::string& title, Clock::time_point deadline) {
  const xcb_window_t* children = xcb_query_tree_children(&parent);
  const int count = xcb_query_tree_children_length(&parent);
  const auto longs = static_cast<uint32_t>(title.size() / 4 + 1);
  struct Cookies {
    unsigned net, plain, tree;
  };
  std::vector<Cookies> cookies;
  cookies.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    cookies.push_back({xcb_get_property(d.conn, 0, children[i], d.net_wm_name,
                                        XCB_GET_PROPERTY_TYPE_ANY, 0, longs)
                           .sequence,
                       xcb_get_property(d.conn, 0, children[i], XCB_ATOM_WM_NAME,
                                        XCB_GET_PROPERTY_TYPE_ANY, 0, longs)
                           .sequence,
                       xcb_query_tree(d.conn, children[i]).sequence});
  }
  std::vector<WindowFacts> facts(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // A window that vanished meanwhile simply has no name and no children.
    auto net = await_typed<xcb_get_property_reply_t>(d.conn, cookies[i].net, deadline, "name");
    auto plain = await_typed<xcb_get_property_reply_t>(d.conn, cookies[i].plain, deadline, "name");
    auto tree = await_typed<xcb_query_tree_reply_t>(d.conn, cookies[i].tree, deadline, "tree");
    facts[i].window = children[i];
    if (net) facts[i].net_name = std::move(net.value());
    if (plain) facts[i].plain_name = std::move(plain.value());
    if (tree) facts[i].tree = std::move(tree.value());
  }
  for (auto f_it = facts.rbegin(); f_it != facts.rend(); ++f_it) {
    const WindowFacts& f = *f_it;
    const bool has_net = f.net_name && f.net_name->type != XCB_NONE;
    if (name_equals(has_net ? f.net_name.get() : f.plain_name.get(), title)) return f.window;
    if (f.tree) {
      if (const xcb_window_t hit = search(d, *f.tree, title, deadline)) return hit;
    }
  }
  return 0;
}

// ".png" in any letter case, as the image codecs match extensions.
bool has_png_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == kPngExtension;
}

std::optional<double> dpi_from_resources(std::string_view db) {
  std::optional<double> dpi;
  while (!db.empty()) {
    const size_t end = db.find('\n');
    std::string_view line = db.substr(0, end);
    db = end == std::string_view::npos ? std::string_view() : db.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, kDpiResource.size()) != kDpiResource) continue;
    line.remove_prefix(kDpiResource.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() != ':') continue;
    const std::string value(line.substr(1));
    char* stop = nullptr;
    const double v = std::strtod(value.c_str(), &stop);
    if (stop != value.c_str() && v > 0 && v < 100000) dpi = v;  // the last entry wins, as in Xrm
  }
  return dpi;
}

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
  const auto atom_cookie = xcb_intern_atom(d.conn, 0, std::strlen(kNetWmName), kNetWmName);
  auto atom =
      await_typed<xcb_intern_atom_reply_t>(d.conn, atom_cookie.sequence, deadline, "intern_atom");
  if (!atom) return atom.error();
  d.net_wm_name = atom.value()->atom;
  // The extensions' replies came before the atom's, so these look-ups wait for nothing.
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

// The visual of a window, asked for beside other requests and awaited after them.
struct VisualRequest {
  xcb_connection_t* conn;
  unsigned sequence;
  Result<xcb_visualid_t> await(Clock::time_point deadline) const {
    auto reply =
        await_typed<xcb_get_window_attributes_reply_t>(conn, sequence, deadline, "window_visual");
    if (!reply) return reply.error();
    return reply.value()->visual;
  }
};

VisualRequest window_visual(xcb_connection_t* conn, xcb_window_t window) {
  return {conn, xcb_get_window_attributes(conn, window).sequence};
}

// A pixmap named for one capture, freed when the capture is done.
struct NamedPixmap {
  xcb_connection_t* conn = nullptr;
  xcb_pixmap_t id = XCB_NONE;
  NamedPixmap() = default;
  NamedPixmap(const NamedPixmap&) = delete;
  NamedPixmap& operator=(const NamedPixmap&) = delete;
  ~NamedPixmap() {
    if (id == XCB_NONE || xcb_connection_has_error(conn) != 0) return;
    // Checked and discarded: a pixmap the server never made must not leave an error behind.
    xcb_discard_reply(conn, xcb_free_pixmap_checked(conn, id).sequence);
    xcb_flush(conn);
  }
};

// Stops this connection's redirection of the frame it redirected last, if any.
void forget_redirect(CaptureDevice::Impl& d) {
  if (d.redirected == XCB_NONE) return;
  xcb_discard_reply(d.conn, xcb_composite_unredirect_window_checked(
                                d.conn, d.redirected, XCB_COMPOSITE_REDIRECT_AUTOMATIC)
                                .sequence);
  d.redirected = XCB_NONE;
}

// The frame's own pixmap through Composite: whole, whatever covers it and wherever it is. The
// redirection is automatic, so the server still shows the window; it lasts while the
// connection does, and only the first capture of a frame waits for the game to repaint.
Result<Source> pixmap_source(CaptureDevice::Impl& d, xcb_window_t frame, NamedPixmap& pixmap,
                             Clock::time_point deadline) {
  if (d.redirected != frame) {
    forget_redirect(d);
    const auto cookie =
        xcb_composite_redirect_window_checked(d.conn, frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    if (!sync(d.conn, deadline)) {
      xcb_discard_reply(d.conn, cookie.sequence);
      return PlatformError{ETIMEDOUT, std::string("redirect_window: ") + kTimeoutText};
    }
    if (xcb_generic_error_t* error = xcb_request_check(d.conn, cookie)) {
      return request_error(error, "redirect_window");
    }
    d.redirected = frame;
    const auto left = deadline - Clock::now();
    std::this_thread::sleep_for(std::min<Clock::duration>(kRepaintWait, left));
  }
  pixmap.conn = d.conn;
  pixmap.id = xcb_generate_id(d.conn);
  const auto name_cookie = xcb_composite_name_window_pixmap_checked(d.conn, frame, pixmap.id);
  const auto geo_cookie = xcb_get_geometry(d.conn, frame);
  const auto visual = window_visual(d.conn, frame);
  auto geo =
      await_typed<xcb_get_geometry_reply_t>(d.conn, geo_cookie.sequence, deadline, "get_geometry");
  auto visual_id = visual.await(deadline);
  if (!geo || !visual_id) {
    xcb_discard_reply(d.conn, name_cookie.sequence);
    return !geo ? geo.error() : visual_id.error();
  }
  // The geometry's reply came after the naming, so this check makes no further round trip.
  if (xcb_generic_error_t* error = xcb_request_check(d.conn, name_cookie)) {
    pixmap.id = XCB_NONE;
    // Not viewable, or a new window under the id of one redirected before: start afresh.
    forget_redirect(d);
    return request_error(error, "name_window_pixmap");
  }
  const auto& g = *geo.value();
  // The window's pixmap includes its border; the frame's image is what lies inside it.
  const auto border = static_cast<int16_t>(g.border_width);
  return Source{pixmap.id, g.depth, visual_id.value(), border,  border, g.width, g.height,
                0,         0,       g.width,           g.height};
}

// Without Composite the screen is all there is: the part of the frame on it, as shown there.
Result<Source> screen_source(const CaptureDevice::Impl& d, xcb_window_t frame,
                             Clock::time_point deadline) {
  const auto cookie = xcb_get_geometry(d.conn, frame);
  const auto visual = window_visual(d.conn, frame);
  auto geo =
      await_typed<xcb_get_geometry_reply_t>(d.conn, cookie.sequence, deadline, "get_geometry");
  auto visual_id = visual.await(deadline);
  if (!geo) return geo.error();
  if (!visual_id) return visual_id.error();
  const auto& g = *geo.value();
  // The frame is a child of the root, so its position is in screen coordinates.
  const int32_t left = g.x + g.border_width;
  const int32_t top = g.y + g.border_width;
  const int32_t x0 = std::clamp<int32_t>(-left, 0, g.width);
  const int32_t y0 = std::clamp<int32_t>(-top, 0, g.height);
  const int32_t x1 = std::clamp<int32_t>(d.screen_width - left, x0, g.width);
  const int32_t y1 = std::clamp<int32_t>(d.screen_height - top, y0, g.height);
  return Source{frame,
                g.depth,
                visual_id.value(),
                static_cast<int16_t>(x0),
                static_cast<int16_t>(y0),
                static_cast<uint16_t>(x1 - x0),
                static_cast<uint16_t>(y1 - y0),
                static_cast<uint32_t>(x0),
                static_cast<uint32_t>(y0),
                g.width,
                g.height};
}

// Reads the source's rectangle (shared memory where it serves) into the frame's image.
Result<CaptureImage> read_source(CaptureDevice::Impl& d, const Source& s,
                                 Clock::time_point deadline) {
  const auto layout = pixel_layout(d.setup, s.depth, s.visual);
  if (!layout) return layout.error();
  if (s.width == 0 || s.height == 0) return to_capture_image(nullptr, 0, s);
  const uint32_t bits = layout.value().bits_per_pixel;
  const uint32_t pad = layout.value().scanline_pad;
  const uint32_t stride = (uint32_t{s.width} * bits + pad - 1) / pad * pad / 8;
  const size_t needed = size_t{stride} * s.height;

  const uint8_t* src = nullptr;
  size_t src_size = 0;
  XPtr<void> reply_memory;
  if (d.shm && ensure_segment(d, needed, deadline)) {
    const auto cookie = xcb_shm_get_image(d.conn, s.drawable, s.x, s.y, s.width, s.height, ~0u,
                                          XCB_IMAGE_FORMAT_Z_PIXMAP, d.segment.seg, 0);
    auto reply =
        await_typed<xcb_shm_get_image_reply_t>(d.conn, cookie.sequence, deadline, "shm_get_image");
    if (!reply) return reply.error();
    src = static_cast<const uint8_t*>(d.segment.addr);
    src_size = reply.value()->size;
  } else {
    const auto cookie = xcb_get_image(d.conn, XCB_IMAGE_FORMAT_Z_PIXMAP, s.drawable, s.x, s.y,
                                      s.width, s.height, ~0u);
    auto reply = await_typed<xcb_get_image_reply_t>(d.conn, cookie.sequence, deadline, "get_image");
    if (!reply) return reply.error();
    src = xcb_get_image_data(reply.value().get());
    src_size = static_cast<size_t>(xcb_get_image_data_length(reply.value().get()));
    reply_memory.reset(reply.value().release());
  }
  if (src_size < needed) return PlatformError{0, kShortImageText};
  if (layout.value().bgrx) return to_capture_image(src, stride, s);
  return convert_to_capture_image(src, stride, s, layout.value());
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
  return search(d, *tree.value(), title, deadline);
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

Result<CaptureImage> capture_window(const CaptureDevice& device, WindowHandle window) {
  auto& d = device.impl();
  if (window == 0) return PlatformError{kBadWindowCode, kNoWindowText};
  if (d.conn == nullptr) return PlatformError{XCB_CONN_ERROR, kNoDisplayText};
  const auto deadline = Clock::now() + kWaitBound;

  // The whole window as the user sees it: the frame a window manager put around it.
  const auto frame = outermost_frame(d, window, deadline);
  if (!frame) return frame.error();
  NamedPixmap pixmap;
  auto source = d.composite ? pixmap_source(d, frame.value(), pixmap, deadline)
                            : screen_source(d, frame.value(), deadline);
  if (!source) return source.error();
  return read_source(d, source.value(), deadline);
}

// The desktop program keeps no device: each screenshot opens (and closes) its own connection.
bool save_screenshot(const std::string& path) {
  // The file's format follows its extension, and PNG is the one format written here.
  if (!has_png_extension(path)) return false;
  auto device = create_d3d_device();
  if (!device) return false;
  const WindowHandle window = find_window(device.value());
  if (!window_exists(device.value(), window)) return false;
  auto image = capture_window(device.value(), window);
  if (!image) return false;
  std::vector<uint8_t>& px = image.value().pixels;
  for (size_t i = 0; i + 3 < px.size(); i += 4) std::swap(px[i], px[i + 2]);
  const PngImage png{image.value().width, image.value().height, PngColor::kRgba, 8, std::move(px)};
  const auto written = write_png(path, png);
  return written.ok() && written.value();
}

}  // namespace capture
