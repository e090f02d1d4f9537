// The capture module against a real X server (Xvfb) and a real window (the fake game).
// Every test sets DISPLAY only through ScopedDisplay, which puts the old value back.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

#include "capture.hpp"
#include "fake_game.hpp"
#include "png_file.hpp"
#include "temp_dir.hpp"
#include "test_png.hpp"
#include "window_manager.hpp"
#include "x_client.hpp"
#include "xvfb.hpp"

namespace tallivex_test {
namespace {

using capture::CaptureDevice;
using capture::CaptureImage;

constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kGreen = {0, 255, 0, 255};
constexpr int kScreenSide = 2200;  // XvfbServer's screen is 2200 x 2200

// Every pixel different, so a swapped channel, a shifted row or padding shows; a pure red
// block in the top-left corner.
Rgba pattern(uint32_t x, uint32_t y) {
  if (x < 40 && y < 30) return kRed;
  return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x * 7 + y * 3),
          255};
}

// What a capture of `pattern` must hold: B, G, R, 255 per pixel.
std::vector<uint8_t> captured_pattern(uint32_t w, uint32_t h) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const Rgba p = pattern(x, y);
      out.insert(out.end(), {p[2], p[1], p[0], 255});
    }
  }
  return out;
}

std::vector<uint8_t> bytes_at(const CaptureImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

CaptureDevice open_device() {
  auto device = capture::create_d3d_device();
  if (!device) throw std::runtime_error(device.error().description());
  return std::move(device.value());
}

// Captures (below `top_rows` title-bar rows) until the image holds `expected` or 10 s have
// passed (the game repaints what a redirection uncovered on its own time); the last capture.
CaptureImage capture_until(const CaptureDevice& device, capture::WindowHandle window,
                           const std::vector<uint8_t>& expected, uint32_t top_rows = 0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto shot = capture::capture_window(device, window, top_rows);
    if (!shot) throw std::runtime_error(shot.error().description());
    if (shot.value().pixels == expected || std::chrono::steady_clock::now() > deadline) {
      return std::move(shot.value());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The fake game showing a picture, and a device that has looked its window up.
struct GameOnScreen {
  GameOnScreen(const XvfbServer& server, const std::filesystem::path& png, ScreenPoint at = {})
      : game(server, png, at), device(open_device()), window(capture::find_window(device)) {}
  FakeGame game;
  CaptureDevice device;
  capture::WindowHandle window;
};

// One private X server, DISPLAY pointing at it, and a folder for pictures.
class OnXvfb : public ::testing::Test {
 protected:
  explicit OnXvfb(DisplayNumber number = DisplayNumber::kLowestFree) : server_({}, number) {}
  // Starts the game showing a w x h picture of one colour.
  std::unique_ptr<GameOnScreen> start_game(uint32_t w, uint32_t h, Rgba fill) {
    const auto png = dir_ / "solid.png";
    write_test_png(png, w, h, fill);
    return std::make_unique<GameOnScreen>(server_, png);
  }
  XvfbServer server_;
  ScopedDisplay display_{server_};
  TempDir dir_;
};
class CaptureWindowHandles : public OnXvfb {
 protected:
  // One of these tests kills its server and starts it again on the same number.
  CaptureWindowHandles() : OnXvfb(DisplayNumber::kApart) {}
};
class FindWindow : public OnXvfb {};
class CaptureWindowFrame : public OnXvfb {};
class SaveScreenshot : public OnXvfb {};

// Runs with and without the server's shared-memory extension, so both read paths are real.
class CaptureWindow : public ::testing::TestWithParam<bool> {
 protected:
  static std::vector<std::string> server_args(bool shm) {
    return shm ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"};
  }
  XvfbServer server_{server_args(GetParam())};
  ScopedDisplay display_{server_};
  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(ReadPaths, CaptureWindow, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Shm" : "Plain"; });

TEST_P(CaptureWindow, GivesTheWindowsPixelsAsBgrWithOpaqueAlpha) {
  const auto png = dir_ / "pattern.png";
  write_test_png(png, 301, 157, pattern);
  GameOnScreen s(server_, png);
  ASSERT_NE(s.window, 0u);
  EXPECT_TRUE(capture::window_exists(s.device, s.window));
  const auto image = capture::capture_window(s.device, s.window, 0);
  ASSERT_TRUE(image.ok()) << image.error().description();

  EXPECT_EQ(image.value().width, 301u);
  EXPECT_EQ(image.value().height, 157u);
  EXPECT_EQ(bytes_at(image.value(), 10, 10), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(image.value().pixels, captured_pattern(301, 157));
}

TEST_P(CaptureWindow, OneDeviceServesCapturesInARowAndFollowsTheWindowsSize) {
  const auto small = dir_ / "small.png";
  const auto large = dir_ / "large.png";
  write_test_png(small, 120, 90, kRed);
  write_test_png(large, 700, 520, kGreen);
  GameOnScreen s(server_, small);
  const auto first = capture::capture_window(s.device, s.window, 0);
  const auto second = capture::capture_window(s.device, s.window, 0);
  ASSERT_TRUE(first.ok()) << first.error().description();
  ASSERT_TRUE(second.ok()) << second.error().description();
  EXPECT_EQ(first.value().pixels, second.value().pixels);
  EXPECT_EQ(second.value().width, 120u);

  s.game.show(large);
  const auto third = capture::capture_window(s.device, s.window, 0);
  ASSERT_TRUE(third.ok()) << third.error().description();
  EXPECT_EQ(third.value().width, 700u);
  EXPECT_EQ(third.value().height, 520u);
  EXPECT_EQ(bytes_at(third.value(), 699, 519), (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST_P(CaptureWindow, AStaleWindowIsAnErrorNeverAnEmptyImage) {
  const auto png = dir_ / "red.png";
  write_test_png(png, 64, 48, kRed);
  GameOnScreen s(server_, png);
  ASSERT_TRUE(capture::capture_window(s.device, s.window, 0).ok());

  s.game.stop();
  EXPECT_FALSE(capture::window_exists(s.device, s.window));
  const auto image = capture::capture_window(s.device, s.window, 0);
  ASSERT_FALSE(image.ok());
  EXPECT_NE(image.error().description(), "");
  EXPECT_EQ(capture::find_window(s.device), 0u);
}

TEST_F(CaptureWindowHandles, AWindowThatDoesNotExistIsAnError) {
  const CaptureDevice device = open_device();
  // 0 names no window; the other id belongs to no client of this server.
  for (const capture::WindowHandle window : {0u, 0x3ffffff0u}) {
    SCOPED_TRACE(window);
    EXPECT_FALSE(capture::window_exists(device, window));
    const auto image = capture::capture_window(device, window, 0);
    ASSERT_FALSE(image.ok());
    EXPECT_NE(image.error().code, 0);
  }
}

TEST_F(FindWindow, MatchesTheTitleExactly) {
  const auto s = start_game(32, 32, kRed);

  const struct {
    std::string title;
    bool found;
  } cases[] = {{"umamusume", true},
               {"umamusum", false},
               {"umamusume ", false},
               {"UMAMUSUME", false},
               {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(capture::find_window(s->device, c.title), c.found ? s->window : 0u);
  }
}

// A window manager puts the game window inside a frame window with a title bar and borders:
// the reader's frame is the game's own pixels below the title bar's rows, a screenshot's the
// whole frame; the game window is still found by its title.
TEST_F(CaptureWindowFrame, TheReadersFrameIsTheClientAreaAScreenshotsTheWholeFrame) {
  const auto game = start_game(200, 100, kRed);
  const GameOnScreen& s = *game;
  ASSERT_NE(s.window, 0u);

  constexpr uint16_t kTitleBar = 24;
  constexpr uint16_t kSide = 3;
  constexpr uint16_t kHandle = 6;
  constexpr uint32_t kRows = 38;  // the reader's title bar at 120 DPI
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
      xcb_connect(server_.display().c_str(), nullptr), xcb_disconnect);
  xcb_connection_t* c = connection.get();
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t frame = xcb_generate_id(c);
  const uint32_t blue = 0x0000ff;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, frame, screen->root, 10, 10, 200 + 2 * kSide,
                    100 + kTitleBar + kHandle, 1, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL, &blue);
  xcb_map_window(c, frame);
  xcb_reparent_window(c, s.window, frame, kSide, kTitleBar);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  EXPECT_EQ(capture::find_window(s.device), s.window);
  // Reparenting remaps the game window; it repaints on its Expose, so wait for the red.
  std::optional<CaptureImage> whole;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    auto shot = capture::capture_whole_window(s.device, s.window);
    ASSERT_TRUE(shot.ok()) << shot.error().description();
    whole = std::move(shot.value());
    if (bytes_at(*whole, kSide + 199, kTitleBar + 99) == std::vector<uint8_t>{0, 0, 255, 255}) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width, 200u + 2 * kSide);
  EXPECT_EQ(whole->height, 100u + kTitleBar + kHandle);
  EXPECT_EQ(bytes_at(*whole, 5, 5), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(bytes_at(*whole, kSide + 5, kTitleBar + 5), (std::vector<uint8_t>{0, 0, 255, 255}));

  const auto reader = capture::capture_window(s.device, s.window, kRows);
  ASSERT_TRUE(reader.ok()) << reader.error().description();
  const CaptureImage& image = reader.value();
  ASSERT_EQ(image.width, 200u);
  ASSERT_EQ(image.height, 100u + kRows);
  std::vector<uint8_t> expected;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      expected.insert(expected.end(), {0, 0, static_cast<uint8_t>(y < kRows ? 0 : 255), 255});
    }
  }
  EXPECT_EQ(image.pixels, expected);
}

// The screen as the server sets it up: whether the capture can read windows through Composite.
class CaptureWhereverTheWindowIs : public ::testing::TestWithParam<bool> {
 protected:
  static std::vector<std::string> server_args(bool composite) {
    return composite ? std::vector<std::string>{}
                     : std::vector<std::string>{"-extension", "Composite"};
  }
  XvfbServer server_{server_args(GetParam())};
  ScopedDisplay display_{server_};
  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Servers, CaptureWhereverTheWindowIs, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Composite" : "NoComposite"; });

struct Rect {
  int x, y, w, h;
};

constexpr uint32_t kCoverRgb = 0x3366cc;
constexpr uint32_t kPatternW = 301;
constexpr uint32_t kPatternH = 157;

// "" when both hold the same pixels, else where they first differ and how.
std::string first_difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                             uint32_t width) {
  if (got.size() != want.size()) return "sizes differ";
  for (size_t i = 0; i < got.size(); i += 4) {
    if (std::equal(&got[i], &got[i] + 4, &want[i])) continue;
    std::ostringstream s;
    s << "pixel " << i / 4 % width << "," << i / 4 / width << ":";
    for (size_t k = 0; k < 4; ++k) s << " " << int{got[i + k]};
    s << " instead of";
    for (size_t k = 0; k < 4; ++k) s << " " << int{want[i + k]};
    return s.str();
  }
  return "";
}

// What a capture of the pattern window at `at` holds below `top_rows` black rows: with
// Composite the window's own pixels; without it, black for the part off the screen.
std::vector<uint8_t> expected_capture(ScreenPoint at, bool composite, uint32_t top_rows) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < kPatternW * top_rows; ++i) out.insert(out.end(), {0, 0, 0, 255});
  for (uint32_t y = 0; y < kPatternH; ++y) {
    for (uint32_t x = 0; x < kPatternW; ++x) {
      const int sx = at.x + static_cast<int>(x);
      const int sy = at.y + static_cast<int>(y);
      const bool on_screen = sx >= 0 && sx < kScreenSide && sy >= 0 && sy < kScreenSide;
      if (!composite && !on_screen) {
        out.insert(out.end(), {0, 0, 0, 255});
      } else {
        const Rgba p = pattern(x, y);
        out.insert(out.end(), {p[2], p[1], p[0], 255});
      }
    }
  }
  return out;
}

TEST_P(CaptureWhereverTheWindowIs, ReadsTheWholeWindowCoveredOrPartlyOffTheScreen) {
  const bool composite = GetParam();
  constexpr uint32_t kTitleRows = 30;
  const auto png = dir_ / "pattern.png";
  write_test_png(png, kPatternW, kPatternH, pattern);
  const int off = 60;
  const struct {
    const char* name;
    ScreenPoint at;
    std::optional<Rect> cover;
  } cases[] = {
      {"covered in the middle", {400, 300}, Rect{450, 320, 120, 90}},
      {"covered over a corner", {400, 300}, Rect{300, 200, 150, 140}},
      {"off the left edge", {-off, 500}, std::nullopt},
      {"off the right edge", {kScreenSide - static_cast<int>(kPatternW) + off, 500}, std::nullopt},
      {"off the bottom edge", {700, kScreenSide - static_cast<int>(kPatternH) + off}, std::nullopt},
      {"off the top edge", {900, -off}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without Composite what the screen read gives for a covered part is undefined.
    if (c.cover && !composite) continue;
    GameOnScreen s(server_, png, c.at);
    ASSERT_NE(s.window, 0u);
    XClient client(server_);
    if (c.cover)
      client.cover(static_cast<int16_t>(c.cover->x), static_cast<int16_t>(c.cover->y),
                   static_cast<uint16_t>(c.cover->w), static_cast<uint16_t>(c.cover->h), kCoverRgb);
    const auto expected = expected_capture(c.at, composite, kTitleRows);
    const CaptureImage image = capture_until(s.device, s.window, expected, kTitleRows);
    EXPECT_EQ(image.width, kPatternW);
    EXPECT_EQ(image.height, kPatternH + kTitleRows);
    EXPECT_EQ(first_difference(image.pixels, expected, kPatternW), "");
  }
}

// Where `part` (width x part_height pixels of 4 bytes) stands inside `whole`, if anywhere.
std::optional<std::pair<uint32_t, uint32_t>> find_inside(const capture::PngImage& whole,
                                                         const std::vector<uint8_t>& part,
                                                         uint32_t width) {
  const uint32_t height = static_cast<uint32_t>(part.size() / 4 / width);
  const size_t row = size_t{width} * 4;
  auto matches = [&](uint32_t dx, uint32_t dy) {
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* at = &whole.data[((size_t{dy} + y) * whole.width + dx) * 4];
      if (!std::equal(at, at + row, &part[y * row])) return false;
    }
    return true;
  };
  for (uint32_t dy = 0; dy + height <= whole.height; ++dy) {
    for (uint32_t dx = 0; dx + width <= whole.width; ++dx) {
      if (matches(dx, dy)) return std::pair(dx, dy);
    }
  }
  return std::nullopt;
}

// The frame extents the window manager announces on `window` (left, right, top, bottom), waited
// for up to 10 s; none when it announces none.
std::optional<std::array<uint32_t, 4>> announced_extents(const XvfbServer& server,
                                                         xcb_window_t window) {
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
      xcb_connect(server.display().c_str(), nullptr), xcb_disconnect);
  xcb_connection_t* c = connection.get();
  constexpr std::string_view kName = "_NET_FRAME_EXTENTS";
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, kName.size(), kName.data()), nullptr),
      std::free);
  if (!atom) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr),
        std::free);
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 16) {
      std::array<uint32_t, 4> extents{};
      std::memcpy(extents.data(), xcb_get_property_value(reply.get()), sizeof extents);
      return extents;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The edges of `image` (R, G, B, A) that are black from end to end, such as the invisible
// borders a window manager leaves around its visible frame; "" when none is.
std::string black_edges(const capture::PngImage& image) {
  auto black = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &image.data[(size_t{y} * image.width + x) * 4];
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  };
  auto column = [&](uint32_t x) {
    for (uint32_t y = 0; y < image.height; ++y) {
      if (!black(x, y)) return false;
    }
    return true;
  };
  auto row = [&](uint32_t y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      if (!black(x, y)) return false;
    }
    return true;
  };
  std::string edges;
  if (column(0)) edges += " left";
  if (column(image.width - 1)) edges += " right";
  if (row(0)) edges += " top";
  if (row(image.height - 1)) edges += " bottom";
  return edges;
}

