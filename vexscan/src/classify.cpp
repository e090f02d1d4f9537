#include "classify.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "fatal_stop.hpp"
#include "utf8_text.hpp"

namespace vexscan {
namespace {

constexpr char kHeadUnreadable[] = "cannot read head image";
constexpr std::string_view kTemplateSuffix = ".png";

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

// The template picture in grey at the probe's size, or nullopt when it cannot be decoded.
std::optional<GreyImage> template_picture(const std::filesystem::path& path, uint64_t max_pixels,
                                          const GreyImage& probe) {
  try {
    const std::optional<capture::PngImage> decoded = read_template_png(path.string(), max_pixels);
    if (!decoded) return std::nullopt;
    return resized(grey_of(*decoded), probe.width, probe.height);
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // as undecodable as a broken file: the next template is tried
  }
}

}  // namespace

std::optional<capture::PngImage> read_template_png(const std::string& path, uint64_t max_pixels) {
  auto decoded = capture::read_png_rgba8(path, {kMaxTemplateSide, max_pixels});
  if (!decoded) return std::nullopt;
  return std::move(decoded.value());
}

bool is_template_name(std::string_view file_name) { return file_name.ends_with(kTemplateSuffix); }

TemplateKind template_kind(std::string_view file_name) {
  if (starts_with(file_name, "ikusei")) return TemplateKind::kTraining;
  if (starts_with(file_name, "training")) return TemplateKind::kTraining;
  if (starts_with(file_name, "complete")) return TemplateKind::kComplete;
  return TemplateKind::kIgnored;
}

std::string classify(float training_score, float complete_score) {
  if (complete_score < training_score && complete_score <= kMatchThreshold) return kScreenComplete;
  if (training_score <= kMatchThreshold) return kScreenTraining;
  return kScreenOther;
}

CropRegion head_region(const FrameGeometry& g) {
  return {"head",
          kHeadFile,
          floor_i32(0.0172f * g.W),
          to_i32(g.T) + floor_i32(0.00978f * g.D),
          floor_u32(0.25f * g.W),
          floor_u32(0.021f * g.H),
          CropSaver::kGray16};
}

GreyImage grey_of(const capture::PngImage& rgba8) {
  return {rgba8.width, rgba8.height,
          grey_values(rgba8.data.data(), size_t{rgba8.width} * rgba8.height)};
}

GreyImage resized(const GreyImage& image, uint32_t width, uint32_t height) {
  return {width, height,
          resize_lanczos3(image.pixels, image.width, image.height, 1, width, height)};
}

GreyImage make_probe(const capture::PngImage& head) {
  const float height = std::round(static_cast<float>(head.height) *
                                  static_cast<float>(kProbeWidth) / static_cast<float>(head.width));
  // The head file is grey, so grey before or after the resize gives the same probe.
  return resized(grey_of(head), kProbeWidth, to_u32(height));
}

float match_score(const GreyImage& probe, const GreyImage& picture) {
  if (probe.width != picture.width || probe.height != picture.height || probe.pixels.empty()) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  double diff = 0.0;
  double pp = 0.0;
  double tt = 0.0;
  for (size_t i = 0; i < probe.pixels.size(); ++i) {
    const double p = probe.pixels[i];
    const double t = picture.pixels[i];
    diff += (p - t) * (p - t);
    pp += p * p;
    tt += t * t;
  }
  const double product = pp * tt;
  return static_cast<float>(product > 0.0 ? diff / std::sqrt(product) : diff);
}

std::string classify_screen(const capture::CaptureImage& frame, const FrameGeometry& g,
                            const std::string& work_folder) {
  const std::string head_path = save_crop(frame, head_region(g), work_folder);
  const auto head = capture::read_png_rgba8(head_path);
  if (!head.ok()) fatal_stop(kHeadUnreadable, head.error().description());
  const GreyImage probe = make_probe(head.value());

  float training_score = 1.0f;
  float complete_score = 1.0f;
  // No template can need more pixels than the whole frame it is compared with.
  const uint64_t max_pixels = uint64_t{frame.width} * frame.height;
  // Listed and decoded on every poll, so templates changed while running count at once.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(kTemplatesFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string raw_name = it->path().filename().string();
    const std::string name = common::is_valid_utf8(raw_name) ? raw_name : std::string();
    if (!is_template_name(name)) continue;
    // An entry whose type cannot be read is skipped alone; the listing goes on.
    std::error_code type_error;
    if (!it->is_regular_file(type_error) || type_error) continue;
    const TemplateKind kind = template_kind(name);
    const std::optional<GreyImage> picture = template_picture(it->path(), max_pixels, probe);
    if (!picture) continue;
    if (kind == TemplateKind::kIgnored) continue;
    const float score = match_score(probe, *picture);
    float& best = kind == TemplateKind::kTraining ? training_score : complete_score;
    if (score < best) best = score;  // false for NaN: such a score changes nothing
  }
  return classify(training_score, complete_score);
}

}  // namespace vexscan
