/*
 * Turns the bytes of a page file into RmLine strokes. readRmPage checks the fixed header and picks
 * a path from the version digit: readLayered walks layers, strokes and points by count for
 * versions 3 and 5, while readBlocks steps over length-prefixed blocks for version 6 and hands the
 * line blocks to readLineItem. Both paths append to page.lines as they go, and that vector also
 * decides how a cut file ends: with a line already read it counts as success, with none it fails.
 * A layer or stroke count over its limit fails whatever was read.
 */
#include "shell/documents/rm_page_reader.h"

#include <array>
#include <bit>
#include <cmath>

#include "shell/documents/rm_tag_reader.h"

namespace {

constexpr std::string_view kHeader = "reMarkable .lines file, version=";
// 32 bytes of text, the version digit at index 32, then 10 bytes that are not checked: 32 + 1 + 10
// = 43.
constexpr size_t kHeaderSize = 43;
constexpr uint32_t kMaxLayers = 64;
constexpr uint32_t kMaxStrokes = 200000;
constexpr size_t kPointSize = 24;
// Two floats, two 16-bit values and two single bytes: 4 + 4 + 2 + 2 + 1 + 1 = 14. Both point sizes
// must match what fullPoint and compactPoint consume, because they bound the point counts.
constexpr size_t kCompactPointSize = 14;
// Version 6 stores x from the page's horizontal centre.
constexpr float kCentreOffset = 702;

const char *const kNotAPage = "not a reMarkable page";
const char *const kUnknownVersion = "an unknown page version";
const char *const kUnreadable = "the page couldn't be read";

// The result is false in every case, so a caller can set the reason and leave in one return
// statement.
bool fail(std::string *error, const char *reason)
{
    if (error)
        *error = reason;
    return false;
}

// A NaN or infinity in any of the three drops just that point; the rest of the stroke stays.
bool usable(const RmPoint &point)
{
    return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.width);
}

float f32(RmTagReader &reader)
{
    return std::bit_cast<float>(reader.u32());
}

// One 24-byte point: x, y, two values not used, width, pressure.
RmPoint fullPoint(RmTagReader &reader)
{
    RmPoint point;
    point.x = f32(reader);
    point.y = f32(reader);
    // Read only to step over 8 bytes, so that width comes from the right offset.
    reader.u32();
    reader.u32();
    point.width = f32(reader);
    point.pressure = f32(reader);
    return point;
}

RmPoint compactPoint(RmTagReader &reader)
{
    RmPoint point;
    point.x = f32(reader);
    point.y = f32(reader);
    reader.u16();
    // Width is held in quarter units: a stored 16 gives 4.0.
    point.width = reader.u16() * 0.25f;
    reader.byte();
    point.pressure = reader.byte() / 255.0f;
    return point;
}

bool isEraser(int32_t pen)
{
    return pen == 6 || pen == 8;
}

bool readLayered(std::string_view bytes, RmPage &page, std::string *error)
{
    // The layer count needs four bytes after the header, so a file of 43 to 46 bytes is an empty
    // page, not an error.
    if (bytes.size() <= kHeaderSize + 3)
        return true;
    RmTagReader reader(bytes, kHeaderSize, bytes.size());
    const uint32_t layers = reader.u32();
    if (layers > kMaxLayers)
        return fail(error, kUnreadable);
    // Version 3 lacks the unused field before the point count.
    const int headerFields = page.version == 5 ? 6 : 5;
    for (uint32_t layer = 0; layer < layers; ++layer) {
        // The file may end before all the layers it announced; the missing ones count as empty.
        if (reader.remaining() < 4)
            return true;
        const uint32_t strokes = reader.u32();
        if (strokes > kMaxStrokes)
            return fail(error, kUnreadable);
        for (uint32_t stroke = 0; stroke < strokes; ++stroke) {
            if (reader.remaining() < size_t(headerFields) * 4) {
                return page.lines.empty() ? fail(error, kUnreadable) : true;
            }
            RmLine line;
            line.pen = static_cast<int32_t>(reader.u32());
            line.colour = static_cast<int32_t>(reader.u32());
            reader.u32();
            line.thicknessScale = f32(reader);
            if (page.version == 5)
                reader.u32();
            const uint32_t count = reader.u32();
            // Dividing what remains keeps the check free of overflow and settles the size before
            // reserve. With 24 bytes left, 24 / 24 = 1, so a count of 2 is refused.
            if ((count & 0x80000000u) || reader.remaining() / kPointSize < count)
                return page.lines.empty() ? fail(error, kUnreadable) : true;
            line.points.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                const RmPoint point = fullPoint(reader);
                if (usable(point))
                    line.points.push_back(point);
            }
            // Eraser strokes are dropped on this path only; readLineItem keeps them.
            if (!line.points.empty() && !isEraser(line.pen))
                page.lines.push_back(std::move(line));
        }
    }
    return true;
}

