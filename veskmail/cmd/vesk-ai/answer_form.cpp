/*
 * Turns the raw text of an answer into what is shown to the person. splitQA separates the question
 * line from the answer and can be called again on a text that is still growing; settled turns true
 * once more text can no longer change which part is which. tidy then goes through an answer line
 * by line and takes out Markdown marks.
 */
#include "veskmail/cmd/vesk-ai/answer_form.h"

#include "veskmail/base/text.h"

namespace vesk::ai {
namespace {

std::string_view trimLeft(std::string_view text, std::string_view set) {
    const auto start = text.find_first_not_of(set);
    // The npos case is caught first because substr(npos) would throw.
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

bool startsWithQ(std::string_view text) { return text.size() >= 2 && (text[0] == 'Q' || text[0] == 'q') && text[1] == ':'; }

void eraseAll(std::string &text, std::string_view mark) {
    // The search resumes at the same position, as the text after the erased mark has moved up to
    // it.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
        text.erase(at, mark.size());
}

}  // namespace

QA splitQA(std::string_view text) {
    text = trimLeft(text, " \r\n");
    if (startsWithQ(text)) {
        const auto rest = text.substr(2);
        const auto newline = rest.find('\n');
        // Without a newline the question may still grow, so it is returned as read so far,
        // unsettled.
        if (newline == std::string_view::npos)
            return {std::string(base::trimSpace(rest)), {}, false};
        return {std::string(base::trimSpace(rest.substr(0, newline))),
                std::string(trimLeft(rest.substr(newline + 1), " \r\n")), true};
    }
    // A lone Q may be the first letter of "Q:", so nothing is decided yet.
    if (text.empty() || (text.size() == 1 && (text[0] == 'Q' || text[0] == 'q')))
        return {};
    return {{}, std::string(text), true};
}

std::string tidy(std::string_view text) {
    std::string unified(text);
    for (auto at = unified.find("\r\n"); at != std::string::npos; at = unified.find("\r\n", at))
        unified.erase(at, 1);
    std::string joined;
    std::size_t start = 0;
    while (true) {
        const auto end = unified.find('\n', start);
        std::string_view line = std::string_view(unified).substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto body = trimLeft(line, " ");
        std::string cleaned;
        if (!body.empty() && body[0] == '#') {
            cleaned = base::trimSpace(trimLeft(body, "#"));
        } else if (body.substr(0, 2) == "* " || body.substr(0, 2) == "- ") {
            // The indent is what line has and body lacks: "  * robin" keeps its two spaces.
            cleaned = std::string(line.substr(0, line.size() - body.size())) + "• " + std::string(body.substr(2));
        } else {
            cleaned = line;
        }
        eraseAll(cleaned, "**");
        eraseAll(cleaned, "__");
        joined += cleaned;
        if (end == std::string::npos)
            break;
        joined += '\n';
        start = end + 1;
    }
    return std::string(base::trimSpace(joined));
}

}  // namespace vesk::ai
