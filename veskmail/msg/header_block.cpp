/*
 * Splits raw text into header fields and the body after them, in one pass over the lines. Reading
 * a message and reading a part share one reader and differ only in whether a header without fields
 * is an error. A field is held as a pending name and value and is stored once the next field or
 * the end of the header shows that it is complete. The body is a view into the input, so that text
 * must outlive the result.
 */
#include "veskmail/msg/header_block.h"

#include "veskmail/base/text.h"

namespace vesk::msg::internal {

namespace {

bool isWsp(char c) { return c == ' ' || c == '\t'; }

std::string_view trimWsp(std::string_view s) {
    while (!s.empty() && isWsp(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && (isWsp(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Printable ASCII but the colon; obsolete syntax allows blanks before the colon.
bool fieldName(std::string_view name) {
    if (name.empty())
        return false;
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b < 33 || b > 126 || c == ':')
            return false;
    }
    return true;
}

base::Result<RawMessage> read(std::string_view raw, bool allowEmpty) {
    RawMessage message;
    std::string name, value;
    bool haveField = false;
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    // Stores the pending field, if there is one, and resets the state. It has to run before a new
    // name is taken and once more after the loop, or the last field would be lost.
    auto flush = [&] {
        if (haveField)
            message.header.add(std::move(name), std::string(trimWsp(value)));
        name.clear();
        value.clear();
        haveField = false;
    };
    for (;;) {
        if (pos >= raw.size()) {
            message.body = {};
            break;
        }
        std::size_t end = raw.find('\n', pos);
        std::size_t next = end == std::string_view::npos ? raw.size() : end + 1;
        std::string_view line = raw.substr(pos, (end == std::string_view::npos ? raw.size() : end) - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ++lineNumber;
        if (line.empty()) {
            message.body = raw.substr(next);
            break;
        }
        // A folded line keeps its leading blank, which then separates the words: "one" followed by
        // " two" gives "one two". A line of blanks alone also lands here and does not end the
        // header.
        if (isWsp(line.front())) {
            if (!haveField)
                return base::Error::other("malformed message header (line " + std::to_string(lineNumber) + ")");
            value += line;
        } else {
            std::size_t colon = line.find(':');
            std::string_view fieldPart = colon == std::string_view::npos ? line : line.substr(0, colon);
            while (!fieldPart.empty() && isWsp(fieldPart.back()))
                fieldPart.remove_suffix(1);
            if (colon == std::string_view::npos || !fieldName(fieldPart))
                return base::Error::other("malformed message header (line " + std::to_string(lineNumber) + ")");
            flush();
            name = base::toLower(fieldPart);
            value = line.substr(colon + 1);
            haveField = true;
        }
        pos = next;
    }
    flush();
    if (!allowEmpty && message.header.empty())
        return base::Error::other("malformed message (no header)");
    return message;
}

}  // namespace

// Stores the name as given. Lookup lower-cases only the name it is asked for, so a name added with
// capitals would not be found.
void HeaderMap::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

std::string_view HeaderMap::get(std::string_view name) const {
    std::string wanted = base::toLower(name);
    for (const auto &[key, value] : fields_)
        if (key == wanted)
            return value;
    return {};
}

base::Result<RawMessage> readMessage(std::string_view raw) { return read(raw, false); }

base::Result<RawMessage> readPart(std::string_view raw) { return read(raw, true); }

}  // namespace vesk::msg::internal