// In the frames of Debian's window managers, as they come: the reader's frame is exactly the
// game's own pixels below the title bar's rows; a screenshot is the window as the user sees it,
// the game's area and the frame extents the window manager announces around it (not the
// invisible borders metacity adds around its visible frame, nor less than fluxbox's border).
// Read through Composite, and from the screen on a server without it.
TEST(CaptureOnDesktop, TheReadersFrameIsTheGamesAreaAndAScreenshotKeepsTheFrame) {
  constexpr uint32_t kTitleRows = 38;
  const struct {
    const char* program;
    bool composite;
    const char* black_edges;  // the edges its theme draws black from end to end
  } desktops[] = {{"openbox", true, ""},
                  {"fluxbox", true, ""},
                  {"icewm", true, " right bottom"},  // the dark side of its bevelled border
                  {"xfwm4", true, ""},
                  {"metacity", true, ""},
                  {"fluxbox", false, ""},
                  {"metacity", false, ""}};
  for (const auto& [program, composite, drawn_black] : desktops) {
    SCOPED_TRACE(std::string(program) + (composite ? "" : " without Composite"));
    XvfbServer server(composite ? std::vector<std::string>{}
                                : std::vector<std::string>{"-extension", "Composite"});
    const ScopedDisplay display(server);
    TempDir dir;
    write_test_png(dir / "pattern.png", kPatternW, kPatternH, pattern);
    const WindowManager window_manager(server, program);
    const GameOnScreen s(server, dir / "pattern.png");
    window_manager.wait_framed();

    const auto expected = expected_capture({}, true, kTitleRows);
    const CaptureImage image = capture_until(s.device, s.window, expected, kTitleRows);
    EXPECT_EQ(image.width, kPatternW);
    EXPECT_EQ(image.height, kPatternH + kTitleRows);
    EXPECT_EQ(first_difference(image.pixels, expected, kPatternW), "");

    const auto extents = announced_extents(server, s.window);
    ASSERT_TRUE(extents) << program << " announced no frame extents";
    const auto [left, right, top, bottom] = *extents;
    const auto source = capture::read_png_rgba8((dir / "pattern.png").string());
    ASSERT_TRUE(source.ok());
    // The window manager paints its frame on its own time: screenshots until it shows, or 10 s.
    const auto path = dir / "shot.png";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      ASSERT_TRUE(capture::save_screenshot(path.string()).written);
      const auto shot = capture::read_png_rgba8(path.string());
      ASSERT_TRUE(shot.ok()) << shot.error().description();
      const auto game_at = find_inside(shot.value(), source.value().data, kPatternW);
      const std::string edges = black_edges(shot.value());
      if ((game_at && edges == drawn_black) || std::chrono::steady_clock::now() > deadline) {
        EXPECT_EQ(shot.value().width, kPatternW + left + right);
        EXPECT_EQ(shot.value().height, kPatternH + top + bottom);
        EXPECT_EQ(game_at, std::make_optional(std::pair(left, top)));
        EXPECT_EQ(edges, drawn_black);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

// A screenshot opens its own connection each time, so it redirects the window afresh.
TEST_F(SaveScreenshot, WritesTheWholeWindowCoveredOrPartlyOffTheScreen) {
  write_test_png(dir_ / "pattern.png", kPatternW, kPatternH, pattern);
  const auto source = capture::read_png_rgba8((dir_ / "pattern.png").string());
  ASSERT_TRUE(source.ok());
  const struct {
    const char* name;
    ScreenPoint at;
    bool covered;
  } cases[] = {{"covered", {100, 100}, true}, {"off the left edge", {-80, 100}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGame game(server_, dir_ / "pattern.png", c.at);
    XClient client(server_);
    if (c.covered) client.cover(120, 90, 200, 100, kCoverRgb);
    const auto path = dir_ / "shot.png";
    std::vector<uint8_t> pixels;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pixels != source.value().data && std::chrono::steady_clock::now() < deadline) {
      ASSERT_TRUE(capture::save_screenshot(path.string()).written);
      const auto shot = capture::read_png_rgba8(path.string());
      ASSERT_TRUE(shot.ok()) << shot.error().description();
      EXPECT_EQ(shot.value().width, kPatternW);
      pixels = shot.value().data;
    }
    EXPECT_EQ(first_difference(pixels, source.value().data, kPatternW), "");
  }
}

// Of two windows titled "umamusume", the one in front is read, as the user sees it.
TEST_F(FindWindow, TakesTheFrontOneOfTwoGameWindows) {
  write_test_png(dir_ / "red.png", 80, 60, kRed);
  write_test_png(dir_ / "green.png", 80, 60, kGreen);
  FakeGame back(server_, dir_ / "red.png", {0, 0});
  const CaptureDevice device = open_device();
  const capture::WindowHandle red = capture::find_window(device);
  FakeGame front(server_, dir_ / "green.png", {40, 30});
  const capture::WindowHandle green = capture::find_window(device);
  ASSERT_NE(red, 0u);
  ASSERT_NE(green, red);

  const auto image = capture::capture_window(device, green, 0);
  ASSERT_TRUE(image.ok()) << image.error().description();
  EXPECT_EQ(bytes_at(image.value(), 5, 5), (std::vector<uint8_t>{0, 255, 0, 255}));

  XClient client(server_);
  client.raise(red);
  EXPECT_EQ(capture::find_window(device), red);
}

// The X server ends under a running device and a new one comes up on the same display: the
// polls in between find no window, the ones after find and read the game again.
TEST_F(CaptureWindowHandles, TheDisplayIsOpenedAgainOnceItIsBack) {
  write_test_png(dir_ / "red.png", 64, 48, kRed);
  write_test_png(dir_ / "green.png", 64, 48, kGreen);
  auto game = std::make_unique<FakeGame>(server_, dir_ / "red.png");
  const CaptureDevice device = open_device();
  ASSERT_TRUE(capture::capture_window(device, capture::find_window(device), 0).ok());

  server_.kill();
  game.reset();
  for (int poll = 0; poll < 3; ++poll) {
    const capture::WindowHandle window = capture::find_window(device);
    EXPECT_EQ(window, 0u);
    EXPECT_FALSE(capture::window_exists(device, window));
  }

  server_.restart();
  game = std::make_unique<FakeGame>(server_, dir_ / "green.png");
  const capture::WindowHandle window = capture::find_window(device);
  ASSERT_NE(window, 0u);
  const auto image = capture::capture_window(device, window, 0);
  ASSERT_TRUE(image.ok()) << image.error().description();
  EXPECT_EQ(bytes_at(image.value(), 5, 5), (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST(CreateDevice, FailsWithoutADisplay) {
  // No DISPLAY at all, and a display where no server listens.
  TempDir dir;
  const std::optional<std::string> names[] = {std::nullopt, ":5999"};
  for (const auto& name : names) {
    SCOPED_TRACE(name.value_or("(unset)"));
    std::optional<ScopedDisplay> display;
    if (name) {
      display.emplace(*name);
    } else {
      display.emplace();
    }
    const auto device = capture::create_d3d_device();
    ASSERT_FALSE(device.ok());
    EXPECT_NE(device.error().description(), "");
    EXPECT_FALSE(capture::save_screenshot((dir / "shot.png").string()).written);
    EXPECT_FALSE(std::filesystem::exists(dir / "shot.png"));
  }
}

TEST(WindowDpi, ReadsXftDpiOrAnswers96) {
  const struct {
    std::optional<int> xft_dpi;
    uint32_t expected;
  } cases[] = {{std::nullopt, 96}, {120, 120}, {144, 144}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    XvfbServer server;
    ScopedDisplay display(server);
    if (c.xft_dpi) server.set_dpi(*c.xft_dpi);
    TempDir dir;
    write_test_png(dir / "red.png", 32, 32, kRed);
    GameOnScreen s(server, dir / "red.png");
    EXPECT_EQ(capture::window_dpi(s.device, s.window), c.expected);
  }
}

TEST_F(SaveScreenshot, WritesTheWindowAsRgbaPng) {
  write_test_png(dir_ / "pattern.png", 257, 131, pattern);
  FakeGame game(server_, dir_ / "pattern.png");
  const auto path = dir_ / "shot.png";
  write_file(path, "an older file in the way");

  ASSERT_TRUE(capture::save_screenshot(path.string()).written);
  const auto shot = capture::read_png_rgba8(path.string());
  ASSERT_TRUE(shot.ok()) << shot.error().description();
  EXPECT_EQ(shot.value().width, 257u);
  EXPECT_EQ(shot.value().height, 131u);
  const auto source = capture::read_png_rgba8((dir_ / "pattern.png").string());
  ASSERT_TRUE(source.ok());
  // Red stays red: the file holds exactly what the window shows, R, G, B, A.
  EXPECT_EQ(std::vector<uint8_t>(shot.value().data.begin(), shot.value().data.begin() + 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(shot.value().data, source.value().data);
}

TEST_F(SaveScreenshot, FailsWithoutWritingForAMissingFolder) {
  const auto game = start_game(40, 30, kRed);
  const auto folder = dir_ / "screenshot";

  EXPECT_FALSE(capture::save_screenshot((folder / "shot.png").string()).written);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(SaveScreenshot, OnlyAPngExtensionInAnyCaseIsWritten) {
  const auto game = start_game(40, 30, kRed);
  const struct {
    const char* name;
    bool written;
  } cases[] = {{"shot.PNG", true}, {"shot.Png", true}, {"shot.txt", false},
               {"shot", false},    {".png", false},    {"shot.png.bak", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / c.name;
    EXPECT_EQ(capture::save_screenshot(path.string()).written, c.written);
    EXPECT_EQ(std::filesystem::exists(path), c.written);
    if (c.written) {
      const auto shot = capture::read_png_rgba8(path.string());
      ASSERT_TRUE(shot.ok()) << shot.error().description();
      EXPECT_EQ(shot.value().width, 40u);
    }
  }
}

TEST_F(SaveScreenshot, FailsWithoutAGameWindow) {
  const auto path = dir_ / "shot.png";
  EXPECT_FALSE(capture::save_screenshot(path.string()).written);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A call to a server that does not answer would otherwise block for ever; this bound is far
// beyond the capture's own wait.
constexpr auto kHangBound = std::chrono::seconds(30);

// The server ends and comes back stopped: accepting connections, answering nothing. The poll
// that opens the display again finds no window instead of waiting for it, and once the server
// answers again the game is found and read.
TEST_F(CaptureWindowHandles, AServerThatDoesNotAnswerIsNoWindowUntilItDoes) {
  write_test_png(dir_ / "red.png", 64, 48, kRed);
  write_test_png(dir_ / "green.png", 64, 48, kGreen);
  auto game = std::make_unique<FakeGame>(server_, dir_ / "red.png");
  const CaptureDevice device = open_device();
  ASSERT_NE(capture::find_window(device), 0u);

  server_.kill();
  game.reset();
  EXPECT_EQ(capture::find_window(device), 0u);
  server_.restart();
  game = std::make_unique<FakeGame>(server_, dir_ / "green.png");
  server_.stop();
  auto poll = std::async(std::launch::async, [&] { return capture::find_window(device); });
  const bool answered = poll.wait_for(kHangBound) == std::future_status::ready;
  server_.resume();  // also ends a call that hung
  ASSERT_TRUE(answered) << "find_window waited for a stopped server";
  EXPECT_EQ(poll.get(), 0u);

  capture::WindowHandle window = 0;
  for (int poll_count = 0; poll_count < 5 && window == 0; ++poll_count) {
    window = capture::find_window(device);
  }
  ASSERT_NE(window, 0u);
  const auto image = capture::capture_window(device, window, 0);
  ASSERT_TRUE(image.ok()) << image.error().description();
  EXPECT_EQ(bytes_at(image.value(), 5, 5), (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST_F(CaptureWindowHandles, NoDeviceIsMadeOnAServerThatDoesNotAnswer) {
  server_.stop();
  auto made = std::async(std::launch::async, [] { return capture::create_d3d_device().ok(); });
  const bool answered = made.wait_for(kHangBound) == std::future_status::ready;
  server_.resume();
  ASSERT_TRUE(answered) << "create_d3d_device waited for a stopped server";
  EXPECT_FALSE(made.get());
  // Once the server answers again, a device is made as before.
  EXPECT_TRUE(capture::create_d3d_device().ok());
}

// Screens of other depths: the window's pixels come back as 8-bit B, G, R, 255, every channel
// scaled from the bits its visual gives it (10 bits on a 30-bit screen, 5-6-5 on a 16-bit one).
class CaptureOnDepth : public ::testing::TestWithParam<int> {
 protected:
  XvfbServer server_{{"-screen", "0", "800x600x" + std::to_string(GetParam())}};
  ScopedDisplay display_{server_};
  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Depths, CaptureOnDepth, ::testing::Values(16, 30),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

// An 8-bit channel as a server of `bits` bits for it keeps it, and back to 8 bits.
uint8_t through_bits(uint8_t value, int bits) {
  const uint32_t max = (1u << bits) - 1;
  const uint32_t kept = (value * max + 127) / 255;
  return static_cast<uint8_t>((kept * 255 + max / 2) / max);
}

TEST_P(CaptureOnDepth, GivesTheWindowsPixelsAsBgrWithOpaqueAlpha) {
  const auto png = dir_ / "pattern.png";
  write_test_png(png, 301, 157, pattern);
  GameOnScreen s(server_, png);
  ASSERT_NE(s.window, 0u);
  const auto image = capture::capture_window(s.device, s.window, 0);
  ASSERT_TRUE(image.ok()) << image.error().description();

  const bool deep = GetParam() == 30;
  std::vector<uint8_t> expected = captured_pattern(301, 157);
  for (size_t i = 0; i < expected.size(); i += 4) {
    expected[i] = through_bits(expected[i], deep ? 10 : 5);
    expected[i + 1] = through_bits(expected[i + 1], deep ? 10 : 6);
    expected[i + 2] = through_bits(expected[i + 2], deep ? 10 : 5);
  }
  if (deep) {
    EXPECT_EQ(expected, captured_pattern(301, 157));  // 10 bits keep every 8-bit value
  }
  EXPECT_EQ(image.value().width, 301u);
  EXPECT_EQ(image.value().height, 157u);
  EXPECT_EQ(bytes_at(image.value(), 10, 10), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(image.value().pixels, expected);
}

// A screen that is not true colour cannot be read: the error says so and names the format.
TEST(CaptureOnColourMap, IsAnErrorNamingTheFormat) {
  XvfbServer server({"-screen", "0", "800x600x8"});
  ScopedDisplay display(server);
  TempDir dir;
  write_test_png(dir / "red.png", 64, 48, kRed);
  GameOnScreen s(server, dir / "red.png");
  ASSERT_NE(s.window, 0u);
  const auto image = capture::capture_window(s.device, s.window, 0);
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().code, capture::kUnsupportedFormatCode);
  EXPECT_EQ(image.error().message,
            "unsupported pixel format: depth 8, 8 bits a pixel, PseudoColor");
}

// Bytes of the System V shared memory this process has attached (the capture's segment).
size_t attached_shared_memory() {
  std::ifstream maps("/proc/self/maps");
  size_t total = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/SYSV") == std::string::npos) continue;
    std::istringstream range(line);
    uintptr_t from = 0;
    uintptr_t to = 0;
    char dash = 0;
    range >> std::hex >> from >> dash >> to;
    total += to - from;
  }
  return total;
}

// After a large frame, a small one: the shared segment is made again at the small size.
TEST_F(CaptureWindowHandles, TheSharedSegmentShrinksWithTheWindow) {
  write_test_png(dir_ / "large.png", 2000, 1500, kRed);
  write_test_png(dir_ / "small.png", 100, 80, kGreen);
  GameOnScreen s(server_, dir_ / "large.png");
  ASSERT_TRUE(capture::capture_window(s.device, s.window, 0).ok());
  const size_t large = attached_shared_memory();
  EXPECT_GE(large, size_t{2000} * 1500 * 4);

  s.game.show(dir_ / "small.png");
  const auto image = capture::capture_window(s.device, s.window, 0);
  ASSERT_TRUE(image.ok()) << image.error().description();
  EXPECT_EQ(image.value().width, 100u);
  const size_t small = attached_shared_memory();
  EXPECT_GE(small, size_t{100} * 80 * 4);
  EXPECT_LT(small, size_t{100} * 80 * 4 + static_cast<size_t>(::sysconf(_SC_PAGESIZE)));
}

}  // namespace
}  // namespace tallivex_test
