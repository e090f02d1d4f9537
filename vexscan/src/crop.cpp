#include "crop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>

#include "fatal_stop.hpp"
#include "png_file.hpp"
#include "work_files.hpp"

namespace vexscan {
namespace {

constexpr char kSaveFailed[] = "cannot save crop image";
constexpr double kLanczosA = 3.0;

double lanczos3(double x) {
  if (x == 0.0) return 1.0;
  if (std::abs(x) >= kLanczosA) return 0.0;
  const double px = std::numbers::pi * x;
  return kLanczosA * std::sin(px) * std::sin(px / kLanczosA) / (px * px);
}

// The source pixels and normalised weights that make each destination pixel along one axis,
// all in one array. Taps whose weight is exactly zero are left off the ends: adding them
// changes no sum.
struct AxisWeights {
  std::vector<uint32_t> first;  // first source pixel of each destination pixel
  std::vector<uint32_t> taps;   // number of source pixels
  std::vector<size_t> at;       // where its weights start in `weights`
  std::vector<double> weights;
  uint32_t src = 0;
  uint32_t max_taps = 0;
};

AxisWeights contributions(uint32_t src, uint32_t dst) {
  const double scale = static_cast<double>(src) / dst;
  const double widen = std::max(scale, 1.0);  // a reduction widens the kernel
  const double reach = kLanczosA * widen;
  AxisWeights out;
  out.src = src;
  out.first.resize(dst);
  out.taps.resize(dst);
  out.at.resize(dst);
  std::vector<double> w;
  for (uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = static_cast<int64_t>(std::floor(centre - reach));
    const auto hi = static_cast<int64_t>(std::ceil(centre + reach));
    const int64_t first = std::max<int64_t>(lo, 0);
    const int64_t last = std::min<int64_t>(hi, static_cast<int64_t>(src) - 1);
    w.clear();
    double sum = 0.0;
    for (int64_t j = first; j <= last; ++j) {
      w.push_back(lanczos3((j + 0.5 - centre) / widen));
      sum += w.back();
    }
    if (sum != 0.0) {
      for (double& v : w) v /= sum;
    } else {
      // Cannot happen for a kernel whose centre tap is 1; keep the nearest pixel regardless.
      std::fill(w.begin(), w.end(), 0.0);
      const auto nearest = std::clamp<int64_t>(static_cast<int64_t>(centre), first, last);
      w[static_cast<size_t>(nearest - first)] = 1.0;
    }
    size_t from = 0;
    size_t to = w.size();
    while (w[from] == 0.0) ++from;
    while (w[to - 1] == 0.0) --to;
    out.first[i] = static_cast<uint32_t>(first + static_cast<int64_t>(from));
    out.taps[i] = static_cast<uint32_t>(to - from);
    out.at[i] = out.weights.size();
    out.weights.insert(out.weights.end(), w.begin() + static_cast<std::ptrdiff_t>(from),
                       w.begin() + static_cast<std::ptrdiff_t>(to));
    out.max_taps = std::max(out.max_taps, out.taps[i]);
  }
  return out;
}

// A poll crops the same few sizes every time: the weights of each are computed once per
// thread and kept.
std::shared_ptr<const AxisWeights> axis_weights(uint32_t src, uint32_t dst) {
  struct Entry {
    uint32_t src;
    uint32_t dst;
    std::shared_ptr<const AxisWeights> weights;
  };
  constexpr size_t kKept = 64;
  thread_local std::vector<Entry> kept;
  for (const Entry& e : kept) {
    if (e.src == src && e.dst == dst) return e.weights;
  }
  if (kept.size() == kKept) kept.erase(kept.begin());
  kept.push_back({src, dst, std::make_shared<const AxisWeights>(contributions(src, dst))});
  return kept.back().weights;
}

// Two doubles added and multiplied lane by lane, each lane exactly as the scalar operation.
using Pair = double __attribute__((vector_size(16)));

Pair load_pair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One source row resampled across, kept in double so that only the final value is rounded.
// Four channels go together: four independent sums instead of one long chain, on the row
// converted to double once.
void resample_row(const uint8_t* in, uint32_t channels, const AxisWeights& across,
                  std::vector<double>& scratch, double* out) {
  const size_t dst_w = across.first.size();
  if (channels == 4) {
    scratch.assign(in, in + across.src * 4);
    for (size_t x = 0; x < dst_w; ++x) {
      const double* w = across.weights.data() + across.at[x];
      const double* p = scratch.data() + size_t{across.first[x]} * 4;
      Pair lo{}, hi{};
      for (uint32_t k = 0; k < across.taps[x]; ++k, p += 4) {
        const Pair wk = {w[k], w[k]};
        lo += wk * load_pair(p);
        hi += wk * load_pair(p + 2);
      }
      std::memcpy(out + x * 4, &lo, sizeof lo);
      std::memcpy(out + x * 4 + 2, &hi, sizeof hi);
    }
    return;
  }
  for (size_t x = 0; x < dst_w; ++x) {
    const double* w = across.weights.data() + across.at[x];
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const uint8_t* p = in + size_t{across.first[x]} * channels + ch;
      double v = 0.0;
      for (uint32_t k = 0; k < across.taps[x]; ++k, p += channels) v += w[k] * *p;
      out[x * channels + ch] = v;
    }
  }
}

// Clamped, then rounded halves up; the sum is never negative, so truncation is the floor.
uint8_t to_byte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5); }

