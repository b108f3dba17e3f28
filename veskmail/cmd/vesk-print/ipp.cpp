/*
 * Builds IPP requests and decodes replies. request() returns a writer already holding the header
 * and the opening attributes, and the caller appends to it through attr() and byte(). In the other
 * direction parse() walks a reply once and files the raw value bytes by attribute name, where
 * str(), boolean() and values() look them up.
 */
#include "veskmail/cmd/vesk-print/ipp.h"

namespace vesk::print {

void ippWriter::u16(std::uint16_t value) {
    byte(static_cast<std::uint8_t>(value >> 8));
    byte(static_cast<std::uint8_t>(value));
}

void ippWriter::u32(std::uint32_t value) {
    u16(static_cast<std::uint16_t>(value >> 16));
    u16(static_cast<std::uint16_t>(value));
}

// An empty name marks a further value of the attribute before it. Names and values may be at most
// 65535 bytes, the most a 16-bit length can state; an empty list writes nothing.
void ippWriter::attr(std::uint8_t tag, std::string_view name, std::initializer_list<std::string_view> values) {
    bool first = true;
    for (std::string_view value : values) {
        byte(tag);
        std::string_view written = first ? name : std::string_view();
        u16(static_cast<std::uint16_t>(written.size()));
        bytes_.append(written);
        u16(static_cast<std::uint16_t>(value.size()));
        bytes_.append(value);
        first = false;
    }
}

// Shifting the unsigned copy keeps negative numbers well defined: 300 gives 00 00 01 2c and -1
// gives ff ff ff ff.
std::string ippInteger(std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string ippRange(std::int32_t lower, std::int32_t upper) { return ippInteger(lower) + ippInteger(upper); }

// The caller must pass at least four bytes, as the length isn't checked here.
std::int32_t readInteger(std::string_view bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(v);
}

ippWriter request(std::uint16_t operation, std::string_view printerUri) {
    ippWriter w;
    w.byte(2);
    w.byte(0);
    w.u16(operation);
    w.u32(1);
    w.byte(tag::operationGroup);
    // IPP wants the charset first and the natural language second, ahead of the printer's address.
    w.attr(tag::charset, "attributes-charset", {"utf-8"});
    w.attr(tag::naturalLanguage, "attributes-natural-language", {"en"});
    w.attr(tag::uri, "printer-uri", {printerUri});
    return w;
}

std::string response::str(const std::string &name) const {
    const auto *v = values(name);
    return v && !v->empty() ? v->front() : std::string();
}

bool response::boolean(const std::string &name) const {
    const auto *v = values(name);
    return v && !v->empty() && v->front().size() == 1 && v->front()[0] == 1;
}

// The pointer leads into attrs, so it lasts no longer than this response.
const std::vector<std::string> *response::values(const std::string &name) const {
    auto it = attrs.find(name);
    return it == attrs.end() ? nullptr : &it->second;
}

base::Result<response> parse(std::string_view body) {
    if (body.size() < 8)
        return base::Error::other("the printer sent a short reply");
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(body[i]); };
    response r;
    r.status = static_cast<std::uint16_t>(at(2) << 8 | at(3));
    std::size_t pos = 8;
    int depth = 0;
    std::string current;
    // Reads a 16-bit length and that many bytes; false when they run past the end.
    auto field = [&](std::string_view &out) {
        // pos never passes the end, so this subtraction can't wrap around.
        if (body.size() - pos < 2)
            return false;
        std::size_t n = static_cast<std::size_t>(at(pos) << 8 | at(pos + 1));
        pos += 2;
        if (body.size() - pos < n)
            return false;
        out = body.substr(pos, n);
        pos += n;
        return true;
    };
    while (pos < body.size()) {
        std::uint8_t t = at(pos++);
        if (t == tag::end)
            break;
        // Tags below 0x10 open a group and have no name or value after them.
        if (t < 0x10)
            continue;
        std::string_view name, value;
        if (!field(name) || !field(value))
            break;
        // The name and value were read first, so pos already stands at the next tag; until depth
        // is back to 0, members are read and dropped.
        if (t == tag::begCollection) {
            ++depth;
            continue;
        }
        if (t == tag::endCollection) {
            if (depth > 0)
                --depth;
            continue;
        }
        if (depth > 0)
            continue;
        // A value without a name joins the last named attribute, so "a4" and then an unnamed
        // "letter" end up in one list.
        if (!name.empty())
            current = std::string(name);
        r.attrs[current].emplace_back(value);
    }
    return r;
}

}  // namespace vesk::print
