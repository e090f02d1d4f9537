// A stand-in for the game window: shows a PNG 1:1 in a window titled "umamusume".
//   fakegame <image.png> [--control FILE] [--at X,Y]
// --at places the window's corner at X,Y (off the screen too), beside or under other windows
// of a display without a window manager.
// When FILE's content (a PNG path) changes, or on SIGUSR1, it shows that PNG, resizing the
// window to it. After each image is on screen it prints "shown <path>". Ends on SIGTERM.
#include <poll.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "png_file.hpp"

namespace {

constexpr const char* kTitle = "umamusume";
constexpr int kPollMs = 50;

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_reload = 0;

void on_signal(int sig) {
  if (sig == SIGTERM) g_stop = 1;
  if (sig == SIGUSR1) g_reload = 1;
}

// The control file's content without surrounding white space; empty when unreadable.
std::string read_control(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;             // bytes a row, padded as the server wants
  std::vector<uint8_t> zpixmap;  // pixels of the screen's format in the server's byte order
};

// How the root window's pixels are laid out: one channel mask each (0 on a screen that is not
// true colour, whose pixels are then all 0), bits a pixel and row padding, byte order.
struct PixelLayout {
  uint32_t red_mask = 0;
  uint32_t green_mask = 0;
  uint32_t blue_mask = 0;
  uint32_t bits_per_pixel = 32;
  uint32_t scanline_pad = 32;
  bool msb_first = false;
};

PixelLayout root_layout(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  PixelLayout layout;
  layout.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  const xcb_format_t* formats = xcb_setup_pixmap_formats(setup);
  for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); ++i) {
    if (formats[i].depth != screen->root_depth) continue;
    layout.bits_per_pixel = formats[i].bits_per_pixel;
    layout.scanline_pad = formats[i].scanline_pad;
  }
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem != 0; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem != 0; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != screen->root_visual) continue;
      if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR) return layout;
      layout.red_mask = v.data->red_mask;
      layout.green_mask = v.data->green_mask;
      layout.blue_mask = v.data->blue_mask;
    }
  }
  return layout;
}

// An 8-bit channel scaled to the mask's bits, rounded, and put in its place.
uint32_t to_channel(uint8_t value, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = __builtin_ctz(mask);
  const uint32_t max = mask >> shift;
  return ((value * max + 127) / 255) << shift;
}

std::optional<Picture> load(const std::string& path, const PixelLayout& layout) {
  auto png = capture::read_png_rgba8(path);
  if (!png) {
    std::fprintf(stderr, "fakegame: cannot read %s: %s\n", path.c_str(),
                 png.error().description().c_str());
    return std::nullopt;
  }
  const auto& img = png.value();
  const size_t bytes = layout.bits_per_pixel / 8;
  const size_t pad = layout.scanline_pad / 8;
  const size_t stride = (img.width * bytes + pad - 1) / pad * pad;
  Picture p{img.width, img.height, stride, std::vector<uint8_t>(stride * img.height)};
  for (uint32_t y = 0; y < img.height; ++y) {
    for (uint32_t x = 0; x < img.width; ++x) {
      const uint8_t* rgba = &img.data[(size_t{y} * img.width + x) * 4];
      const uint32_t pixel = to_channel(rgba[0], layout.red_mask) |
                             to_channel(rgba[1], layout.green_mask) |
                             to_channel(rgba[2], layout.blue_mask);
      uint8_t* out = &p.zpixmap[y * stride + x * bytes];
      for (size_t b = 0; b < bytes; ++b) {
        const size_t shift = 8 * (layout.msb_first ? bytes - 1 - b : b);
        out[b] = static_cast<uint8_t>(pixel >> shift);
      }
    }
  }
  return p;
}

class Window {
 public:
  Window(xcb_connection_t* c, xcb_screen_t* screen) : c_(c), screen_(screen) {
    const uint32_t max_len = xcb_get_maximum_request_length(c_) * 4;  // in bytes
    max_put_ = max_len > 64 ? max_len - 64 : 0;
  }

