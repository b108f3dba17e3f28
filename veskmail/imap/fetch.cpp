// Newest messages, server search and the header and body fetches behind them.

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "veskmail/base/number.h"
#include "veskmail/base/text.h"
#include "veskmail/imap/imap.h"
#include "veskmail/imap/patterns.h"

namespace vesk::imap {
namespace {

using namespace internal;

// Lists messages of one folder, highest UID first, with bodies where the caller wants them. Latest
// picks a range of sequence numbers and Search a set of UIDs; both open the folder read-only with
// EXAMINE and hand the start of a FETCH command to fetchList. That reads all headers in one
// command, then fetches oversized messages one by one and cut short, and the others in groups of
// kBodyGroup. A failed command ends the work at once, and msgs keeps what was gathered by then.
constexpr std::size_t kBodyGroup = 10;

bool isFetch(const Response &response) { return response.text.find(" FETCH ") != std::string::npos; }

// The second bound lets the last group run short: of 25 UIDs, a call with from 20 and count 10
// joins the remaining five.
std::string joinUids(const std::vector<std::uint32_t> &uids, std::size_t from, std::size_t count) {
    std::string out;
    for (std::size_t i = from; i < from + count && i < uids.size(); ++i) {
        if (!out.empty()) {
            out += ',';
        }
        out += std::to_string(uids[i]);
    }
    return out;
}

// Bytes of UTF-8 sequences fail whether char is signed or not: they are either negative or above
// 0x7E. CR and LF fail too, so such queries go out as a literal.
bool printable(std::string_view query) {
    return std::all_of(query.begin(), query.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace

base::Result<void> Conn::Latest(const Login &login, std::string_view box, int n, const BodyTest &body,
                                std::uint32_t &validity, std::vector<Fetched> &msgs) {
    auto examined = cmd({text("EXAMINE "), str(std::string(box.empty() ? "INBOX" : box))});
    if (!examined) {
        return examined.error();
    }
    std::int64_t count = 0;
    validity = 0;
    for (const auto &response : *examined) {
        if (auto exists = existsOf(response.text)) {
            count = *exists;
        }
        if (auto seen = validityOf(response.text)) {
            validity = *seen;
        }
    }
    exists_ = count;
    // An empty folder has no valid sequence number to fetch. Validity and the count are already
    // set here, while msgs is left as it was.
    if (count == 0) {
        return {};
    }
    const std::int64_t first = std::max<std::int64_t>(count - n + 1, 1);
    return fetchList(login, fmt::format("FETCH {}:{}", first, count), body, msgs);
}

base::Result<void> Conn::Search(const Login &login, std::string_view box, int n, std::string_view query,
                                const BodyTest &body, std::vector<Fetched> &msgs) {
    auto examined = cmd({text("EXAMINE "), str(std::string(box.empty() ? "INBOX" : box))});
    if (!examined) {
        return examined.error();
    }
    base::Result<std::vector<Response>> found = std::vector<Response>{};
    const std::string q(query);
    if (printable(query) && isGmail(login)) {
        found = cmd({text("UID SEARCH X-GM-RAW "), str(q)});
    } else if (printable(query)) {
        // OR takes exactly two search keys, so three need two of them: the inner one joins FROM
        // and SUBJECT, the outer one adds TEXT.
        found = cmd({text("UID SEARCH OR OR FROM "), str(q), text(" SUBJECT "), str(q), text(" TEXT "), str(q)});
    } else {
        found = cmdLiteral("UID SEARCH CHARSET UTF-8 TEXT", query);
    }
    if (!found) {
        return found.error();
    }
    std::vector<std::uint32_t> uids;
    for (const auto &response : *found) {
        if (!base::equalFoldAscii(std::string_view(response.text).substr(0, 8), "* SEARCH")) {
            continue;
        }
        const auto words = base::fields(response.text);
        // Skips the star and the word SEARCH: "* SEARCH 4 9" yields 4 and 9.
        for (std::size_t i = 2; i < words.size(); ++i) {
            if (auto uid = base::parseDigits<std::uint32_t>(words[i])) {
                uids.push_back(*uid);
            }
        }
    }
    if (uids.empty()) {
        return {};
    }
    // Sorting through reverse iterators gives descending order, so the cut below drops the oldest:
    // 4, 9, 7 with n = 2 leaves 9 and 7.
    std::sort(uids.rbegin(), uids.rend());
    if (uids.size() > std::size_t(std::max(n, 0))) {
        uids.resize(std::size_t(std::max(n, 0)));
    }
    return fetchList(login, "UID FETCH " + joinUids(uids, 0, uids.size()), body, msgs);
}

base::Result<void> Conn::fetchList(const Login &login, std::string_view prefix, const BodyTest &body,
                                   std::vector<Fetched> &msgs) {
    // UID is requested by name because a FETCH by sequence number would not report it. The label
    // item is a Gmail extension, so other servers are not asked for it.
    auto headers = cmd(fmt::format("{} (UID FLAGS INTERNALDATE RFC822.SIZE{} BODY.PEEK[HEADER.FIELDS (FROM SUBJECT "
                                   "DATE MESSAGE-ID REPLY-TO REFERENCES IN-REPLY-TO)])",
                                   prefix, isGmail(login) ? " X-GM-LABELS" : ""));
    if (!headers) {
        return headers.error();
    }
    msgs.clear();
    for (auto &response : *headers) {
        const auto uid = uidOf(response.text);
        // A server may send FETCH responses of its own accord, for instance for a flag change;
        // without a UID they cannot be assigned to a message.
        if (!isFetch(response) || !uid) {
            continue;
        }
        Fetched message;
        message.uid = *uid;
        message.size = sizeOf(response.text).value_or(0);
        message.seen = base::toLower(flagsOf(response.text).value_or("")).find("\\seen") != std::string::npos;
        message.date = internalDateOf(response.text);
        if (!response.literals.empty()) {
            message.header = std::move(response.literals.back());
        }
        message.labels = labels(response.text);
        msgs.push_back(std::move(message));
    }
    // Must come before the bodies are queued, because queued points into msgs; sorting or growing
    // the vector later would leave those pointers at the wrong messages.
    std::stable_sort(msgs.begin(), msgs.end(), [](const Fetched &a, const Fetched &b) { return a.uid > b.uid; });

    std::map<std::uint32_t, Fetched *> queued;
    for (auto &message : msgs) {
        if (body && !body(message.uid)) {
            continue;
        }
        // A message of exactly the limit is still fetched whole, as is one whose size the server
        // did not report, which counts as 0.
        if (message.size <= kPartialLimit) {
            queued[message.uid] = &message;
            continue;
        }
        message.partial = true;
        auto partial = cmd(fmt::format("UID FETCH {} (BODY.PEEK[]<0.{}>)", message.uid, kPartialLimit));
        if (!partial) {
            return partial.error();
        }
        for (auto &response : *partial) {
            if (!response.literals.empty() && isFetch(response)) {
                message.raw = std::move(response.literals.back());
            }
        }
    }
    std::vector<std::uint32_t> uids;
    for (const auto &entry : queued) {
        uids.push_back(entry.first);
    }
    // The map yields UIDs in ascending order; 25 of them make commands of 10, 10 and 5.
    for (std::size_t from = 0; from < uids.size(); from += kBodyGroup) {
        auto bodies = cmd(fmt::format("UID FETCH {} (UID BODY.PEEK[])", joinUids(uids, from, kBodyGroup)));
        if (!bodies) {
            return bodies.error();
        }
        for (auto &response : *bodies) {
            const auto uid = uidOf(response.text);
            if (response.literals.empty() || !isFetch(response) || !uid) {
                continue;
            }
            // Bodies are matched by UID, not by position, so the server may answer in any order.
            if (auto it = queued.find(*uid); it != queued.end()) {
                it->second->raw = std::move(response.literals.back());
            }
        }
    }
    return {};
}

}  // namespace vesk::imap
