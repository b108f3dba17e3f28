/*
 * Finds the picture address and caption that belong to a node. pictureOf walks the subtree in
 * document order and returns the first address that survives resolvePicture, which makes it
 * absolute and refuses unsuitable schemes and file types. For each img or source, fromAttributes
 * picks among the attributes, with bestCandidate choosing one entry of a srcset. captionOf works
 * separately, taking its text from the first figcaption that has some. Absence is reported as an
 * empty optional or an empty string, not as an error.
 */
#include "newsleaf/article/pictures.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <vector>

#include "newsleaf/article/node_text.h"

namespace newsleaf::article {
namespace {

// Releases the handle on each of resolvePicture's early returns.
struct UrlDeleter {
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};

std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Copies the part into a std::string and frees curl's buffer, so callers own the result. A part
// the URL lacks gives an empty optional.
std::optional<std::string> part(CURLU *url, CURLUPart which)
{
    char *text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text)
        return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    for (;;) {
        text = trimSpace(text);
        if (text.empty())
            return out;
        std::size_t end = 0;
        // Looks at one byte at a time, so a word ends at ASCII white space. After trimSpace the
        // first byte is not such a space, so each round takes at least one byte and the loop ends.
        while (end < text.size() && trimSpace(text.substr(end, 1)).size() == 1)
            ++end;
        out.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
}

// "a.jpg 800w" gives 800. Without a width, as in "a.jpg" or "a.jpg 2x", the result is 1, and a
// malformed or overflowing one such as "80xw" gives 0, so it ranks below an entry with no width.
long candidateWidth(const std::vector<std::string_view> &candidate)
{
    if (candidate.size() < 2 || candidate[1].empty() || candidate[1].back() != 'w')
        return 1;
    const std::string_view digits = candidate[1].substr(0, candidate[1].size() - 1);
    long width = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), width);
    if (error != std::errc() || end != digits.data() + digits.size())
        return 0;
    return width;
}

bool triedForPicture(const GumboNode *node)
{
    const std::string name = tagName(node);
    if (name == "img")
        return true;
    if (name != "source")
        return false;
    const std::string_view type = trimSpace(attribute(node, "type").value_or(""));
    // A source without a type is accepted; one with another type is passed over, leaving the next
    // source or the img to supply the address.
    return type.empty() || type == "image/jpeg" || type == "image/png" || type == "image/webp";
}

std::optional<std::string> fromAttributes(const GumboNode *node, const std::optional<std::string> &base)
{
    // An attribute that gives no usable address falls through to the next one. Just the best
    // srcset entry is resolved; if that is refused, the other entries are not tried.
    for (const char *name : {"srcset", "data-srcset"}) {
        if (auto value = attribute(node, name))
            if (auto best = bestCandidate(*value))
                if (auto address = resolvePicture(*best, base))
                    return address;
    }
    // data-src goes first because on a lazily loaded picture src may hold a placeholder, like
    // /blank.png beside data-src=/real.jpg.
    for (const char *name : {"data-src", "src"}) {
        if (auto value = attribute(node, name))
            if (auto address = resolvePicture(trimSpace(*value), base))
                return address;
    }
    return std::nullopt;
}

const GumboNode *findFigcaption(const GumboNode *node)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return nullptr;
    // A figcaption without text does not end the search; it goes on to its children and then to
    // later nodes.
    if (isElement(node, "figcaption") && !childrenText(node).empty())
        return node;
    for (unsigned i = 0; i < node->v.element.children.length; ++i)
        if (auto found = findFigcaption(static_cast<const GumboNode *>(node->v.element.children.data[i])))
            return found;
    return nullptr;
}

// Byte length of the first n code points, or the whole text when it has no more.
std::size_t prefixOfCodePoints(std::string_view text, std::size_t n, bool &longer)
{
    std::size_t points = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the returned
        // length does not split one. For 300 two-byte characters and n = 260 the result is 520;
        // with exactly 260 characters the whole length is returned and longer is false.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (points == n) {
            longer = true;
            return i;
        }
        ++points;
    }
    longer = false;
    return text.size();
}

}  // namespace

std::optional<std::string> resolvePicture(std::string_view text, const std::optional<std::string> &base)
{
    if (text.empty() || text.starts_with("data:"))
        return std::nullopt;
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;
    // The base has to be set first: setting a relative address on a handle that already holds a
    // URL resolves it against that URL. Without a base, a relative address is refused by the
    // second call.
    if (base && curl_url_set(url.get(), CURLUPART_URL, base->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    // curl needs a terminated string, which a view does not promise.
    const std::string reference(text);
    if (curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), flags) != CURLUE_OK)
        return std::nullopt;
    const auto scheme = part(url.get(), CURLUPART_SCHEME);
    // CURLU_NON_SUPPORT_SCHEME lets other schemes through the parser, so http and https are
    // enforced here.
    if (!scheme || (lower(*scheme) != "http" && lower(*scheme) != "https"))
        return std::nullopt;
    const std::string path = lower(part(url.get(), CURLUPART_PATH).value_or(""));
    // Tests the lower-cased path without its query: /logo.SVG?v=2 is refused, while /a.jpg?x=b.gif
    // passes.
    if (path.ends_with(".svg") || path.ends_with(".gif"))
        return std::nullopt;
    return part(url.get(), CURLUPART_URL);
}

std::optional<std::string> bestCandidate(std::string_view srcset)
{
    std::optional<std::string_view> chosen;
    long chosenWidth = 0;
    while (true) {
        const std::size_t comma = srcset.find(',');
        const auto candidate = words(srcset.substr(0, comma));
        const bool usable = !candidate.empty() && !(candidate[0].size() > 4 && candidate[0].starts_with("data:"));
        if (usable) {
            const long width = candidateWidth(candidate);
            // Aims for the narrowest entry of at least 1200, or else the widest. With 600w, 2000w,
            // 1300w, 900w the choice moves from 600 to 2000 to 1300 and stays there. Equal widths
            // keep the earlier entry, so a list with just 1x and 2x gives its first.
            if (!chosen || (chosenWidth < 1200 && width > chosenWidth) || (width >= 1200 && width < chosenWidth)) {
                chosen = candidate[0];
                chosenWidth = width;
            }
        }
        if (comma == std::string_view::npos)
            break;
        srcset.remove_prefix(comma + 1);
    }
    if (!chosen)
        return std::nullopt;
    return std::string(*chosen);
}

std::optional<std::string> pictureOf(const GumboNode *node, const std::optional<std::string> &base)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return std::nullopt;
    // Tested before the children are visited, so a fallback img inside noscript is not found.
    if (isElement(node, "noscript"))
        return std::nullopt;
    if (triedForPicture(node))
        if (auto address = fromAttributes(node, base))
            return address;
    // Reached also when the node's own attributes gave nothing usable, so a later img can still
    // supply the picture.
    for (unsigned i = 0; i < node->v.element.children.length; ++i)
        if (auto address = pictureOf(static_cast<const GumboNode *>(node->v.element.children.data[i]), base))
            return address;
    return std::nullopt;
}

std::string captionOf(const GumboNode *node)
{
    const GumboNode *caption = findFigcaption(node);
    if (!caption)
        return {};
    // childrenText is needed here: figcaption is in the skip set, so nodeText would return an
    // empty string.
    std::string text = childrenText(caption);
    bool longer = false;
    const std::size_t cut = prefixOfCodePoints(text, 260, longer);
    // The ellipsis is not counted, so a shortened caption has 261 code points.
    if (longer)
        text = text.substr(0, cut) + "…";
    return text;
}

}  // namespace newsleaf::article
