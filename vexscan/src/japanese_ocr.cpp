#include "japanese_ocr.hpp"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <vector>

#include "tesseract_digits.hpp"
#include "unicode_text.hpp"
#include "utf8_text.hpp"

namespace vexscan {
namespace {

constexpr char kLanguage[] = "jpn";
constexpr char kDebugFileVariable[] = "debug_file";
constexpr char kNullDevice[] = "/dev/null";

struct PixFree {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
struct TextFree {
  void operator()(char* text) const { delete[] text; }
};

}  // namespace

struct OcrEngine::Impl {
  tesseract::TessBaseAPI api;
  ~Impl() { api.End(); }
};

OcrEngine::OcrEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OcrEngine::OcrEngine(OcrEngine&&) noexcept = default;
OcrEngine& OcrEngine::operator=(OcrEngine&&) noexcept = default;
OcrEngine::~OcrEngine() = default;

std::unique_ptr<OcrEngine> create_ocr_engine() {
  // Neither library may chatter on the console: vexscan's output is read by the desktop
  // program line by line.
  setMsgSeverity(L_SEVERITY_NONE);
  const std::vector<std::string> names = {kDebugFileVariable};
  const std::vector<std::string> values = {kNullDevice};
  auto impl = std::make_unique<OcrEngine::Impl>();
  // Set before Init as well: the messages of a language that fails to load come from Init.
  impl->api.SetVariable(kDebugFileVariable, kNullDevice);
  if (impl->api.Init(nullptr, kLanguage, tesseract::OEM_DEFAULT, nullptr, 0, &names, &values,
                     false) != 0) {
    return nullptr;
  }
  return std::make_unique<OcrEngine>(std::move(impl));
}

std::string recognize_bitmap(OcrEngine& engine, const std::string& path) {
  if (path.empty() || path.front() != '/') return {};  // files are opened by full path only
  setMsgSeverity(L_SEVERITY_NONE);
  const std::unique_ptr<Pix, PixFree> pix(pixRead(path.c_str()));
  if (!pix) return {};
  tesseract::TessBaseAPI& api = engine.impl().api;
  api.SetImage(pix.get());
  std::string text;
  if (api.Recognize(nullptr) == 0) {
    const std::unique_ptr<char, TextFree> utf8(api.GetUTF8Text());
    if (utf8 && common::is_valid_utf8(utf8.get())) text = utf8.get();
  }
  api.Clear();  // drop the picture and its results; the loaded language stays
  return text;
}

std::string recognize_file(const std::string& path) {
  // Made on first use and kept; a language that failed to load is not tried again, so a
  // missing "jpn" costs one attempt, not one per reading.
  static const std::unique_ptr<OcrEngine> kept = create_ocr_engine();
  if (!kept) return {};
  return recognize_bitmap(*kept, path);
}

std::string ocr_text_windows(std::string path) { return remove_white_space(recognize_file(path)); }

std::string ocr_digits_windows(std::string path) {
  return keep_digits(ocr_text_windows(std::move(path)));
}

}  // namespace vexscan