// to_byte on both lanes at once.
void store_bytes(Pair v, uint8_t* out) {
  using Lanes = int64_t __attribute__((vector_size(16)));
  const Pair zero = {0.0, 0.0};
  const Pair top = {255.0, 255.0};
  const Pair half = {0.5, 0.5};
  v = v < zero ? zero : v;
  v = top < v ? top : v;
  const Lanes bytes = __builtin_convertvector(v + half, Lanes);
  out[0] = static_cast<uint8_t>(bytes[0]);
  out[1] = static_cast<uint8_t>(bytes[1]);
}

void save_or_stop(const std::string& path, const capture::PngImage& png) {
  // Crop files are read back within the same poll: write them the fast way.
  const auto written = write_work_png(path, png);
  if (!written.ok()) fatal_stop(kSaveFailed, written.error().description());
}

}  // namespace

std::vector<uint8_t> resize_lanczos3(const std::vector<uint8_t>& src, uint32_t src_w,
                                     uint32_t src_h, uint32_t channels, uint32_t dst_w,
                                     uint32_t dst_h) {
  if (src_w == 0 || src_h == 0 || dst_w == 0 || dst_h == 0) {
    return std::vector<uint8_t>(size_t{dst_w} * dst_h * channels, 0);
  }
  const auto across = axis_weights(src_w, dst_w);
  const auto down = axis_weights(src_h, dst_h);
  const size_t row_len = size_t{dst_w} * channels;
  const size_t src_row = size_t{src_w} * channels;

  // Rows resampled across are kept in a ring of as many rows as one output row needs, so
  // both passes work in cache; each is resampled once, when first needed.
  const uint32_t ring_rows = down->max_taps;
  std::vector<double> ring(ring_rows * row_len);
  std::vector<int64_t> ring_holds(ring_rows, -1);
  std::vector<double> scratch;
  auto ring_row = [&](uint32_t row) {
    const size_t slot = row % ring_rows;
    double* at = ring.data() + slot * row_len;
    if (ring_holds[slot] != row) {
      resample_row(src.data() + size_t{row} * src_row, channels, *across, scratch, at);
      ring_holds[slot] = row;
    }
    return static_cast<const double*>(at);
  };

  std::vector<uint8_t> dst(size_t{dst_h} * row_len);
  std::vector<const double*> rows(ring_rows);
  // Eight values at a time, their sums held in registers over all the taps.
  constexpr size_t kLanes = 8;
  for (uint32_t y = 0; y < dst_h; ++y) {
    const uint32_t taps = down->taps[y];
    const double* w = down->weights.data() + down->at[y];
    for (uint32_t k = 0; k < taps; ++k) rows[k] = ring_row(down->first[y] + k);
    uint8_t* out = dst.data() + y * row_len;
    size_t i = 0;
    for (; i + kLanes <= row_len; i += kLanes) {
      Pair a0{}, a1{}, a2{}, a3{};
      for (uint32_t k = 0; k < taps; ++k) {
        const double* in = rows[k] + i;
        const Pair wk = {w[k], w[k]};
        a0 += wk * load_pair(in);
        a1 += wk * load_pair(in + 2);
        a2 += wk * load_pair(in + 4);
        a3 += wk * load_pair(in + 6);
      }
      store_bytes(a0, out + i);
      store_bytes(a1, out + i + 2);
      store_bytes(a2, out + i + 4);
      store_bytes(a3, out + i + 6);
    }
    for (; i < row_len; ++i) {
      double v = 0.0;
      for (uint32_t k = 0; k < taps; ++k) v += w[k] * rows[k][i];
      out[i] = to_byte(v);
    }
  }
  return dst;
}

capture::CaptureImage crop_scaled(capture::CaptureImage frame, uint32_t x, uint32_t y, uint32_t w,
                                  uint32_t h) {
  return cut_and_enlarge(frame, x, y, w, h);
}

