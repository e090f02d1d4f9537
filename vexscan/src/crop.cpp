#include "crop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "png_file.hpp"
#include "screen.hpp"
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

// The source pixels and normalised weights that make one destination pixel along one axis.
struct Contribution {
  uint32_t first = 0;
  std::vector<double> weights;
};

std::vector<Contribution> contributions(uint32_t src, uint32_t dst) {
  const double scale = static_cast<double>(src) / dst;
  const double widen = std::max(scale, 1.0);  // a reduction widens the kernel
  const double reach = kLanczosA * widen;
  std::vector<Contribution> out(dst);
  for (uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = static_cast<int64_t>(std::floor(centre - reach));
    const auto hi = static_cast<int64_t>(std::ceil(centre + reach));
    const int64_t first = std::max<int64_t>(lo, 0);
    const int64_t last = std::min<int64_t>(hi, static_cast<int64_t>(src) - 1);
    Contribution& c = out[i];
    c.first = static_cast<uint32_t>(first);
    double sum = 0.0;
    for (int64_t j = first; j <= last; ++j) {
      const double w = lanczos3((j + 0.5 - centre) / widen);
      c.weights.push_back(w);
      sum += w;
    }
    if (sum != 0.0) {
      for (double& w : c.weights) w /= sum;
    } else {
      // Cannot happen for a kernel whose centre tap is 1; keep the nearest pixel regardless.
      std::fill(c.weights.begin(), c.weights.end(), 0.0);
      const auto nearest = std::clamp<int64_t>(static_cast<int64_t>(centre), first, last);
      c.weights[static_cast<size_t>(nearest - first)] = 1.0;
    }
  }
  return out;
}

uint8_t to_byte(double v) {
  return static_cast<uint8_t>(std::floor(std::clamp(v, 0.0, 255.0) + 0.5));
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
  const auto across = contributions(src_w, dst_w);
  const auto down = contributions(src_h, dst_h);

  // Rows first, kept in double so that only the final value is rounded.
  std::vector<double> rows(size_t{src_h} * dst_w * channels);
  for (uint32_t y = 0; y < src_h; ++y) {
    const uint8_t* in = src.data() + size_t{y} * src_w * channels;
    double* out = rows.data() + size_t{y} * dst_w * channels;
    for (uint32_t x = 0; x < dst_w; ++x) {
      const Contribution& c = across[x];
      for (uint32_t ch = 0; ch < channels; ++ch) {
        double v = 0.0;
        for (size_t k = 0; k < c.weights.size(); ++k) {
          v += c.weights[k] * in[(c.first + k) * channels + ch];
        }
        out[size_t{x} * channels + ch] = v;
      }
    }
  }

  std::vector<uint8_t> dst(size_t{dst_w} * dst_h * channels);
  const size_t row_len = size_t{dst_w} * channels;
  std::vector<double> acc(row_len);
  for (uint32_t y = 0; y < dst_h; ++y) {
    const Contribution& c = down[y];
    std::fill(acc.begin(), acc.end(), 0.0);
    for (size_t k = 0; k < c.weights.size(); ++k) {
      const double w = c.weights[k];
      const double* in = rows.data() + (c.first + k) * row_len;
      for (size_t i = 0; i < row_len; ++i) acc[i] += w * in[i];
    }
    uint8_t* out = dst.data() + y * row_len;
    for (size_t i = 0; i < row_len; ++i) out[i] = to_byte(acc[i]);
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

std::vector<uint8_t> grey_values(const capture::CaptureImage& image) {
  std::vector<uint8_t> grey(size_t{image.width} * image.height);
  for (size_t i = 0; i < grey.size(); ++i) {
    const uint8_t* p = image.pixels.data() + i * 4;
    grey[i] = grey_value(p[0], p[1], p[2]);
  }
  return grey;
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
  const std::vector<uint8_t> grey = grey_values(crop);
  std::vector<uint16_t> samples(grey.size());
  std::transform(grey.begin(), grey.end(), samples.begin(),
                 [](uint8_t g) { return static_cast<uint16_t>(257u * g); });
  capture::PngImage png{crop.width, crop.height, capture::PngColor::kGray, 16, {}};
  png.data.resize(samples.size() * 2);
  std::copy_n(reinterpret_cast<const uint8_t*>(samples.data()), png.data.size(), png.data.begin());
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
