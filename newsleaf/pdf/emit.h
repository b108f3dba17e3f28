#pragma once
// A finished layout written out as the bytes of a PDF 1.5 file.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "newsleaf/pdf/layout.h"

namespace newsleaf::pdf {

// Two decimals, then trailing zeros and a trailing point dropped.
std::string f2(double value);
// A UTF-16BE hex string with its byte-order mark; characters beyond the
// Basic Multilingual Plane are left out.
std::string pdfString(std::u32string_view text);

// Every object of the document, in increasing number, then the
// cross-reference table and trailer.
vesk::base::Result<std::string> emit(const Laid &laid, const Geometry &geometry, Fonts &fonts,
                                     const std::string &title, std::chrono::system_clock::time_point created);

}  // namespace newsleaf::pdf
