#pragma once
// Page files of the stock application made from strokes, in each format
// version the page reader takes, for tests, fuzz seeds and the sample store.
// Points are given in page units; version 6 stores x from the page's
// centre, which the builder takes care of.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/documents/rm_page_reader.h"

namespace rmsample {

std::string header(char versionDigit);

// Versions 3 and 5: layers of strokes with 24-byte points.
std::string layeredPage(int version, const std::vector<std::vector<RmLine>> &layers);

// The pieces of version 6, to put damaged or unusual files together.
std::string le32(uint32_t value);
std::string varint(uint64_t value);
std::string tag(uint32_t index, uint8_t type);
std::string idField(uint32_t index);
std::string u32Field(uint32_t index, uint32_t value);
std::string f64Field(uint32_t index, double value);
std::string subBlock(uint32_t index, const std::string &content);
std::string block(uint8_t type, uint8_t blockVersion, const std::string &payload);

// The points as a version 6 line stores them: 24 bytes each below block
// version 2, else 14 (width in quarter units, pressure in 255ths).
std::string points(const std::vector<RmPoint> &points, uint8_t blockVersion);

struct LineItem {
    RmLine line;
    uint8_t blockVersion = 2;
    uint32_t hiddenFlag = 0;  // field 5: the item is used only when 0
    uint8_t itemKind = 3;     // first byte of the value: 3 is a line
};
std::string lineItemPayload(const LineItem &item);
std::string lineBlock(const LineItem &item);

// A version 6 file of line blocks, with a block of another type first as the
// stock application writes (the reader skips it).
std::string v6Page(const std::vector<LineItem> &lines);

}  // namespace rmsample
