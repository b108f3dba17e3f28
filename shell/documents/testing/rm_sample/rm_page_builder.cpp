/*
 * Builds page files as byte strings, from small little-endian and varint encoders up to whole
 * pages. For version 6, points() packs the samples, lineItemPayload() nests them in tagged fields
 * and block() puts length and type in front. layeredPage() writes the older layout straight
 * through, with a count before the layers, strokes and points. Lengths are taken from finished
 * content, so inner pieces are built before outer ones.
 */
#include "shell/documents/testing/rm_sample/rm_page_builder.h"

#include <bit>
#include <cmath>

namespace rmsample {

namespace {

constexpr float kCentreOffset = 702;

std::string le16(uint16_t value)
{
    return {char(value & 0xFF), char(value >> 8)};
}

std::string f32(float value)
{
    return le32(std::bit_cast<uint32_t>(value));
}

std::string fullPoint(const RmPoint &point, float xOffset)
{
    return f32(point.x - xOffset) + f32(point.y) + f32(0) + f32(0) + f32(point.width) + f32(point.pressure);
}

}  // namespace

std::string header(char versionDigit)
{
    std::string text = "reMarkable .lines file, version=";
    text += versionDigit;
    text += std::string(10, ' ');
    return text;
}

std::string le32(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Seven bits a byte, lowest first, with 0x80 set while more follow: 300 becomes AC 02. The loop
// runs at least once, so 0 still gives one byte.
std::string varint(uint64_t value)
{
    std::string bytes;
    do {
        uint8_t part = value & 0x7F;
        value >>= 7;
        if (value)
            part |= 0x80;
        bytes += char(part);
    } while (value);
    return bytes;
}

std::string tag(uint32_t index, uint8_t type)
{
    return varint(uint64_t(index) << 4 | type);
}

std::string idField(uint32_t index)
{
    return tag(index, 0xF) + char(0) + varint(index);
}

std::string u32Field(uint32_t index, uint32_t value)
{
    return tag(index, 4) + le32(value);
}

std::string f64Field(uint32_t index, double value)
{
    const auto bits = std::bit_cast<uint64_t>(value);
    // Low word first, which makes the eight bytes little-endian as a whole.
    return tag(index, 8) + le32(uint32_t(bits)) + le32(uint32_t(bits >> 32));
}

std::string subBlock(uint32_t index, const std::string &content)
{
    return tag(index, 0xC) + le32(uint32_t(content.size())) + content;
}

std::string block(uint8_t type, uint8_t blockVersion, const std::string &payload)
{
    // The length counts the payload alone, not the four bytes between it and the payload.
    return le32(uint32_t(payload.size())) + char(0) + char(1) + char(blockVersion) + char(type) + payload;
}

std::string points(const std::vector<RmPoint> &points, uint8_t blockVersion)
{
    std::string bytes;
    for (const RmPoint &point : points) {
        if (blockVersion < 2) {
            bytes += fullPoint(point, kCentreOffset);
            continue;
        }
        // With x 802, width 2.5 and pressure 0.5 this stores x as 100, width as 10 and pressure as
        // 128 (127.5 rounded). The narrow fields don't clamp, so width must stay below 16384 and
        // pressure within 0 to 1.
        bytes += f32(point.x - kCentreOffset) + f32(point.y) + le16(0);
        bytes += le16(uint16_t(std::lround(point.width * 4)));
        bytes += char(0);
        bytes += char(std::lround(point.pressure * 255));
    }
    return bytes;
}

std::string lineItemPayload(const LineItem &item)
{
    const RmLine &line = item.line;
    std::string value(1, char(item.itemKind));
    value += u32Field(1, uint32_t(line.pen)) + u32Field(2, uint32_t(line.colour));
    value += f64Field(3, line.thicknessScale) + u32Field(4, 0);
    value += subBlock(5, points(line.points, item.blockVersion));
    value += idField(6) + idField(7);
    // An optional field: a zero argb leaves it out altogether.
    if (line.argb)
        value += u32Field(8, line.argb);
    return idField(1) + idField(2) + idField(3) + idField(4) + u32Field(5, item.hiddenFlag) + subBlock(6, value);
}

std::string lineBlock(const LineItem &item)
{
    return block(5, item.blockVersion, lineItemPayload(item));
}

std::string v6Page(const std::vector<LineItem> &lines)
{
    std::string bytes = header('6') + block(4, 1, idField(1) + idField(2) + u32Field(3, 1));
    for (const LineItem &item : lines)
        bytes += lineBlock(item);
    return bytes;
}

std::string layeredPage(int version, const std::vector<std::vector<RmLine>> &layers)
{
    std::string bytes = header(char('0' + version)) + le32(uint32_t(layers.size()));
    for (const auto &layer : layers) {
        bytes += le32(uint32_t(layer.size()));
        for (const RmLine &line : layer) {
            bytes += le32(uint32_t(line.pen)) + le32(uint32_t(line.colour)) + le32(0);
            bytes += f32(float(line.thicknessScale));
            // Version 5 has one more 32-bit word here, before the point count.
            if (version == 5)
                bytes += le32(0);
            bytes += le32(uint32_t(line.points.size()));
            for (const RmPoint &point : line.points)
                bytes += fullPoint(point, 0);
        }
    }
    return bytes;
}

}  // namespace rmsample