  void create(const Picture& p, int16_t x, int16_t y) {
    window_ = xcb_generate_id(c_);
    const uint32_t values[] = {screen_->black_pixel, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, x, y,
                      static_cast<uint16_t>(p.width), static_cast<uint16_t>(p.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const xcb_atom_t net_wm_name = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, net_wm_name, utf8, 8,
                        std::strlen(kTitle), kTitle);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::strlen(kTitle), kTitle);
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, window_, 0, nullptr);
    xcb_map_window(c_, window_);
  }

  void resize(const Picture& p) {
    const uint32_t size[] = {p.width, p.height};
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  }

  // Uploads the picture into a pixmap in bands of rows, each small enough for one request.
  // Nothing on screen changes yet.
  void prepare(const Picture& p) {
    if (pixmap_ != 0) xcb_free_pixmap(c_, pixmap_);
    pixmap_ = xcb_generate_id(c_);
    xcb_create_pixmap(c_, screen_->root_depth, pixmap_, window_, static_cast<uint16_t>(p.width),
                      static_cast<uint16_t>(p.height));
    width_ = p.width;
    height_ = p.height;
    const size_t row = p.stride;
    const size_t rows_per_put = std::max<size_t>(1, max_put_ / row);
    for (uint32_t y = 0; y < p.height; y += static_cast<uint32_t>(rows_per_put)) {
      const uint32_t rows = std::min<uint32_t>(static_cast<uint32_t>(rows_per_put), p.height - y);
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, static_cast<uint16_t>(p.width),
                    static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, screen_->root_depth,
                    static_cast<uint32_t>(rows * row), &p.zpixmap[y * row]);
    }
  }

  // Paints the prepared picture with one request, so a capture sees the old or the new
  // picture, never a mix.
  void paint() {
    xcb_copy_area(c_, pixmap_, window_, gc_, 0, 0, 0, 0, static_cast<uint16_t>(width_),
                  static_cast<uint16_t>(height_));
  }

  // Switches to a new picture: size and content change while no other client is served.
  void show(const Picture& p) {
    prepare(p);
    xcb_grab_server(c_);
    resize(p);
    paint();
    xcb_ungrab_server(c_);
  }

  void destroy() {
    if (window_ != 0) xcb_destroy_window(c_, window_);
    window_ = 0;
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto cookie = xcb_intern_atom(c_, 0, std::strlen(name), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
    const xcb_atom_t a = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return a;
  }

  xcb_connection_t* c_;
  xcb_screen_t* screen_;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  xcb_pixmap_t pixmap_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  size_t max_put_ = 0;
};

// A round trip: everything sent before has been carried out by the server.
void round_trip(xcb_connection_t* c) {
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void announce(const std::string& path) {
  std::printf("shown %s\n", path.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string first;
  std::string control;
  int x = 0;
  int y = 0;
  bool usage_error = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--control" && i + 1 < argc) {
      control = argv[++i];
    } else if (arg == "--at" && i + 1 < argc) {
      usage_error = usage_error || std::sscanf(argv[++i], "%d,%d", &x, &y) != 2;
    } else if (first.empty()) {
      first = arg;
    } else {
      first.clear();
      break;
    }
  }
  if (first.empty() || usage_error) {
    std::fprintf(stderr, "usage: fakegame <image.png> [--control FILE] [--at X,Y]\n");
    return 2;
  }

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGUSR1, &sa, nullptr);

  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "fakegame: cannot open the display\n");
    return 1;
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && screens.rem != 0; ++i) xcb_screen_next(&screens);
  const PixelLayout layout = root_layout(setup, screens.data);

  std::string last_control = control.empty() ? std::string() : read_control(control);
  auto picture = load(first, layout);
  if (!picture) return 1;
  Window window(c, screens.data);
  window.create(*picture, static_cast<int16_t>(x), static_cast<int16_t>(y));
  window.show(*picture);
  round_trip(c);
  announce(first);

  const int fd = xcb_get_file_descriptor(c);
  while (g_stop == 0) {
    pollfd pfd{fd, POLLIN, 0};
    ::poll(&pfd, 1, kPollMs);
    bool redraw = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      if ((event->response_type & 0x7f) == XCB_EXPOSE) redraw = true;
      std::free(event);
    }
    if (xcb_connection_has_error(c) != 0) return 1;
    if (redraw) {
      window.paint();
      xcb_flush(c);
    }
    if (control.empty()) continue;
    const bool forced = g_reload != 0;
    g_reload = 0;
    const std::string wanted = read_control(control);
    if (wanted.empty() || (!forced && wanted == last_control)) continue;
    last_control = wanted;
    if (auto next = load(wanted, layout)) {
      picture = std::move(next);
      window.show(*picture);
      round_trip(c);
      announce(wanted);
    }
  }
  // Gone from the server before the process ends, so a test sees a stale window at once.
  window.destroy();
  round_trip(c);
  xcb_disconnect(c);
  return 0;
}
