/*
 * Decodes fixed-width little-endian numbers and varint tags from a byte range, moving one cursor.
 * The fixed-width reads go through take(), which checks the bytes left and latches the failure.
 * Tags are peeked at first and consumed only on a match, so a caller can probe for optional fields
 * in order. An absent field leaves cursor and flag alone; one cut off after its tag sets the flag.
 */
#include "shell/documents/rm_tag_reader.h"

#include <algorithm>
#include <cstring>

RmTagReader::RmTagReader(std::string_view data, size_t position, size_t end)
    : data_(data), end_(std::min(end, data.size()))
{
    // Set in the body because position_ is declared before end_, so an initialiser would read end_
    // too early. The clamp keeps remaining() from wrapping below zero.
    position_ = std::min(position, end_);
}

bool RmTagReader::take(size_t count)
{
    if (failed_ || remaining() < count) {
        failed_ = true;
        return false;
    }
    return true;
}

uint8_t RmTagReader::byte()
{
    if (!take(1))
        return 0;
    return static_cast<uint8_t>(data_[position_++]);
}

uint16_t RmTagReader::u16()
{
    if (!take(2))
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(data_.data() + position_);
    position_ += 2;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t RmTagReader::u32()
{
    if (!take(4))
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(data_.data() + position_);
    position_ += 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

double RmTagReader::f64()
{
    if (!take(8))
        return 0;
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | static_cast<unsigned char>(data_[position_ + i]);
    position_ += 8;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void RmTagReader::seek(size_t position)
{
    if (failed_ || position > end_) {
        failed_ = true;
        return;
    }
    position_ = position;
}

bool RmTagReader::peekVarint(uint64_t &value, size_t &length) const
{
    value = 0;
    for (size_t i = 0; i < 10 && position_ + i < end_; ++i) {
        const auto part = static_cast<unsigned char>(data_[position_ + i]);
        // The tenth byte carries only the top bit of 64.
        value |= uint64_t(part & 0x7F) << (7 * i);
        if (!(part & 0x80)) {
            length = i + 1;
            return true;
        }
    }
    return false;
}

bool RmTagReader::matchTag(uint32_t index, FieldType type)
{
    if (failed_)
        return false;
    uint64_t tag;
    size_t length;
    // The low four bits hold the type and the rest the index: field 5 of type U32 is 5 << 4 | 4 =
    // 0x54.
    if (!peekVarint(tag, length) || tag != (uint64_t(index) << 4 | uint64_t(type)))
        return false;
    position_ += length;
    return true;
}

bool RmTagReader::readId(uint32_t index)
{
    if (!matchTag(index, FieldType::Id))
        return false;
    // The value is dropped; if the byte is missing, the failed_ test below catches it.
    byte();
    uint64_t value;
    size_t length;
    if (failed_ || !peekVarint(value, length)) {
        failed_ = true;
        return false;
    }
    position_ += length;
    return true;
}

bool RmTagReader::readU32(uint32_t index, uint32_t &value)
{
    value = 0;
    if (!matchTag(index, FieldType::U32))
        return false;
    value = u32();
    return true;
}