// One version 6 line item, read from a block's payload; false when the block
// is not a usable line.
bool readLineItem(std::string_view bytes, size_t start, size_t end, uint8_t blockVersion, RmLine &line)
{
    RmTagReader item(bytes, start, end);
    for (uint32_t index = 1; index <= 4; ++index) {
        if (!item.readId(index))
            return false;
    }
    uint32_t hidden = 0;
    if (!item.readU32(5, hidden) || item.failed() || hidden != 0)
        return false;
    if (!item.matchTag(6, RmTagReader::FieldType::SubBlock))
        return false;
    const uint32_t valueLength = item.u32();
    // Zero is refused because the kind byte tested below must lie inside the value.
    if (item.failed() || valueLength == 0 || valueLength > item.remaining())
        return false;
    const size_t valueEnd = item.position() + valueLength;
    if (item.byte() != 3)
        return false;

    RmTagReader value(bytes, item.position(), valueEnd);
    uint32_t pen = 0, colour = 0, unused = 0;
    if (!value.readU32(1, pen) || !value.readU32(2, colour))
        return false;
    if (!value.matchTag(3, RmTagReader::FieldType::F64))
        return false;
    line.thicknessScale = value.f64();
    if (!value.readU32(4, unused) || !value.matchTag(5, RmTagReader::FieldType::SubBlock))
        return false;
    const uint32_t pointBytes = value.u32();
    if (value.failed() || pointBytes > value.remaining())
        return false;
    line.pen = static_cast<int32_t>(pen);
    line.colour = static_cast<int32_t>(colour);

    const size_t pointsStart = value.position();
    const bool compact = blockVersion >= 2;
    // A rest smaller than one point is ignored: 30 bytes of compact points give 30 / 14 = 2, and
    // the seek after the loop steps over the other 2.
    const size_t count = pointBytes / (compact ? kCompactPointSize : kPointSize);
    line.points.reserve(count);
    for (size_t i = 0; i < count && !value.failed(); ++i) {
        RmPoint point = compact ? compactPoint(value) : fullPoint(value);
        // A stored -702 becomes 0, the left edge, so all versions share one x origin.
        point.x += kCentreOffset;
        if (!value.failed() && usable(point))
            line.points.push_back(point);
    }
    value.seek(pointsStart + pointBytes);
    // The results of these two don't matter, but the fields must be stepped over when present to
    // reach field 8.
    value.readId(6);
    value.readId(7);
    uint32_t argb = 0;
    if (value.readU32(8, argb))
        line.argb = argb;
    // Only the points decide, so a missing or damaged tail after them costs the explicit colour at
    // most.
    return !line.points.empty();
}

bool readBlocks(std::string_view bytes, RmPage &page, std::string *error)
{
    size_t position = kHeaderSize;
    // position never passes the end: readRmPage ensures the first 43 bytes and the length check
    // below covers each step, so the subtraction can't wrap. A tail under 8 bytes is ignored.
    while (bytes.size() - position >= 8) {
        RmTagReader header(bytes, position, bytes.size());
        const uint32_t length = header.u32();
        header.byte();
        header.byte();
        const uint8_t blockVersion = header.byte();
        const uint8_t type = header.byte();
        const size_t start = position + 8;
        if (length > bytes.size() - start)
            return page.lines.empty() ? fail(error, kUnreadable) : true;
        const size_t end = start + length;
        if (type == 5) {
            RmLine line;
            // A line block that can't be used is skipped without failing the page.
            if (readLineItem(bytes, start, end, blockVersion, line))
                page.lines.push_back(std::move(line));
        }
        position = end;
    }
    return true;
}

}  // namespace

bool readRmPage(std::string_view bytes, RmPage &page, std::string *error)
{
    if (bytes.size() < kHeaderSize || bytes.substr(0, kHeader.size()) != kHeader)
        return fail(error, kNotAPage);
    // Any byte gets through here: '6' gives 6, while 'x' gives 72 and ends in the default case.
    page.version = static_cast<unsigned char>(bytes[kHeader.size()]) - '0';
    page.lines.clear();
    switch (page.version) {
    case 6:
        return readBlocks(bytes, page, error);
    case 3:
    case 5:
        return readLayered(bytes, page, error);
    default:
        return fail(error, kUnknownVersion);
    }
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view rmPenName(int32_t pen)
{
    switch (pen) {
    case 0: case 12: return "brush";
    case 1: case 14: return "pencil";
    case 2: case 15: return "ballpoint";
    case 3: case 16: return "marker";
    case 4: case 17: return "fineliner";
    case 5: case 18: return "highlighter";
    case 6: case 8: return "eraser";
    case 7: case 13: return "mechanical";
    case 21: return "calligraphy";
    case 23: return "shader";
    default: return {};
    }
}

uint32_t rmLineColor(const RmLine &line)
{
    // The file's own colour wins over the palette and its alpha is overwritten: 0x003E64D6 becomes
    // 0xFF3E64D6.
    if (line.argb != 0)
        return line.argb | 0xFF000000u;
    static constexpr std::array<uint32_t, 13> palette = {
        0xFF7F7F7F, 0xFFFFFFFF, 0xFFFBE74B, 0xFF59C36A, 0xFFEF5E9A, 0xFF3E64D6, 0xFFDD3A3A,
        0xFF9E9E9E, 0xFFFBE74B, 0xFF8FD85C, 0xFF5FD0E6, 0xFFD66BD6, 0xFFF4E23B};
    // Codes start at 1, so 13 reads the last entry, index 12. Zero, negative and larger codes fall
    // to black.
    if (line.colour >= 1 && line.colour <= 13)
        return palette[line.colour - 1];
    return 0xFF000000u;
}
