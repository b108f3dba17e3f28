#pragma once
// IPP/2.0 messages (RFC 8010): requests are written into a growing buffer,
// replies are decoded into one flat map over all attribute groups, since the
// commands only ever look attributes up by name.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/base/result.h"

namespace vesk::print {

namespace tag {
inline constexpr std::uint8_t operationGroup = 0x01;
inline constexpr std::uint8_t jobGroup = 0x02;
inline constexpr std::uint8_t end = 0x03;
inline constexpr std::uint8_t integer = 0x21;
inline constexpr std::uint8_t rangeOfInteger = 0x33;
inline constexpr std::uint8_t begCollection = 0x34;
inline constexpr std::uint8_t endCollection = 0x37;
inline constexpr std::uint8_t name = 0x42;
inline constexpr std::uint8_t keyword = 0x44;
inline constexpr std::uint8_t uri = 0x45;
inline constexpr std::uint8_t charset = 0x47;
inline constexpr std::uint8_t naturalLanguage = 0x48;
inline constexpr std::uint8_t mimeMediaType = 0x49;
}  // namespace tag

namespace op {
inline constexpr std::uint16_t printJob = 0x0002;
inline constexpr std::uint16_t getJobAttributes = 0x0009;
inline constexpr std::uint16_t getPrinterAttributes = 0x000B;
}  // namespace op

class ippWriter {
public:
    // Each value gets its own tag and length; only the first carries the name.
    void attr(std::uint8_t tag, std::string_view name, std::initializer_list<std::string_view> values);
    void byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void u16(std::uint16_t value);
    void u32(std::uint32_t value);

    const std::string &bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// The value bytes of IPP integers and ranges.
std::string ippInteger(std::int32_t value);
std::string ippRange(std::int32_t lower, std::int32_t upper);
// A 4-byte big-endian signed value from the start of bytes.
std::int32_t readInteger(std::string_view bytes);

// The header and operation group every request starts with; the caller adds
// its own attributes and the end tag.
ippWriter request(std::uint16_t operation, std::string_view printerUri);

struct response {
    std::uint16_t status = 0;
    std::map<std::string, std::vector<std::string>> attrs;

    // The first value as text, or "" when the attribute is missing.
    std::string str(const std::string &name) const;
    // True only when the first value is the single byte 1.
    bool boolean(const std::string &name) const;
    const std::vector<std::string> *values(const std::string &name) const;
};

// Fails only on a body too short to hold a header; a body cut anywhere
// later gives what was read before the cut.
base::Result<response> parse(std::string_view body);

}  // namespace vesk::print
