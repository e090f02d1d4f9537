// Screen classification: the head strip of the frame, as a small grey probe, compared with
// the template pictures in bin/templates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture.hpp"
#include "crop.hpp"
#include "geometry.hpp"
#include "png_file.hpp"

namespace vexscan {

// ScreenKind: the classifier's answer, kept as the system's own texts.
inline constexpr char kScreenTraining[] = "育成";
inline constexpr char kScreenComplete[] = "育成完了";
inline constexpr char kScreenOther[] = "other";

inline constexpr char kTemplatesFolder[] = "bin/templates";
inline constexpr char kHeadFile[] = "scr_head.png";
inline constexpr uint32_t kProbeWidth = 154;
inline constexpr float kMatchThreshold = 0.17f;

inline constexpr uint32_t kMaxTemplateSide = 16384;

enum class TemplateKind { kTraining, kComplete, kIgnored };

// A template file decoded to 8-bit R, G, B, A, or nullopt when it cannot be: not a regular
// file, not a PNG, a side above kMaxTemplateSide or more than max_pixels pixels.
std::optional<capture::PngImage> read_template_png(const std::string& path, uint64_t max_pixels);

// A template is a file whose name ends with ".png", compared byte for byte.
bool is_template_name(std::string_view file_name);

// By the start of the name: "ikusei" or "training" -> training, "complete" -> complete.
TemplateKind template_kind(std::string_view file_name);

// The decision on the two best scores: complete only when strictly better than training
// and within the threshold; a tie goes to training.
std::string classify(float training_score, float complete_score);

// The head region of the frame, saved as kHeadFile with the gray16 saver.
CropRegion head_region(const FrameGeometry& g);

// An 8-bit grey picture, row by row.
struct GreyImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Grey with the crop weights on the decoded samples in their stored order.
GreyImage grey_of(const capture::PngImage& rgba8);

// Lanczos3 resize of a grey picture.
GreyImage resized(const GreyImage& image, uint32_t width, uint32_t height);

// The probe: the head picture read back, 154 wide and in proportion, in grey.
GreyImage make_probe(const capture::PngImage& head);

// Normalised sum of squared differences; NaN when the sizes differ or there is nothing to
// compare, so such a template counts for nothing.
float match_score(const GreyImage& probe, const GreyImage& picture);

// Answers kScreenTraining, kScreenComplete or kScreenOther for the frame.
std::string classify_screen(const capture::CaptureImage& frame, const FrameGeometry& g,
                            const std::string& work_folder);

}  // namespace vexscan
