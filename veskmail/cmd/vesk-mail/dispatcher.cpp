/*
 * Looks up word 0 in the command table, parses the message number where the command takes one,
 * then calls the command's function. A failure reported through req.fail leaves by the ReqFailed
 * exception, so the lines after it rely on a valid table entry and a parsed number.
 */
#include "veskmail/cmd/vesk-mail/dispatcher.h"

#include "veskmail/base/number.h"
#include "veskmail/base/quote.h"

namespace vesk::mail {

const char *const kUsage =
    "usage: vesk-mail serve|detect|add|ms-signin|accounts|remove|sync|search|list|unread|read|seen|unseen|delete|"
    "archive|move|send|replies|set-replies\n";

const std::string &Args::word(std::size_t n) const {
    // Static, so the reference returned for a missing word stays valid after the call.
    static const std::string empty;
    return n < words.size() ? words[n] : empty;
}

RunOutcome run(Req &req, const std::vector<std::string> &words, const CommandTable &table) {
    Args args{words, 0};
    const std::string &name = args.word(0);
    auto it = table.find(name);
    if (it == table.end()) {
        if (!req.served())
            return RunOutcome::UnknownCommand;
        req.fail(base::Error::user("unknown mail action " + base::quote(name)));
    }
    if (it->second.takesUid) {
        auto uid = base::parseDigits<std::uint32_t>(args.word(3));
        if (!uid)
            req.fail(base::Error::user("bad message number " + base::quote(args.word(3))));
        args.uid = *uid;
    }
    it->second.run(req, args);
    return RunOutcome::Ran;
}

}  // namespace vesk::mail
