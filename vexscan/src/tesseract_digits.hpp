// Status values read by the Tesseract program.
#pragma once

#include <string>
#include <string_view>

namespace vexscan {

// The OCR program, below the current folder, and the base name of its output file.
inline constexpr char kTesseractProgram[] = "bin/Tesseract-OCR/tesseract";
inline constexpr char kTesseractOutputBase[] = "ret";

// Fatal-stop messages: the program could not be started / its output could not be read.
inline constexpr char kTesseractStartFailed[] = "failed";
inline constexpr char kTesseractOutputUnreadable[] = "REASON";

// Runs Tesseract on image with output_base, "-l", "eng"; no shell, empty input, output
// dropped, waited for without limit, exit status ignored. A program that cannot be started
// is a fatal stop "failed".
void run_tesseract(const std::string& image_path, const std::string& output_base);

// Replaces the letters Tesseract confuses with digits: O o -> 0, H -> 1, z Z -> 2, ? -> 7.
std::string fix_up_digits(std::string text);

// The ASCII digits of text in their order; everything else is dropped.
std::string keep_digits(std::string_view text);

// Removes work_folder + "ret.txt", runs Tesseract on the crop and gives the text of the file it
// writes. Fatal stops: "failed" when the program cannot start, "REASON" when the output cannot
// be read (a run that wrote none included) or an old one not removed.
std::string tesseract_text(const std::string& crop_path, const std::string& work_folder);

// tesseract_text of the crop, fixed up, its digits kept; the same fatal stops.
std::string ocr_digits_tesseract(std::string crop_path, std::string work_folder);

}  // namespace vexscan