capture::CaptureImage cut_and_enlarge(const capture::CaptureImage& frame, uint32_t x, uint32_t y,
                                      uint32_t w, uint32_t h) {
  const uint32_t x0 = std::min(x, frame.width);
  const uint32_t y0 = std::min(y, frame.height);
  const uint32_t cw = std::min(w, frame.width - x0);
  const uint32_t ch = std::min(h, frame.height - y0);

  capture::CaptureImage out;
  out.width = cw == 0 ? 1 : 2 * cw;
  out.height = ch == 0 ? 1 : 2 * ch;
  if (cw == 0 || ch == 0) {
    out.pixels.assign(size_t{out.width} * out.height * 4, 0);
    return out;
  }
  std::vector<uint8_t> cut(size_t{cw} * ch * 4);
  for (uint32_t row = 0; row < ch; ++row) {
    const auto from = frame.pixels.begin() + ((size_t{y0} + row) * frame.width + x0) * 4;
    std::copy(from, from + size_t{cw} * 4, cut.begin() + size_t{row} * cw * 4);
  }
  out.pixels = resize_lanczos3(cut, cw, ch, 4, out.width, out.height);
  return out;
}

std::vector<uint8_t> grey_values(const uint8_t* pixels, size_t count) {
  std::vector<uint8_t> grey(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = pixels + i * 4;
    grey[i] = grey_value(p[0], p[1], p[2]);
  }
  return grey;
}

std::vector<uint8_t> grey_values(const capture::CaptureImage& image) {
  return grey_values(image.pixels.data(), size_t{image.width} * image.height);
}

uint8_t otsu_level(const std::vector<uint8_t>& grey) {
  std::array<uint64_t, 256> n{};
  for (uint8_t g : grey) ++n[g];
  const double total = static_cast<double>(grey.size());
  double sum_all = 0.0;
  for (int v = 0; v < 256; ++v) sum_all += static_cast<double>(v) * static_cast<double>(n[v]);

  uint8_t level = 0;
  double best = 0.0;
  double wb = 0.0;
  double sb = 0.0;
  for (int t = 0; t < 256; ++t) {
    wb += static_cast<double>(n[t]);
    sb += static_cast<double>(t) * static_cast<double>(n[t]);
    if (wb == 0.0) continue;
    const double wf = total - wb;
    if (wf == 0.0) break;
    const double diff = sb / wb - (sum_all - sb) / wf;
    const double score = wb * wf * diff * diff;
    if (score > best) {  // strictly greater: the smallest level wins a tie
      best = score;
      level = static_cast<uint8_t>(t);
    }
  }
  return level;
}

void save_gray16(const capture::CaptureImage& frame, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                 const std::string& path) {
  const capture::CaptureImage crop = cut_and_enlarge(frame, x, y, w, h);
  capture::PngImage png{crop.width, crop.height, capture::PngColor::kGray, 16, {}};
  png.data.resize(size_t{crop.width} * crop.height * 2);
  // Samples in host order, written straight into the image's bytes in one pass.
  uint8_t* out = png.data.data();
  for (size_t i = 0; i < png.data.size() / 2; ++i, out += 2) {
    const uint8_t* p = crop.pixels.data() + i * 4;
    const auto sample = static_cast<uint16_t>(257u * grey_value(p[0], p[1], p[2]));
    std::memcpy(out, &sample, 2);
  }
  save_or_stop(path, png);
}

void save_binarized(const capture::CaptureImage& frame, uint32_t x, uint32_t y, uint32_t w,
                    uint32_t h, const std::string& path) {
  const capture::CaptureImage crop = cut_and_enlarge(frame, x, y, w, h);
  std::vector<uint8_t> grey = grey_values(crop);
  const uint8_t t = otsu_level(grey);
  for (uint8_t& g : grey) g = g > t ? 255 : 0;
  save_or_stop(path, {crop.width, crop.height, capture::PngColor::kGray, 8, std::move(grey)});
}

void save_plain(const capture::CaptureImage& frame, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                const std::string& path) {
  capture::CaptureImage crop = cut_and_enlarge(frame, x, y, w, h);
  save_or_stop(path,
               {crop.width, crop.height, capture::PngColor::kRgba, 8, std::move(crop.pixels)});
}

std::string save_crop(const capture::CaptureImage& frame, const CropRegion& region,
                      const std::string& work_folder) {
  const std::string path = work_folder + region.file_name;
  const auto x = static_cast<uint32_t>(region.x);
  const auto y = static_cast<uint32_t>(region.y);
  switch (region.saver) {
    case CropSaver::kGray16:
      save_gray16(frame, x, y, region.w, region.h, path);
      break;
    case CropSaver::kBinarized:
      save_binarized(frame, x, y, region.w, region.h, path);
      break;
    case CropSaver::kPlain:
      save_plain(frame, x, y, region.w, region.h, path);
      break;
  }
  return path;
}

}  // namespace vexscan
