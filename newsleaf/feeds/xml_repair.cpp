#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "newsleaf/feeds/text.h"
#include "newsleaf/feeds/xml_repair.h"

namespace newsleaf::feeds::internal {
namespace {

// HTML's void elements, less "link" and "source", which feeds use with content.
constexpr std::array<std::string_view, 12> kVoidElements{"area",  "base", "br",   "col",   "embed", "hr",
                                                         "img",   "input", "meta", "param", "track", "wbr"};

bool isNameStart(char c)
{
    return std::isalpha(std::uint8_t(c)) || c == '_' || c == ':' || std::uint8_t(c) >= 0x80;
}

bool isNameChar(char c)
{
    return isNameStart(c) || std::isdigit(std::uint8_t(c)) || c == '-' || c == '.';
}

bool isVoid(std::string_view name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(kVoidElements.begin(), kVoidElements.end(), lower) != kVoidElements.end();
}

// Length of a reference XML itself reads at the start of text, or 0.
std::size_t xmlReference(std::string_view text)
{
    for (std::string_view name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
        if (text.starts_with(name))
            return name.size();
    }
    if (!text.starts_with("&#"))
        return 0;
    std::size_t i = 2;
    const bool hex = i < text.size() && text[i] == 'x';
    i += hex;
    const std::size_t digits = i;
    while (i < text.size() && (hex ? std::isxdigit(std::uint8_t(text[i])) : std::isdigit(std::uint8_t(text[i]))))
        ++i;
    // pugixml reads larger numbers wrongly; such a reference is kept as text.
    if (i == digits || i - digits > 7 || i >= text.size() || text[i] != ';')
        return 0;
    return i + 1;
}

// Appends the reference at the start of text (which begins with "&") in a
// form XML reads, and returns how much of text it stood for.
std::size_t appendReference(std::string &out, std::string_view text)
{
    if (const auto length = xmlReference(text)) {
        out.append(text.substr(0, length));
        return length;
    }
    std::size_t end = 1;
    while (end < text.size() && end < 40 && std::isalnum(std::uint8_t(text[end])))
        ++end;
    if (end > 1 && end < text.size() && text[end] == ';') {
        if (auto entity = findEntity(text.substr(1, end))) {
            out += "&#" + std::to_string(entity->first) + ";";
            if (entity->second)
                out += "&#" + std::to_string(entity->second) + ";";
            return end + 1;
        }
    }
    out += "&amp;";
    return 1;
}

class Repairer {
public:
    explicit Repairer(std::string_view text) : text_(text) { out_.reserve(text.size() + text.size() / 16); }

    std::string run()
    {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '&')
                reference();
            else if (c == '<')
                markup();
            else
                out_.push_back(text_[pos_++]);
        }
        return std::move(out_);
    }

private:
    void copyThrough(std::string_view terminator)
    {
        const auto end = text_.find(terminator, pos_);
        const std::size_t stop = end == std::string_view::npos ? text_.size() : end + terminator.size();
        out_.append(text_.substr(pos_, stop - pos_));
        pos_ = stop;
    }

    void reference() { pos_ += appendReference(out_, text_.substr(pos_)); }

    void markup()
    {
        const std::string_view rest = text_.substr(pos_);
        if (rest.starts_with("<!--"))
            return copyThrough("-->");
        if (rest.starts_with("<![CDATA["))
            return copyThrough("]]>");
        if (rest.starts_with("<?"))
            return copyThrough("?>");
        if (rest.starts_with("<!"))
            return copyThrough(">");
        const bool closing = rest.size() > 1 && rest[1] == '/';
        const std::size_t nameStart = closing ? 2 : 1;
        if (nameStart >= rest.size()) {
            out_.append(rest);
            pos_ = text_.size();
            return;
        }
        if (!isNameStart(rest[nameStart])) {
            out_ += "&lt;";
            ++pos_;
            return;
        }
        std::size_t nameEnd = nameStart;
        while (nameEnd < rest.size() && isNameChar(rest[nameEnd]))
            ++nameEnd;
        const std::string name(rest.substr(nameStart, nameEnd - nameStart));
        // The tag runs to the first ">" outside a quoted attribute value.
        std::size_t end = nameEnd;
        char quote = 0;
        for (; end < rest.size(); ++end) {
            if (quote) {
                quote = rest[end] == quote ? 0 : quote;
            } else if (rest[end] == '"' || rest[end] == '\'') {
                quote = rest[end];
            } else if (rest[end] == '>') {
                break;
            }
        }
        if (end >= rest.size()) {
            // Cut short inside a tag: left as it is for the parser to stop at.
            out_.append(rest);
            pos_ = text_.size();
            return;
        }
        const std::string_view tag = rest.substr(0, end + 1);
        pos_ += tag.size();
        if (closing)
            return endTag(name, tag);
        const bool selfClosed = tag.size() >= 2 && tag[tag.size() - 2] == '/';
        appendTag(tag.substr(0, tag.size() - (selfClosed ? 2 : 1)));
        if (selfClosed || isVoid(name)) {
            out_ += "/>";
        } else {
            out_ += ">";
            open_.push_back(name);
        }
    }

    // Attribute values get the same treatment of ampersands as text.
    void appendTag(std::string_view tag)
    {
        for (std::size_t i = 0; i < tag.size();) {
            if (tag[i] == '&')
                i += appendReference(out_, tag.substr(i));
            else
                out_.push_back(tag[i++]);
        }
    }

    // An end tag closes the elements opened after its own; one that closes
    // nothing open is dropped.
    void endTag(const std::string &name, std::string_view tag)
    {
        const auto open = std::find(open_.rbegin(), open_.rend(), name);
        if (open == open_.rend())
            return;
        while (open_.back() != name) {
            out_ += "</" + open_.back() + ">";
            open_.pop_back();
        }
        open_.pop_back();
        out_.append(tag);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string out_;
    std::vector<std::string> open_;
};

}  // namespace

std::string repairMarkup(std::string_view utf8Document)
{
    return Repairer(utf8Document).run();
}

}  // namespace newsleaf::feeds::internal
