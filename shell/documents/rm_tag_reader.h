#pragma once
// Bounded reader of the tagged fields inside a version 6 page block. Every
// read checks the bytes left before the end it was given; the first failure
// sets a sticky error flag, after which every read yields 0.
#include <cstddef>
#include <cstdint>
#include <string_view>

class RmTagReader {
public:
    enum class FieldType : uint8_t { Id = 0xF, U32 = 4, F64 = 8, SubBlock = 0xC };

    RmTagReader(std::string_view data, size_t position, size_t end);

    uint8_t byte();
    uint16_t u16();
    uint32_t u32();
    double f64();

    // Moves past the tag at the current position only when it is this
    // field; anything else is left unread and is no error.
    bool matchTag(uint32_t index, FieldType type);
    // An id field: the tag, one byte and a varint; false when absent or cut off.
    bool readId(uint32_t index);
    // A u32 field: false when absent; value 0 and the error flag when cut off.
    bool readU32(uint32_t index, uint32_t &value);

    size_t position() const { return position_; }
    size_t end() const { return end_; }
    size_t remaining() const { return end_ - position_; }
    bool failed() const { return failed_; }
    // Moves to an absolute position; past the end it sets the error flag.
    void seek(size_t position);

private:
    bool take(size_t count);
    // A varint of at most 10 bytes ending before end; nothing is consumed
    // when it is longer or cut off.
    bool peekVarint(uint64_t &value, size_t &length) const;

    std::string_view data_;
    size_t position_;
    size_t end_;
    bool failed_ = false;
};
