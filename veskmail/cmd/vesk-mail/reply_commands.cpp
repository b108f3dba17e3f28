#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/store/json_file.h"

namespace vesk::mail {

using base::Json;

namespace {

constexpr const char *kHeader = "# Vellora quick replies, one per line";
constexpr std::size_t kMaxLine = 64 * 1024;

const std::vector<std::string> kBuiltInReplies = {
    "Thanks, got it.",
    "Yes, that works for me.",
    "Sorry, that doesn't work for me.",
    "I'll reply properly later today.",
    "Could you call me when you have a moment?",
    "Received, thank you.",
};

std::vector<std::string> parseReplies(std::string_view text) {
    std::vector<std::string> replies;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        if (end - pos > kMaxLine)
            break;  // an overlong line ends the list there
        std::string_view line = text.substr(pos, end - pos);
        pos = lf == std::string_view::npos ? text.size() : lf + 1;
        line = base::trimSpace(line);  // also drops a carriage return
        if (line.empty() || line.front() == '#')
            continue;
        replies.emplace_back(line);
    }
    return replies;
}

}  // namespace

void cmdReplies(Req &req, const Args &) {
    auto text = store::readWholeFile(req.store().path("replies.txt"));
    Json reply = Json::object();
    reply["ok"] = true;
    reply["replies"] = text ? Json(parseReplies(*text)) : Json(kBuiltInReplies);
    req.emit(reply);
}

void cmdSetReplies(Req &req, const Args &) {
    auto parsed = base::parseJson(req.input());
    if (!parsed)
        req.fail(parsed.error());
    if (!parsed->is_array())
        req.fail(base::Error::other("the quick replies must be a list of texts"));
    std::string text = std::string(kHeader) + "\n";
    for (const auto &element : *parsed) {
        if (!element.is_string())
            req.fail(base::Error::other("the quick replies must be a list of texts"));
        std::string collapsed;
        for (auto word : base::fields(element.get_ref<const std::string &>())) {
            if (!collapsed.empty())
                collapsed += ' ';
            collapsed += word;
        }
        if (collapsed.empty())
            continue;
        text += collapsed;
        text += '\n';
    }
    const store::Store &store = req.store();
    (void)store::makeFolders(store.root());
    if (auto written = store::writeFileInPlace(store.path("replies.txt"), text, store::kFileMode); !written)
        req.fail(written.error());
    req.emit(Json::object({{"ok", true}}));
}

}  // namespace vesk::mail
