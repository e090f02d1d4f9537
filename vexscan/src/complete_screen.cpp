/*
 * Reads the training-complete screen: the final status values are cropped as one binarized block
 * and the skill points as grey strips, read by OCR, and written as one log row.
 * read_complete_screen reads the values first and the skill only after they succeed, so a failed
 * value read runs no skill OCR. Any failed read or a failed append returns kNotWritten, and the
 * next poll starts over. The two skill regions share one file name, so the alternate crop replaces
 * the first one in the work folder.
 */
#include "complete_screen.hpp"

#include <unicode/uchar.h>

#include "console_line.hpp"
#include "japanese_ocr.hpp"
#include "status_log.hpp"
#include "tesseract_digits.hpp"
#include "unicode_text.hpp"
#include "value_checks.hpp"

namespace vexscan {

namespace {

constexpr char kCompleteRowTitle[] = "育成完了";
constexpr char kCompleteLine[] = "Complete!";
constexpr char kCompSkillFile[] = "scr_status_comp_skill.png";

// Standard UTF-8 encoding by range; for example U+00E9 becomes C3 A9 and U+4E00 becomes E4 B8 80.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The five values in one Tesseract run over the block; nullopt unless exactly five pass.
std::optional<std::vector<std::string>> read_final_values(const capture::CaptureImage& frame,
                                                          const FrameGeometry& g,
                                                          const std::string& work_folder) {
  const std::string crop = save_crop(frame, comp_region(g), work_folder);
  std::vector<std::string> words = accepted_status_words(tesseract_text(crop, work_folder));
  // Word i goes to column i, so a missing or extra word would shift every value; only an exact
  // count is used.
  if (words.size() != kStatColumns.size()) return std::nullopt;
  return words;
}

// Three tries, the first text that passes wins: Tesseract, then the Japanese OCR on the same
// crop, then the Japanese OCR on the other place the game shows the points.
std::optional<std::string> read_final_skill(const capture::CaptureImage& frame,
                                            const FrameGeometry& g,
                                            const std::string& work_folder) {
  // The Tesseract try and the first Japanese OCR try both read this one crop file.
  const std::string crop = save_crop(frame, comp_skill_region(g), work_folder);
  if (std::string skill = ocr_digits_tesseract(crop, work_folder); is_skill_value(skill)) {
    return skill;
  }
  if (std::string skill = ocr_digits_windows(crop); is_skill_value(skill)) return skill;
  // This crop is written over the file above, which is safe only because both reads of it are
  // done.
  const std::string alt = save_crop(frame, comp_skill_alt_region(g), work_folder);
  if (std::string skill = ocr_digits_windows(alt); is_skill_value(skill)) return skill;
  return std::nullopt;
}

}  // namespace

CropRegion comp_region(const FrameGeometry& g) {
  // Each region is fractions of the frame: the corner is floored and the size ceiled. With W =
  // 1000, x = floor(772.47) = 772 and w = ceil(127.041) = 128.
  return CropRegion("comp", "scr_status_comp.png", floor_i32(0.77247f * g.W),
                    floor_i32(0.2955f * g.D + g.T), ceil_u32(0.127041f * g.W),
                    ceil_u32(0.144736f * g.H), CropSaver::kBinarized);
}

CropRegion comp_skill_region(const FrameGeometry& g) {
  // Unlike the other two regions, its y is a fraction of g.H with no g.T offset.
  return CropRegion("comp_skill", kCompSkillFile, floor_i32(0.181488f * g.W),
                    floor_i32(0.84008f * g.H), ceil_u32(0.068058f * g.W),
                    ceil_u32(0.0161943f * g.H), CropSaver::kGray16);
}

CropRegion comp_skill_alt_region(const FrameGeometry& g) {
  return CropRegion("comp_skill_alt", kCompSkillFile, floor_i32(0.30589f * g.W),
                    floor_i32(0.8402f * g.D + g.T), ceil_u32(0.09192f * g.W),
                    ceil_u32(0.019942f * g.H), CropSaver::kGray16);
}

std::vector<std::string> accepted_status_words(std::string_view text) {
  std::vector<std::string> words;
  const std::optional<std::vector<char32_t>> chars = code_points(text);
  // Text that code_points rejects gives no words, so the value read fails as a whole.
  if (!chars) return words;
  std::string word;
  auto flush = [&] {
    if (!word.empty() && is_status_value(word)) words.push_back(word);
    word.clear();
  };
  for (const char32_t c : *chars) {
    // Splits at any Unicode white space, so an ideographic space U+3000 separates words just as '
    // ' does.
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) {
      flush();
    } else {
      append_utf8(word, c);
    }
  }
  // The last word has no white space after it and would otherwise be lost.
  flush();
  return words;
}

CompleteOutcome read_complete_screen(const capture::CaptureImage& frame, const FrameGeometry& g,
                                     const std::string& work_folder, const std::string& log_path) {
  std::optional<std::vector<std::string>> values = read_final_values(frame, g, work_folder);
  if (!values) return CompleteOutcome::kNotWritten;
  std::optional<std::string> skill = read_final_skill(frame, g, work_folder);
  if (!skill) return CompleteOutcome::kNotWritten;
  // The condition column stays empty: the screen shows none.
  LogRow row(kLogColumnCount);
  // Columns not set below keep the LogRow's initial entries.
  row[column_index(LogColumn::kPeriod)] = kCompleteRowTitle;
  for (size_t i = 0; i < kStatColumns.size(); ++i) {
    row[column_index(kStatColumns[i])] = (*values)[i];
  }
  row[column_index(LogColumn::kSkillPt)] = *skill;

  // A row that cannot be written is read and tried again by the next poll.
  if (const std::error_code err = append_row(log_path, row)) {
    common::print_line(kErrorPrefix + err.message());
    return CompleteOutcome::kNotWritten;
  }
  // Printed only after the row is safely appended, so the message marks the written row.
  common::print_line(kCompleteLine);
  return CompleteOutcome::kWritten;
}

}  // namespace vexscan
