/*
 * Answers with the user's quick replies and replaces them. Reading takes the stored list, or the
 * built-in texts when the store gives none. Writing parses the request input as a JSON array,
 * tidies each text and hands the whole list to the store. Bad input ends the request through
 * fail(), so the stored list changes only after every element has been checked.
 */
#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-mail/commands.h"

namespace vesk::mail {

using base::Json;

namespace {

const std::vector<std::string> kBuiltInReplies = {
    "Thanks, got it.",
    "Yes, that works for me.",
    "Sorry, that doesn't work for me.",
    "I'll reply properly later today.",
    "Could you call me when you have a moment?",
    "Received, thank you.",
};

}  // namespace

void cmdReplies(Req &req, const Args &) {
    Json reply = Json::object();
    reply["ok"] = true;
    // The built-in texts stand in only when the store returns no list; a list it does return is
    // sent as it is.
    reply["replies"] = Json(req.store().quickReplies().value_or(kBuiltInReplies));
    req.emit(reply);
}

void cmdSetReplies(Req &req, const Args &) {
    auto parsed = base::parseJson(req.input());
    if (!parsed)
        req.fail(parsed.error());
    if (!parsed->is_array())
        req.fail(base::Error::other("the quick replies must be a list of texts"));
    // Each reply becomes one line: white space runs, line feeds included, fold to one space.
    std::vector<std::string> replies;
    for (const auto &element : *parsed) {
        if (!element.is_string())
            req.fail(base::Error::other("the quick replies must be a list of texts"));
        std::string collapsed;
        for (auto word : base::fields(element.get_ref<const std::string &>())) {
            if (!collapsed.empty())
                collapsed += ' ';
            collapsed += word;
        }
        // A text of white space alone leaves nothing here and is dropped, while "  Hi \n there "
        // is kept as "Hi there".
        if (!collapsed.empty())
            replies.push_back(std::move(collapsed));
    }
    if (auto written = req.store().writeQuickReplies(replies); !written)
        req.fail(written.error());
    req.emit(Json::object({{"ok", true}}));
}

}  // namespace vesk::mail
