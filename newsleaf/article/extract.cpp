/*
 * Parses a page and turns its main part into text and picture blocks in document order. Each
 * article element is collected separately and the one with the most text wins; when that is under
 * 500 bytes, the container favoured by paragraph lengths is collected instead. Every candidate
 * gets a fresh Collector, so pictures used in one don't count against another. Last, a share
 * picture from the page's meta elements may go in front. The nodes live only as long as the
 * parser's output, while the blocks own their strings.
 */
#include <array>
#include <charconv>
#include <memory>
#include <set>
#include <unordered_map>

#include "newsleaf/article/article.h"
#include "newsleaf/article/main_text.h"
#include "newsleaf/article/node_text.h"
#include "newsleaf/article/pictures.h"

namespace newsleaf::article {
namespace {

using vesk::base::Result;

// Entries must be in lower case, because keep() lowers the ASCII letters of the text before
// searching for them.
constexpr std::array<std::string_view, 14> kBoilerplate = {
    "sign up",      "subscribe",     "newsletter", "cookie",     "all rights reserved", "follow us",
    "read more:",   "advertisement", "share this", "©",          "click here",          "download the app",
    "listen to",    "this article is more than"};

// A list holds at most this many pictures.
constexpr std::size_t kMaxPictures = 6;

struct OutputDeleter {
    void operator()(GumboOutput *output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

// Reads the element member of the node's union, so it is valid only for elements and templates;
// childAt() also handles the document node.
const GumboNode *child(const GumboNode *node, unsigned i)
{
    return static_cast<const GumboNode *>(node->v.element.children.data[i]);
}

bool hasChildren(const GumboNode *node)
{
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE || node->type == GUMBO_NODE_DOCUMENT;
}

unsigned childCount(const GumboNode *node)
{
    if (node->type == GUMBO_NODE_DOCUMENT)
        return node->v.document.children.length;
    return hasChildren(node) ? node->v.element.children.length : 0;
}

const GumboNode *childAt(const GumboNode *node, unsigned i)
{
    if (node->type == GUMBO_NODE_DOCUMENT)
        return static_cast<const GumboNode *>(node->v.document.children.data[i]);
    return child(node, i);
}

std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Sizes are in bytes. A 60-byte paragraph passes unless it holds a boilerplate phrase, while a
// 60-byte list item is dropped, as menus are often lists. Headings never reach the phrase check.
bool keep(const std::string &text, bool heading, bool listItem)
{
    if (text.empty() || text.size() > 4000)
        return false;
    if (heading)
        return text.size() >= 4 && text.size() <= 140;
    if (text.size() < (listItem ? 80u : 40u))
        return false;
    // A text this long may mention a newsletter or a cookie in passing, so phrases only rule out
    // shorter ones.
    if (text.size() >= 200)
        return true;
    const std::string lowered = lower(text);
    for (std::string_view phrase : kBoilerplate)
        if (lowered.find(phrase) != std::string::npos)
            return false;
    return true;
}

// Serves one walk: collect() moves the blocks out and used_ is not reset. It holds base by
// reference, so the caller's value must outlive it.
class Collector {
public:
    explicit Collector(const std::optional<std::string> &base) : base_(base) {}

    std::vector<Block> collect(const GumboNode *node)
    {
        walk(node);
        // Headings and pictures after the last paragraph introduce nothing: paragraph, heading,
        // picture ends as just the paragraph. A candidate without any paragraph comes out empty.
        while (!blocks_.empty() && (blocks_.back().Heading || !blocks_.back().Image.empty()))
            blocks_.pop_back();
        return std::move(blocks_);
    }

private:
    void addPicture(const GumboNode *node)
    {
        const auto address = pictureOf(node, base_);
        if (!address || used_.contains(*address) || used_.size() >= kMaxPictures)
            return;
        used_.insert(*address);
        blocks_.push_back(Block{.Heading = false, .Image = *address, .Text = captionOf(node)});
    }

    void walk(const GumboNode *node)
    {
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE &&
            node->type != GUMBO_NODE_DOCUMENT)
            return;
        const std::string name = tagName(node);
        if (name == "picture" || name == "figure") {
            // The children are not walked, so an img inside the figure is not considered a second
            // time.
            addPicture(node);
            return;
        }
        if (name == "img") {
            const std::string_view width = trimSpace(attribute(node, "width").value_or(""));
            long pixels = 0;
            const auto [end, error] = std::from_chars(width.data(), width.data() + width.size(), pixels);
            // The whole value must be a number: "640" counts, while "640px", "100%" or a missing
            // width becomes 0 and the picture is left out.
            if (error != std::errc() || end != width.data() + width.size())
                pixels = 0;
            if (pixels >= 400)
                addPicture(node);
            return;
        }
        if (!name.empty() && inSkipSet(node))
            return;
        const bool heading = name == "h2" || name == "h3" || name == "h4";
        if (heading || name == "p" || name == "li" || name == "blockquote") {
            std::string text = nodeText(node);
            if (keep(text, heading, name == "li"))
                blocks_.push_back(Block{.Heading = heading, .Image = {}, .Text = std::move(text)});
            // The element is taken or dropped whole, so a paragraph inside a list item or
            // quotation is not added again.
            return;
        }
        for (unsigned i = 0; i < childCount(node); ++i)
            walk(childAt(node, i));
    }

    const std::optional<std::string> &base_;
    std::set<std::string> used_;
    std::vector<Block> blocks_;
};

// Paragraph lengths added to their ancestors, three quarters less at each step up.
void score(const GumboNode *node, Scores &scores)
{
    if (!hasChildren(node) || (node->type != GUMBO_NODE_DOCUMENT && inSkipSet(node)))
        return;
    if (isElement(node, "p")) {
        long amount = static_cast<long>(nodeText(node).size());
        if (amount < 60)
            return;
        const GumboNode *ancestor = node->parent;
        // A 100-byte paragraph gives its parent 100 and the next three ancestors 75, 56 and 42.
        // Two such paragraphs in wrappers of their own give each wrapper 100 but the shared
        // container 150, so the container wins.
        for (int step = 0; step < 4 && ancestor; ++step, ancestor = ancestor->parent) {
            auto [it, added] = scores.byNode.try_emplace(ancestor, 0);
            // Records ancestors in the order first met, which lets mainText() settle equal scores
            // the same way on every run.
            if (added)
                scores.order.push_back(ancestor);
            it->second += amount;
            amount = amount * 3 / 4;
        }
        return;
    }
    for (unsigned i = 0; i < childCount(node); ++i)
        score(childAt(node, i), scores);
}

// Noscript content is text when scripting is on, so nothing below it is an element.
void findArticles(const GumboNode *node, std::vector<const GumboNode *> &articles)
{
    if (!hasChildren(node) || isElement(node, "noscript"))
        return;
    if (isElement(node, "article"))
        articles.push_back(node);
    // Goes on below an article too, so nested articles become candidates of their own.
    for (unsigned i = 0; i < childCount(node); ++i)
        findArticles(childAt(node, i), articles);
}

std::vector<Block> mainText(const GumboNode *root, const std::optional<std::string> &base)
{
    std::vector<const GumboNode *> articles;
    findArticles(root, articles);
    std::vector<Block> best;
    std::size_t bestLength = 0;
    bool found = false;
    for (const GumboNode *article : articles) {
        auto blocks = Collector(base).collect(article);
        const std::size_t length = textLength(blocks);
        // The comparison is strict, so on a tie the earlier article stays, and an outer one is met
        // before those inside it.
        if (!found || length > bestLength) {
            best = std::move(blocks);
            bestLength = length;
            found = true;
        }
    }
    if (found && bestLength > 499)
        return best;

    const Scores scores = paragraphScores(root);
    const GumboNode *top = nullptr;
    for (const GumboNode *node : scores.order)
        if (!top || scores.byNode.at(node) > scores.byNode.at(top))
            top = node;
    // No paragraph outside the skipped elements reached 60 bytes, so nothing was scored.
    if (!top)
        return {};
    return Collector(base).collect(top);
}

// Returns the first share element in document order whose content is not blank. Extract() relies
// on that when it dereferences the attribute unchecked.
const GumboNode *findSharePicture(const GumboNode *node)
{
    if (!hasChildren(node) || isElement(node, "noscript"))
        return nullptr;
    if (isElement(node, "meta")) {
        const std::string_view property = trimSpace(attribute(node, "property").value_or(""));
        const std::string_view name = trimSpace(attribute(node, "name").value_or(""));
        const bool share = property == "og:image" || property == "og:image:url" || name == "twitter:image";
        if (share && !trimSpace(attribute(node, "content").value_or("")).empty())
            return node;
    }
    for (unsigned i = 0; i < childCount(node); ++i)
        if (auto found = findSharePicture(childAt(node, i)))
            return found;
    return nullptr;
}

}  // namespace

Scores paragraphScores(const GumboNode *root)
{
    Scores scores;
    score(root, scores);
    return scores;
}

// Captions are left out, so a gallery can't outweigh an article with real paragraphs.
std::size_t textLength(const std::vector<Block> &blocks)
{
    std::size_t length = 0;
    for (const Block &block : blocks)
        if (block.Image.empty())
            length += block.Text.size();
    return length;
}

Result<std::vector<Block>> Extract(std::string_view document, const std::optional<std::string> &base)
{
    // The size is passed along because a string_view need not end in a zero byte.
    const std::unique_ptr<GumboOutput, OutputDeleter> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, document.data(), document.size()));
    if (!output)
        return vesk::base::Error::other("The page could not be read as HTML.");
    std::vector<Block> blocks = mainText(output->document, base);

    const GumboNode *meta = findSharePicture(output->document);
    // Without text the list stays empty; a share picture alone would make the page look like a
    // story.
    if (!meta || blocks.empty())
        return blocks;
    const auto share = resolvePicture(trimSpace(*attribute(meta, "content")), base);
    bool pictureNearTop = false;
    // Only the first four blocks count: a picture in fourth place keeps the share picture out, one
    // in fifth place doesn't.
    for (std::size_t i = 0; i < blocks.size() && i < 4; ++i)
        pictureNearTop = pictureNearTop || !blocks[i].Image.empty();
    if (share && !pictureNearTop)
        blocks.insert(blocks.begin(), Block{.Heading = false, .Image = *share, .Text = {}});
    return blocks;
}

}  // namespace newsleaf::article
