// A whole message decoded for reading, the header fields of the message list,
// and the one-line preview.

#include <filesystem>

#include "veskmail/base/text.h"
#include "veskmail/msg/address.h"
#include "veskmail/msg/clean.h"
#include "veskmail/msg/cleaning.h"
#include "veskmail/msg/date.h"
#include "veskmail/msg/decode.h"
#include "veskmail/msg/encoded_words.h"
#include "veskmail/msg/header_block.h"
#include "veskmail/msg/utf8.h"
#include "veskmail/msg/walker.h"

namespace vesk::msg {

namespace {

constexpr std::size_t kSnippetLines = 5;
constexpr std::size_t kSnippetLength = 160;

// Splits into words and puts one space between them, so "  a \t b " becomes "a b" and a folded
// References field becomes one line.
std::string collapse(std::string_view text) {
    std::string out;
    for (std::string_view word : base::fields(text)) {
        if (!out.empty())
            out += ' ';
        out += word;
    }
    return out;
}

std::string join(const std::vector<std::string> &parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

// Attachment paths are reported absolute, whatever folder the caller named.
std::string absolute(const std::string &dir) {
    // An empty folder stays empty: the walker then writes no files and their paths stay empty.
    if (dir.empty() || dir.front() == '/')
        return dir;
    std::error_code error;
    auto path = std::filesystem::absolute(dir, error);
    return error ? dir : path.string();
}

}  // namespace

// Fails only when readMessage does; a date that cannot be read becomes a default Time instead. The
// walker has to finish before the HTML is cleaned, because the cleaning looks up inline pictures
// among the files it collected.
base::Result<Message> ParseWeb(std::string_view raw, const std::string &dir, const Fetch &fetch) {
    using namespace internal;
    auto read = readMessage(raw);
    if (!read)
        return std::move(read).error();
    const HeaderMap &h = read->header;

    Message m;
    m.subject = header(h.get("Subject"));
    Address from = sender(h.get("From"));
    m.from = std::move(from.name);
    m.addr = std::move(from.address);
    m.replyTo = addresses(h, "Reply-To");
    m.to = addresses(h, "To");
    m.cc = addresses(h, "Cc");
    m.date = parseDate(h.get("Date")).value_or(base::Time());
    m.messageId = std::string(base::trimSpace(h.get("Message-Id")));
    m.references = collapse(h.get("References"));

    walker w;
    w.dir = absolute(dir);
    w.part(h, read->body);
    m.files = std::move(w.files);
    m.text = std::string(base::trimSpace(join(w.texts, "\n\n")));

    if (!w.htmls.empty()) {
        std::string html = join(w.htmls, "\n");
        std::map<std::string, WebImage> images;
        if (fetch) {
            // Hidden blocks are taken out just for collecting the addresses, so a picture inside
            // one is not asked for. The cleaning below still gets the whole HTML.
            auto urls = WebImageURLs(withoutHiddenBlocks(html));
            if (!urls.empty())
                images = fetch(urls);
        }
        m.html = cleanHTMLWeb(html, m.files, images);
        if (m.text.empty())
            m.text = TextFromHTML(m.html);
    }
    m.snippet = Snippet(m.text);
    // Inline files carry their content id in front of the name, as in "cid:logo@shop|logo.png",
    // and replacement() finds them by it. Cutting it off before cleanHTMLWeb has run would leave
    // those pictures unmatched.
    for (File &file : m.files)
        if (file.isInline)
            if (auto bar = file.name.find('|'); bar != std::string::npos)
                file.name.erase(0, bar + 1);
    return m;
}

HeaderSummary Header(std::string_view block) {
    using namespace internal;
    // The added blank line ends the header, so a block that stops right after its last field still
    // reads as a message.
    std::string whole(block);
    whole += "\r\n\r\n";
    auto read = readMessage(whole);
    if (!read)
        return {};
    HeaderSummary summary;
    summary.subject = header(read->header.get("Subject"));
    Address from = sender(read->header.get("From"));
    summary.name = std::move(from.name);
    summary.address = std::move(from.address);
    summary.date = parseDate(read->header.get("Date")).value_or(base::Time());
    return summary;
}

std::string Snippet(std::string_view text) {
    std::string joined;
    std::size_t taken = 0;
    std::size_t pos = 0;
    // Blank and quoted lines are skipped without counting towards the five. After a last line
    // without a line feed, pos becomes size + 1, which ends the loop.
    while (taken < kSnippetLines && pos <= text.size()) {
        std::size_t lf = text.find('\n', pos);
        std::string_view line = base::trimSpace(text.substr(pos, lf == std::string_view::npos ? text.size() - pos : lf - pos));
        pos = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
        if (line.empty() || line.front() == '>')
            continue;  // quoted text of a reply
        if (taken++ > 0)
            joined += ' ';
        joined += line;
    }
    // Blanks are collapsed before measuring, so they do not use up the limit. It counts
    // characters, not bytes: 161 two-byte letters are cut to 160 plus the ellipsis, while exactly
    // 160 stay as they are.
    std::string snippet = collapse(joined);
    if (internal::runeCount(snippet) > kSnippetLength)
        snippet = std::string(internal::firstRunes(snippet, kSnippetLength)) + "\u2026";
    return snippet;
}

}  // namespace vesk::msg
