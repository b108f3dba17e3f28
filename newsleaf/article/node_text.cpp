/*
 * Reads names, attributes and text from a gumbo tree. Text is gathered in two steps: appendText
 * joins the raw text of a subtree, leaving out the elements in kSkipSet, and collapseSpace then
 * tidies the joined string, so white space spread over neighbouring nodes still becomes one space.
 * Name tests go through tagName, which yields lower case for known and unknown tags alike. White
 * space is recognised in UTF-8 by spaceAt, which both trimSpace and collapseSpace rely on.
 */
#include "newsleaf/article/node_text.h"

#include <array>
#include <cstdint>

namespace newsleaf::article {
namespace {

// Entries must be lower case, because they are compared with tagName's result.
constexpr std::array<std::string_view, 16> kSkipSet = {
    "script", "style", "noscript", "nav",    "header", "footer",   "aside",  "form",
    "figure", "figcaption", "svg", "button", "iframe", "select", "template", "dialog"};

// Length of the white-space character at the start of the text, or 0.
std::size_t spaceAt(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    if (text.empty())
        return 0;
    const std::uint8_t c = byte(0);
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    // U+0085 and the no-break space U+00A0, both two bytes in UTF-8.
    if (c == 0xC2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0))
        return 2;
    if (text.size() < 3)
        return 0;
    // Joins the payload bits of a three-byte character: E3 80 80 gives 0x3000, the ideographic
    // space. The lead byte is checked just below, before the value is used.
    const std::uint32_t cp = ((c & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    if ((c & 0xF0) != 0xE0)
        return 0;
    const bool space = cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
                       cp == 0x202F || cp == 0x205F || cp == 0x3000;
    return space ? 3 : 0;
}

void appendText(const GumboNode *node, std::string &out)
{
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        out += node->v.text.text;
        return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        if (inSkipSet(node))
            return;
        for (unsigned i = 0; i < node->v.element.children.length; ++i)
            appendText(static_cast<const GumboNode *>(node->v.element.children.data[i]), out);
        // Keeps the words on both sides of a line break apart.
        if (isElement(node, "br"))
            out += ' ';
        return;
    default:
        return;
    }
}

}  // namespace

std::string tagName(const GumboNode *node)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return {};
    const GumboElement &element = node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(element.tag);
    // Gumbo has no name for an unknown tag, so it is cut out of the source text, which must still
    // be in memory. The piece is a copy, so the node is unchanged.
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    std::string name(piece.data ? piece.data : "", piece.data ? piece.length : 0);
    for (char &c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

bool isElement(const GumboNode *node, std::string_view name) { return tagName(node) == name; }

bool inSkipSet(const GumboNode *node)
{
    const std::string name = tagName(node);
    for (std::string_view skipped : kSkipSet)
        if (name == skipped)
            return true;
    return false;
}

std::optional<std::string_view> attribute(const GumboNode *node, const char *name)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return std::nullopt;
    const GumboAttribute *found = gumbo_get_attribute(&node->v.element.attributes, name);
    if (!found)
        return std::nullopt;
    // The view points into the tree and is valid until the output is destroyed.
    return std::string_view(found->value);
}

std::string_view trimSpace(std::string_view text)
{
    while (std::size_t n = spaceAt(text))
        text.remove_prefix(n);
    // White space at the end: step back over it one character at a time.
    for (;;) {
        bool cut = false;
        // A suffix counts just when one space character fills it exactly. For a final C2 A0, one
        // byte gives 0 and two bytes give 2, so both go. For " a" the two-byte try gives 1, so
        // nothing is cut.
        for (std::size_t n : {1u, 2u, 3u}) {
            if (text.size() >= n && spaceAt(text.substr(text.size() - n)) == n) {
                text.remove_suffix(n);
                cut = true;
                break;
            }
        }
        if (!cut)
            return text;
    }
}

std::string collapseSpace(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool pending = false;
    while (!text.empty()) {
        if (std::size_t n = spaceAt(text)) {
            // The space is written when the next visible byte arrives, so leading and trailing
            // white space is dropped: "  a \n b " becomes "a b".
            pending = !out.empty();
            text.remove_prefix(n);
            continue;
        }
        if (pending)
            out += ' ';
        pending = false;
        // Copying single bytes is enough, since a UTF-8 continuation byte cannot start a match in
        // spaceAt.
        out += text.front();
        text.remove_prefix(1);
    }
    return out;
}

std::string nodeText(const GumboNode *node)
{
    std::string raw;
    appendText(node, raw);
    return collapseSpace(raw);
}

// The node must be an element or template, as its children are read without a type check.
std::string childrenText(const GumboNode *node)
{
    std::string raw;
    for (unsigned i = 0; i < node->v.element.children.length; ++i)
        appendText(static_cast<const GumboNode *>(node->v.element.children.data[i]), raw);
    return collapseSpace(raw);
}

}  // namespace newsleaf::article
