/*
 * Encodes multicast DNS queries and turns reply datagrams into records with their names written
 * out in full. records walks a datagram from front to back, and readName gives it both the text of
 * a name and the offset where the fixed fields behind it begin. u16 checks no bounds, so its
 * callers first make sure that the bytes are there. A record's data is a view into the caller's
 * datagram, which has to outlive it.
 */
#include "veskmail/cmd/vesk-print/mdns.h"

#include "veskmail/base/text.h"

namespace vesk::print {
namespace {

// Big-endian. The casts keep bytes from 0x80 up from being sign-extended: 0x80 0x01 gives 0x8001.
std::uint16_t u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

void put16(std::string &out, std::uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

}  // namespace

std::string question(const std::vector<std::string> &names, std::uint16_t type) {
    std::string out(4, '\0');
    put16(out, static_cast<std::uint16_t>(names.size()));
    out.append(6, '\0');
    for (std::string_view name : names) {
        // A final dot would add an empty label, whose zero length byte ends the name too early.
        if (name.ends_with('.'))
            name.remove_suffix(1);
        std::size_t from = 0;
        while (true) {
            std::size_t dot = name.find('.', from);
            std::string_view label = name.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
            // A label length has six bits; with the top two set, the byte would read as a
            // compression pointer.
            label = label.substr(0, 63);
            out += static_cast<char>(label.size());
            out += label;
            if (dot == std::string_view::npos)
                break;
            from = dot + 1;
        }
        out += '\0';
        put16(out, type);
        put16(out, 0x8001);
    }
    return out;
}

std::optional<readNameResult> readName(std::string_view datagram, std::size_t offset) {
    std::string name;
    std::size_t pos = offset;
    std::optional<std::size_t> next;
    int pointers = 0;
    while (true) {
        if (pos >= datagram.size())
            return std::nullopt;
        auto length = static_cast<unsigned char>(datagram[pos]);
        if (length == 0) {
            // Set once, at the first pointer or the closing zero. A name with a pointer at 50
            // resumes at 52, wherever the pointer leads.
            if (!next)
                next = pos + 1;
            break;
        }
        if (length >= 0xC0) {
            if (pos + 1 >= datagram.size() || ++pointers > 19)
                return std::nullopt;
            if (!next)
                next = pos + 2;
            pos = u16(datagram, pos) & 0x3FFF;
            continue;
        }
        if (datagram.size() - pos - 1 < length)
            return std::nullopt;
        if (!name.empty())
            name += '.';
        name.append(datagram.substr(pos + 1, length));
        pos += 1 + length;
    }
    return readNameResult{std::move(name), *next};
}

std::vector<record> records(std::string_view datagram) {
    std::vector<record> out;
    if (datagram.size() <= 11)
        return out;
    std::size_t pos = 12;
    for (int i = 0, n = u16(datagram, 4); i < n; ++i) {
        auto q = readName(datagram, pos);
        // next is at most the datagram's size, so the subtraction can't wrap. The 4 bytes are type
        // and class.
        if (!q || datagram.size() - q->next < 4)
            return out;
        pos = q->next + 4;
    }
    // Answer, authority and additional records follow each other in one format, so one loop reads
    // all three sections.
    int count = u16(datagram, 6) + u16(datagram, 8) + u16(datagram, 10);
    for (int i = 0; i < count; ++i) {
        auto name = readName(datagram, pos);
        if (!name || datagram.size() - name->next < 10)
            break;
        std::size_t at = name->next;
        std::uint16_t typ = u16(datagram, at);
        // Type, class and a four-byte lifetime come before the length, which puts it at 8 and the
        // data at 10.
        std::size_t length = u16(datagram, at + 8);
        std::size_t start = at + 10;
        if (datagram.size() - start < length)
            break;
        out.push_back({base::toLower(name->name), typ, datagram.substr(start, length), start});
        pos = start + length;
    }
    return out;
}

}  // namespace vesk::print
