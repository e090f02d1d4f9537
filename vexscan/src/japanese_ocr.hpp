// Japanese text reading of crop files. The names keep the role they had with the Windows OCR
// engine; on this build Tesseract's library with its "jpn" data serves in its place.
#pragma once

#include <memory>
#include <string>

namespace vexscan {

// A Japanese recognizer (a Tesseract engine loaded with "jpn"); owns the engine.
class OcrEngine {
 public:
  struct Impl;
  explicit OcrEngine(std::unique_ptr<Impl> impl);
  OcrEngine(OcrEngine&&) noexcept;
  OcrEngine& operator=(OcrEngine&&) noexcept;
  ~OcrEngine();
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// A new recognizer, or nullptr when the Japanese data cannot be loaded.
std::unique_ptr<OcrEngine> create_ocr_engine();

// Decodes the image file at the full path and recognises it with engine; "" on any failure.
std::string recognize_bitmap(OcrEngine& engine, const std::string& path);

// The recognised text of the image file at the full path, or "" when anything fails (a
// relative path, a missing file, a file that is no picture, no Japanese data). One engine is
// kept for the life of the process: loading it costs far more than a recognition. A failed
// load is remembered too: without the data every reading is "" and the load is not retried.
std::string recognize_file(const std::string& path);

// recognize_file with every White_Space character removed, words and lines run together.
std::string ocr_text_windows(std::string path);

// The ASCII digits of ocr_text_windows, in order.
std::string ocr_digits_windows(std::string path);

}  // namespace vexscan
