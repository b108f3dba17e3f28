/*
 * Turns the text of one feed, RSS or Atom alike, into Items, matching elements by local name at
 * any depth. Parse decodes and repairs the text, loads it into a tree and lets Walk descend with
 * the namespace bindings in force at each level. An item or entry passes through readEntry, which
 * gathers raw fields, and toItem, which chooses among them or refuses the entry. After a syntax
 * error, entries that had closed before it are still used, and the error is returned only when no
 * item results.
 */
#include <algorithm>
#include <cctype>
#include <map>

#include <pugixml.hpp>

#include "newsleaf/feeds/feeds.h"
#include "newsleaf/feeds/text.h"
#include "newsleaf/feeds/xml_repair.h"

namespace newsleaf::feeds {
namespace {

using vesk::base::Error;

constexpr std::size_t kSummaryLength = 320;

// An attribute the element lacks is an empty string here, so the later checks need no separate
// test for absence.
struct MediaRef {
    std::string element;  // local name
    std::string url, type, medium;
};

struct TextField {
    std::string text;
    std::string space;
};

struct LinkField {
    std::string href, rel, text, space;
};

// Raw fields of one entry. Repeated elements are kept in lists because the same local name can
// come from different namespaces; the choice between them is left to toItem and its helpers.
struct FeedEntry {
    std::vector<MediaRef> content, groupContent, thumbnail, enclosure;
    std::vector<TextField> titles, descriptions;
    std::string summary;
    std::vector<LinkField> links;
    std::map<std::string, std::string> dates;  // pubDate, date, published, updated: the first of each
};

// Prefix bindings in force at an element, innermost last.
using Scope = std::vector<std::pair<std::string, std::string>>;

struct Name {
    std::string local;
    std::string space;  // the bound URI, or the prefix when it is unbound
};

// Takes the scope by value, so an element's declarations reach its descendants but not its
// siblings.
Scope bindings(const pugi::xml_node &node, Scope scope)
{
    for (const auto &attribute : node.attributes()) {
        const std::string_view name = attribute.name();
        if (name == "xmlns")
            scope.emplace_back("", attribute.value());
        else if (name.starts_with("xmlns:"))
            scope.emplace_back(std::string(name.substr(6)), attribute.value());
    }
    return scope;
}

// With media bound, "media:title" gives the local name "title" and the bound URI; unbound, the
// space is just "media". A name without a prefix is looked up under the empty one, which is where
// a default xmlns is stored.
Name resolve(const pugi::xml_node &node, const Scope &scope)
{
    const std::string_view qualified = node.name();
    const auto colon = qualified.find(':');
    const std::string prefix(colon == std::string_view::npos ? "" : qualified.substr(0, colon));
    Name name{std::string(colon == std::string_view::npos ? qualified : qualified.substr(colon + 1)), ""};
    // Searched from the back, so an inner declaration of a prefix hides an outer one.
    const auto bound = std::find_if(scope.rbegin(), scope.rend(), [&](const auto &b) { return b.first == prefix; });
    name.space = bound != scope.rend() ? bound->second : prefix;
    return name;
}

// The element's own character data, its children's left out.
std::string ownText(const pugi::xml_node &node)
{
    std::string text;
    for (const auto &child : node.children()) {
        // Pieces are joined in order: "A " followed by a CDATA section holding "B" gives "A B".
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    }
    return text;
}

MediaRef mediaRef(const pugi::xml_node &node, std::string local)
{
    return {std::move(local), node.attribute("url").value(), node.attribute("type").value(),
            node.attribute("medium").value()};
}

// Elements are told apart by local name alone, so an Atom content element lands beside
// media:content. It has no url attribute and is passed over later by picture().
FeedEntry readEntry(const pugi::xml_node &entry, const Scope &entryScope)
{
    FeedEntry record;
    for (const auto &child : entry.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const Scope scope = bindings(child, entryScope);
        Name name = resolve(child, scope);
        // A reference into name: the branches below may move name.space away, but name.local has
        // to stay untouched.
        const std::string &local = name.local;
        if (local == "content") {
            record.content.push_back(mediaRef(child, local));
        } else if (local == "group") {
            // Looks one level into the group and takes only its content elements; other children
            // of a group are ignored.
            for (const auto &inner : child.children()) {
                if (inner.type() == pugi::node_element && resolve(inner, bindings(inner, scope)).local == "content")
                    record.groupContent.push_back(mediaRef(inner, "content"));
            }
        } else if (local == "thumbnail") {
            record.thumbnail.push_back(mediaRef(child, local));
        } else if (local == "enclosure") {
            record.enclosure.push_back(mediaRef(child, local));
        } else if (local == "title") {
            record.titles.push_back({ownText(child), std::move(name.space)});
        } else if (local == "description") {
            record.descriptions.push_back({ownText(child), std::move(name.space)});
        } else if (local == "summary") {
            // Assigned, so the last summary wins, whereas the first date of each kind is kept.
            record.summary = ownText(child);
        } else if (local == "link") {
            record.links.push_back({child.attribute("href").value(), child.attribute("rel").value(), ownText(child),
                                    std::move(name.space)});
        } else if (local == "pubDate" || local == "date" || local == "published" || local == "updated") {
            record.dates.try_emplace(local, ownText(child));
        }
    }
    return record;
}

// Skips media titles and descriptions, which would otherwise displace the entry's own when they
// come first, and skips blank fields too. The text is returned untrimmed.
std::string firstText(const std::vector<TextField> &fields)
{
    for (const auto &field : fields) {
        if (field.space.find("mrss") == std::string::npos && !internal::trimSpace(field.text).empty())
            return field.text;
    }
    return {};
}

bool looksLikePicture(const MediaRef &ref, std::string_view url)
{
    if (ref.type.starts_with("image/") || ref.medium == "image")
        return true;
    // The query and fragment are cut off and the rest lower-cased, so an address ending in
    // "/a.JPG?w=300" is tested as "/a.jpg".
    std::string address(url.substr(0, url.find_first_of("?#")));
    std::transform(address.begin(), address.end(), address.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (std::string_view ending : {".jpg", ".jpeg", ".png", ".webp"}) {
        if (address.ends_with(ending))
            return true;
    }
    return false;
}

// Goes through the lists by preference, not by document order. A thumbnail is used only when no
// content or enclosure element qualifies as a picture, and then the first usable one.
std::string picture(const FeedEntry &record)
{
    std::string fallback;
    for (const auto *refs : {&record.content, &record.groupContent, &record.enclosure, &record.thumbnail}) {
        for (const auto &ref : *refs) {
            const std::string_view url = internal::trimSpace(ref.url);
            if (url.size() < 4 || !url.starts_with("http"))
                continue;
            if (ref.element == "thumbnail") {
                if (fallback.empty())
                    fallback = url;
                continue;
            }
            if (looksLikePicture(ref, url))
                return std::string(url);
        }
    }
    return fallback;
}

// Accepts only links with no rel or with "alternate", so self and enclosure links are passed over.
// The href is tried first, as Atom has it, then the element's text, as RSS has it.
std::string link(const FeedEntry &record)
{
    for (const auto &field : record.links) {
        if (field.space.find("mrss") != std::string::npos || !(field.rel.empty() || field.rel == "alternate"))
            continue;
        std::string_view address = internal::trimSpace(field.href);
        if (address.empty())
            address = internal::trimSpace(field.text);
        if (!address.empty())
            return std::string(address);
    }
    return {};
}

// The order of names decides, not the order in the document. An unreadable date does not end the
// search: a pubDate of "yesterday" gives way to a readable updated.
Time published(const FeedEntry &record)
{
    for (const char *element : {"pubDate", "date", "published", "updated"}) {
        const auto found = record.dates.find(element);
        if (found == record.dates.end())
            continue;
        if (auto time = ParseDate(found->second))
            return *time;
    }
    return kZeroTime;
}

std::optional<Item> toItem(const FeedEntry &record, const std::string &source)
{
    Item item;
    item.Source = source;
    item.Title = Clean(firstText(record.titles));
    std::string summary = firstText(record.descriptions);
    if (summary.empty())
        summary = record.summary;
    // Cleaned before it is shortened, so tags and undecoded references do not use up the 320 code
    // points.
    item.Summary = Shorten(Clean(summary), kSummaryLength);
    item.Link = link(record);
    item.Published = published(record);
    item.Image = picture(record);
    // A title and an absolute http or https link are required, so a link such as "/news/1" drops
    // the entry. A missing date, summary or picture does not.
    if (item.Title.empty() || item.Link.size() <= 3 || !item.Link.starts_with("http"))
        return std::nullopt;
    return item;
}

// Whether an entry that began at start saw its end tag before the parser
// stopped at errorOffset.
bool closedBefore(std::string_view text, const pugi::xml_node &entry, std::size_t errorOffset)
{
    // The parser reports a document cut after an end tag at that tag's ">".
    const std::size_t end = std::min(errorOffset + 1, text.size());
    // The offset points at the element's name, past the "<". If pugixml has none it gives -1,
    // which becomes a huge unsigned value and fails the next test.
    const auto start = std::size_t(entry.offset_debug());
    if (start >= end)
        return false;
    const std::string_view span = text.substr(start, end - start);
    const std::string_view name = entry.name();
    const auto tagEnd = span.find('>');
    // A self-closing entry has no end tag to look for.
    if (tagEnd != std::string_view::npos && tagEnd > 0 && span[tagEnd - 1] == '/')
        return true;
    for (auto at = span.find("</"); at != std::string_view::npos; at = span.find("</", at + 2)) {
        const std::string_view rest = span.substr(at + 2);
        // The character after the name must end it, so "</items>" does not close "item". An end
        // tag cut off right after its name does not count either.
        if (rest.starts_with(name) && rest.size() > name.size() &&
            (rest[name.size()] == '>' || std::isspace(std::uint8_t(rest[name.size()]))))
            return true;
    }
    return false;
}

// Borrows text and source, which must outlive the walk. errorOffset is empty when the whole
// document parsed.
struct Walk {
    std::string_view text;
    std::optional<std::size_t> errorOffset;
    const std::string &source;
    std::vector<Item> items;

    void visit(const pugi::xml_node &node, const Scope &outer)
    {
        for (const auto &child : node.children()) {
            if (child.type() != pugi::node_element)
                continue;
            const Scope scope = bindings(child, outer);
            const std::string local = resolve(child, scope).local;
            if (local != "item" && local != "entry") {
                // Descending through other elements finds RSS items inside the channel and RSS 1.0
                // items beside it. An entry itself is not searched for further entries.
                visit(child, scope);
                continue;
            }
            // After an error the tree still holds the element that was open at that point. Without
            // this test its half-read title could become an item.
            if (errorOffset && !closedBefore(text, child, *errorOffset))
                continue;
            if (auto item = toItem(readEntry(child, scope), source))
                items.push_back(std::move(*item));
        }
    }
};

}  // namespace

vesk::base::Result<std::vector<Item>> Parse(std::string_view document, const std::string &source)
{
    // Must stay alive and unchanged during the walk: closedBefore compares offsets from the tree
    // with this text. Fixing the parser's encoding to UTF-8 keeps those offsets aligned.
    const std::string text = internal::repairMarkup(internal::decodeDeclaredEncoding(document));
    pugi::xml_document tree;
    const auto parsed = tree.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    Walk walk{text, std::nullopt, source, {}};
    if (!parsed)
        walk.errorOffset = std::size_t(parsed.offset);
    walk.visit(tree, {});
    // Items take precedence over a syntax error; the error is reported only when nothing could be
    // used.
    if (walk.items.empty()) {
        if (!parsed)
            return Error::other(std::string("XML syntax error at byte ") + std::to_string(parsed.offset) + ": " +
                                parsed.description());
        return Error::other("no items in feed");
    }
    // A member of a local object is not moved implicitly on return, so the move is spelled out to
    // avoid copying the list.
    return std::move(walk.items);
}

}  // namespace newsleaf::feeds
