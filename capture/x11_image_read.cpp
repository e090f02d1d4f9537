#include "x11_image_read.hpp"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <bit>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace capture {
namespace {

constexpr const char* kFormatText = "unsupported pixel format";
constexpr const char* kShortImageText = "the X server sent a short image";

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

// The image: the read rows without their padding, every pixel opaque, the rest black.
CaptureImage to_capture_image(const uint8_t* src, uint32_t stride, const FrameCut& cut) {
  const size_t bytes = size_t{cut.image_width} * cut.image_height * 4;
  CaptureImage image{cut.image_width, cut.image_height, {}};
  image.pixels.reserve(bytes);
  // A fresh frame every poll would fault in its pages one by one (the allocator hands them
  // back between polls); large pages make that a handful of faults.
  const auto begin = reinterpret_cast<uintptr_t>(image.pixels.data());
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  image.pixels.resize(bytes);
  // Pixels that are not read stay black (zero); only their alpha is set, so no byte of the
  // image is written twice.
  const auto opaque = [](uint8_t* from, size_t length) {
    for (size_t i = 3; i < length; i += 4) from[i] = 255;
  };
  const size_t image_row = size_t{cut.image_width} * 4;
  const size_t left = size_t{cut.to_x} * 4;
  const size_t read_row = static_cast<size_t>(cut.read.width) * 4;
  const uint32_t first_row = cut.to_y;
  // A cut that reads nothing (the window wholly off the screen) copies no row.
  const uint32_t end_row =
      read_row == 0 ? first_row : first_row + static_cast<uint32_t>(cut.read.height);
  for (uint32_t y = 0; y < cut.image_height; ++y) {
    uint8_t* out = image.pixels.data() + y * image_row;
    if (y < first_row || y >= end_row) {
      opaque(out, image_row);
      continue;
    }
    opaque(out, left);
    std::memcpy(out + left, src + size_t{y - first_row} * stride, read_row);
    opaque(out + left, read_row);
    opaque(out + left + read_row, image_row - left - read_row);
  }
  return image;
}

// The image from pixels of any other true-colour layout: each channel scaled to 8 bits.
CaptureImage convert_to_capture_image(const uint8_t* src, uint32_t stride, const FrameCut& cut,
                                      const PixelLayout& layout) {
  CaptureImage image{cut.image_width, cut.image_height,
                     std::vector<uint8_t>(size_t{cut.image_width} * cut.image_height * 4)};
  for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  const uint32_t bytes = layout.bits_per_pixel / 8;
  for (uint32_t y = 0; y < static_cast<uint32_t>(cut.read.height); ++y) {
    const uint8_t* in = src + size_t{y} * stride;
    uint8_t* out = image.pixels.data() + ((size_t{cut.to_y} + y) * cut.image_width + cut.to_x) * 4;
    for (int32_t x = 0; x < cut.read.width; ++x, in += bytes, out += 4) {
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

}  // namespace

Result<CaptureImage> read_source(CaptureDevice::Impl& d, const Source& s,
                                 Clock::time_point deadline) {
  const auto layout = pixel_layout(d.setup, s.depth, s.visual);
  if (!layout) return layout.error();
  const PixelRect& r = s.cut.read;
  if (r.width <= 0 || r.height <= 0) return to_capture_image(nullptr, 0, s.cut);
  // X coordinates and sizes are 16 bits; no window the server holds is larger.
  const auto x = static_cast<int16_t>(r.x);
  const auto y = static_cast<int16_t>(r.y);
  const auto width = static_cast<uint16_t>(r.width);
  const auto height = static_cast<uint16_t>(r.height);
  const uint32_t bits = layout.value().bits_per_pixel;
  const uint32_t pad = layout.value().scanline_pad;
  const uint32_t stride = (uint32_t{width} * bits + pad - 1) / pad * pad / 8;
  const size_t needed = size_t{stride} * height;

  const uint8_t* src = nullptr;
  size_t src_size = 0;
  XPtr<void> reply_memory;
  if (d.shm && ensure_segment(d, needed, deadline)) {
    const auto cookie = xcb_shm_get_image(d.conn, s.drawable, x, y, width, height, ~0u,
                                          XCB_IMAGE_FORMAT_Z_PIXMAP, d.segment.seg, 0);
    auto reply =
        await_typed<xcb_shm_get_image_reply_t>(d.conn, cookie.sequence, deadline, "shm_get_image");
    if (!reply) return reply.error();
    src = static_cast<const uint8_t*>(d.segment.addr);
    src_size = reply.value()->size;
  } else {
    const auto cookie =
        xcb_get_image(d.conn, XCB_IMAGE_FORMAT_Z_PIXMAP, s.drawable, x, y, width, height, ~0u);
    auto reply = await_typed<xcb_get_image_reply_t>(d.conn, cookie.sequence, deadline, "get_image");
    if (!reply) return reply.error();
    src = xcb_get_image_data(reply.value().get());
    src_size = static_cast<size_t>(xcb_get_image_data_length(reply.value().get()));
    reply_memory.reset(reply.value().release());
  }
  if (src_size < needed) return PlatformError{0, kShortImageText};
  if (layout.value().bgrx) return to_capture_image(src, stride, s.cut);
  return convert_to_capture_image(src, stride, s.cut, layout.value());
}

}  // namespace capture
