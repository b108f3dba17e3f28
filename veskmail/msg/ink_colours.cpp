// Colours for an e-ink panel, which shows light colours faintly: pale text
// becomes black ink, links blue, and light text on dark backgrounds stays.

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <vector>

#include "veskmail/base/text.h"
#include "veskmail/msg/cleaning.h"
#include "veskmail/msg/patterns.h"

namespace vesk::msg::internal {

namespace {

struct NamedColour {
    std::string_view name;
    Colour colour;
};

// Names must be lower case here, because the text is lower-cased before it is compared.
constexpr NamedColour namedColours[] = {
    {"gray", {128, 128, 128}},      {"grey", {128, 128, 128}},           {"darkgray", {169, 169, 169}},
    {"darkgrey", {169, 169, 169}},  {"lightgray", {211, 211, 211}},      {"lightgrey", {211, 211, 211}},
    {"silver", {192, 192, 192}},    {"dimgray", {105, 105, 105}},        {"dimgrey", {105, 105, 105}},
    {"slategray", {112, 128, 144}}, {"slategrey", {112, 128, 144}},      {"lightslategray", {119, 136, 153}},
    {"lightslategrey", {119, 136, 153}}, {"gainsboro", {220, 220, 220}}, {"black", {0, 0, 0}},
    {"white", {255, 255, 255}},     {"navy", {0, 0, 128}},               {"darkblue", {0, 0, 139}},
    {"blue", {0, 0, 255}},          {"red", {255, 0, 0}},                {"green", {0, 128, 0}},
};

constexpr std::string_view voidElements[] = {"br", "img", "hr", "meta", "input", "link",
                                              "col", "area", "base", "wbr", "source"};

// The whole text must be a number: "12px" gives nothing instead of 12.
std::optional<double> decimal(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Channel values are not limited to 255, but a double past any int would
// make the conversion undefined.
int channel(double value) { return static_cast<int>(std::clamp(value, -1e6, 1e6)); }

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Weighted brightness, 0 for black and 1 for white; the green channel counts most. Gray with 128
// in each channel gives 128 / 255, about 0.50.
double luminance(Colour c) { return (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) / 255; }

// The flag tells whether the background in effect inside the element is dark, whether set there or
// inherited.
struct open {  // one open element of the colour pass
    std::string name;
    bool dark;
};

}  // namespace

// Tries the known names, then the rgb form, then hex digits, and returns nullopt for what it
// cannot read. Three or six characters without any prefix are also tried as hex digits.
std::optional<Colour> parseColour(std::string_view text) {
    const Patterns &p = patterns();
    std::string value = base::toLower(base::trimSpace(text));
    for (const auto &named : namedColours)
        if (value == named.name)
            return named.colour;
    Groups g;
    if (findFirst(value, p.rgb, g)) {
        // The data pointer tells an absent alpha group from one that matched. An alpha that is not
        // a plain number also yields no colour.
        if (g[4].data()) {
            auto alpha = decimal(g[4]);
            if (!alpha || *alpha < 0.3)
                return std::nullopt;  // nearly transparent
        }
        // Percentages are scaled to the 255 range: 50 becomes 127.5 and is cut to 127. A channel
        // that does not parse counts as 0.
        double scale = g[0].find('%') != std::string_view::npos ? 2.55 : 1;
        int c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = channel(decimal(g[static_cast<std::size_t>(i) + 1]).value_or(0) * scale);
        return Colour{c[0], c[1], c[2]};
    }
    std::string_view digits;
    if (findFirst(value, p.hex, g))
        digits = g[1];
    else if (value.size() == 3 || value.size() == 6)
        digits = value;
    else
        return std::nullopt;
    int d[8];
    for (std::size_t i = 0; i < digits.size() && i < 8; ++i)
        if ((d[i] = hexDigit(digits[i])) < 0)
            return std::nullopt;
    // Times 17 doubles a digit, so "f" becomes 15 * 17 = 255, the same as "ff". The fourth digit,
    // or the last two of eight, must be valid hex but is otherwise ignored.
    if (digits.size() == 3 || digits.size() == 4)
        return Colour{d[0] * 17, d[1] * 17, d[2] * 17};
    if (digits.size() == 6 || digits.size() == 8)
        return Colour{d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5]};
    return std::nullopt;
}

// Returns the replacement ink, or nullopt to leave the colour alone. A spread under 48 means
// nearly grey, and such text turns black unless it is almost black already. Stronger colours turn
// black only above 0.28: blue has 0.114 and stays, red has 0.299 and is replaced.
std::optional<std::string> inkFor(Colour c) {
    double y = luminance(c);
    int spread = std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
    if (y > 0.85)
        return std::nullopt;  // near-white text is meant for a dark background
    if (spread < 48)
        return y > 0.02 ? std::optional<std::string>("#000000") : std::nullopt;
    return y > 0.28 ? std::optional<std::string>("#000000") : std::nullopt;  // dark colours stay
}

std::string inkColours(std::string_view html) {
    const Patterns &p = patterns();
    std::vector<open> stack;
    // Where each name sits in the stack, so a closing tag finds its element
    // without a scan: crafted mail with a million unclosed elements must not
    // cost a million steps per closing tag.
    std::unordered_map<std::string, std::vector<std::size_t>> positions;
    // Both structures must shrink together. The positions of a name are in ascending order, so its
    // last entry belongs to the element being removed.
    auto pop = [&] {
        positions[stack.back().name].pop_back();
        stack.pop_back();
    };
    return replaceEach(html, p.element, [&](std::string &out, const Groups &g) {
        std::string name = asciiLower(g[2]);
        if (!g[1].empty()) {
            // Closes the innermost open element of that name along with everything opened inside
            // it: after div and p, a closing div drops both. A closing tag without an open partner
            // leaves the stack untouched.
            auto it = positions.find(name);
            if (it != positions.end() && !it->second.empty()) {
                std::size_t at = it->second.back();
                while (stack.size() > at)
                    pop();
            }
            out += g[0];
            return;
        }
        // Starts from the parent's state. A background in the style replaces one from the
        // attribute, and one that cannot be parsed keeps the inherited state.
        bool dark = !stack.empty() && stack.back().dark;
        bool attributes = g[3].find('=') != std::string_view::npos;
        Groups found;
        std::string_view style, background;
        if (attributes && findFirst(g[0], p.styleAttr, found))
            style = alternative(found, {1, 2});
        if (attributes && findFirst(g[0], p.bgcolourAttr, found))
            background = found[1];
        if (!style.empty() && findFirst(style, p.cssBackground, found))
            background = found[3];
        if (!background.empty())
            if (auto colour = parseColour(background))
                dark = luminance(*colour) < 0.45;

        // An element without a closing tag must not be pushed, or its background would carry over
        // to whatever follows it.
        bool isVoid = base::trimSpace(g[3]).ends_with('/');
        for (auto v : voidElements)
            isVoid = isVoid || name == v;
        if (!isVoid) {
            // The index is the size before the push; swapping these two lines would record the
            // wrong place.
            positions[name].push_back(stack.size());
            stack.push_back({name, dark});
        }
        if (dark) {
            out += g[0];
            return;
        }

        std::string tag(g[0]);
        if (!style.empty() && findFirst(style, p.cssColour, found)) {
            auto colour = parseColour(found[2]);
            // The first colour in the style decides whether to rewrite, and then each colour
            // declaration that matches gets the same ink. Links get blue in place of the black
            // that was chosen.
            if (auto ink = colour ? inkFor(*colour) : std::nullopt) {
                std::string chosen = name == "a" ? "#0000ff" : *ink;
                std::string rewritten = replaceEach(style, p.cssColour, [&](std::string &o, const Groups &c) {
                    o.append(c[1]).append("color:").append(chosen);
                });
                if (auto at = tag.find(style); at != std::string::npos)
                    tag.replace(at, style.size(), rewritten);
            }
        }
        // This searches the copy of the tag, which may already hold a rewritten style, so both
        // changes end up in the output.
        if (name == "font" && findFirst(tag, p.colourAttr, found)) {
            auto colour = parseColour(alternative(found, {2, 3, 4}));
            if (auto ink = colour ? inkFor(*colour) : std::nullopt) {
                std::string attribute(found[0]);
                std::string replacementText = std::string(found[1]) + "\"" + *ink + "\"";
                if (auto at = tag.find(attribute); at != std::string::npos)
                    tag.replace(at, attribute.size(), replacementText);
            }
        }
        out += tag;
    });
}

}  // namespace vesk::msg::internal
