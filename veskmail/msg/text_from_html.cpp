// The plain text of an HTML body, and the test for HTML too heavy to lay out.

#include "veskmail/base/text.h"
#include "veskmail/msg/clean.h"
#include "veskmail/msg/cleaning.h"
#include "veskmail/msg/html_escape.h"
#include "veskmail/msg/patterns.h"

namespace vesk::msg {

// The order of the passes matters. Block ends must become line feeds while their tags are still
// there, and character references are undone only after the tags are gone, so an escaped "&lt;"
// ends up as a literal sign in the text and starts no tag.
std::string TextFromHTML(std::string_view html) {
    using namespace internal;
    const Patterns &p = patterns();
    std::string text = withoutUnseen(html);
    text = replaceEach(text, p.blockEnd, [](std::string &out, const Groups &) { out += '\n'; });
    text = removeAll(text, p.anyTag);
    text = htmlUnescape(text);
    std::string lines;
    std::size_t pos = 0;
    // A line is rebuilt from its words with one space between them: "a   b " gives "a b", and a
    // line of blanks becomes empty, which leaves its line feeds side by side for the blankRun
    // pass.
    for (;;) {
        std::size_t lf = text.find('\n', pos);
        std::string_view line = std::string_view(text).substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
        // fields() counts the no-break space as a blank, as the reader sees it.
        bool first = true;
        for (std::string_view word : base::fields(line)) {
            if (!first)
                lines += ' ';
            lines += word;
            first = false;
        }
        if (lf == std::string::npos)
            break;
        lines += '\n';
        pos = lf + 1;
    }
    lines = replaceEach(lines, p.blankRun, [](std::string &out, const Groups &) { out += "\n\n"; });
    return std::string(base::trimSpace(lines));
}

// The cheap checks run first, so the lower-case copy is made only of HTML of at most 400 KiB. A
// value exactly at a limit is not yet heavy.
bool Heavy(std::string_view html) {
    if (html.size() > 409600)
        return true;
    std::size_t tags = 0;
    for (char c : html)
        tags += c == '<';
    if (tags > 3000)
        return true;
    std::string lower = internal::asciiLower(html);
    std::size_t tables = 0;
    for (std::size_t at = lower.find("<table"); at != std::string::npos; at = lower.find("<table", at + 1))
        ++tables;
    return tables > 150;
}

}  // namespace vesk::msg
