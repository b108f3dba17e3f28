/*
 * Derives the key that groups messages into conversations and stores it in index items.
 * ensureThreads reads the message file of each keyless item, cuts it with headerOf and passes the
 * header to threadKey; adoptThreads takes keys from another index instead and reads no file. An
 * empty thread means "not keyed yet", and both functions leave a filled one alone, so repeating a
 * call with the same input changes nothing.
 */
#include "veskmail/cmd/vesk-mail/threads.h"

#include <map>
#include <optional>
#include <unordered_map>
#include <re2/re2.h>

#include "veskmail/base/text.h"

namespace vesk::mail {

namespace {

// Field name → first value, names compared without case. Nothing when the
// block is no header block: a line without a colon, a field name with
// space or control bytes, or a continuation line before any field.
std::optional<std::map<std::string, std::string>> readHeaderBlock(std::string_view block) {
    std::map<std::string, std::string> fields;
    // The value a continuation line extends. Map nodes do not move, so the pointer stays valid
    // while later fields are added. It is null after a repeated field, whose continuation lines
    // are then dropped.
    std::string *last = nullptr;
    std::string lastName;
    std::size_t pos = 0;
    while (pos < block.size()) {
        std::size_t lf = block.find('\n', pos);
        std::string_view line = block.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        pos = lf == std::string_view::npos ? block.size() : lf + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;
        if (line.front() == ' ' || line.front() == '\t') {
            // lastName, not last, tells whether a field came before, since last is also null after
            // a repeated field.
            if (lastName.empty())
                return std::nullopt;
            if (last)
                *last += " " + std::string(base::trimSpace(line));
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return std::nullopt;
        std::string_view name = line.substr(0, colon);
        for (char c : name)
            if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F)
                return std::nullopt;
        lastName = base::toLower(name);
        auto [it, fresh] = fields.emplace(lastName, std::string(base::trimSpace(line.substr(colon + 1))));
        last = fresh ? &it->second : nullptr;  // the first of repeated fields counts
    }
    return fields;
}

const RE2 &prefixPattern() {
    static const RE2 pattern(R"((?i)^\s*((re|fw|fwd|aw|tr|sv|vs|wg|rif|antw)\s*(\[\d+\])?\s*:\s*)+)");
    return pattern;
}

}  // namespace

std::string threadKey(std::string_view header, std::string_view subject) {
    if (auto fields = readHeaderBlock(header)) {
        for (const char *name : {"references", "in-reply-to"}) {
            if (auto it = fields->find(name); it != fields->end()) {
                auto words = base::fields(it->second);
                if (!words.empty())
                    return std::string(words.front());
            }
        }
        if (auto it = fields->find("message-id"); it != fields->end()) {
            auto id = base::trimSpace(it->second);
            // Here the whole trimmed value becomes the key, not just its first word.
            if (!id.empty())
                return std::string(id);
        }
    }
    std::string bare(subject);
    // The pattern repeats its group, so one Replace drops a whole run of prefixes: "  Fwd: Re:
    // PLANS " becomes "PLANS ", and the key "s:plans".
    RE2::Replace(&bare, prefixPattern(), "");
    return "s:" + base::toLower(base::trimSpace(bare));
}

// The result is a view into message, which must outlive it. A CRLF blank line wins even when an LF
// one comes earlier; readHeaderBlock still stops at that earlier blank line, so body text left in
// the view is not read as fields.
std::string_view headerOf(std::string_view message) {
    if (auto at = message.find("\r\n\r\n"); at != std::string_view::npos)
        return message.substr(0, at);
    if (auto at = message.find("\n\n"); at != std::string_view::npos)
        return message.substr(0, at);
    return message;
}

bool ensureThreads(const store::Store &store, std::string_view box, store::Index &index, std::string_view accountId) {
    bool changed = false;
    for (auto &item : index.items) {
        if (!item.thread.empty())
            continue;
        auto message = store.message(box, accountId, item.uid);
        item.thread = message ? threadKey(headerOf(*message), item.subject) : "u:" + std::to_string(item.uid);
        changed = true;
    }
    return changed;
}

bool adoptThreads(store::Index &current, const store::Index &keyed) {
    if (current.validity != keyed.validity)
        return false;
    // Borrows the strings of keyed instead of copying them. If a UID occurs twice, emplace keeps
    // its first key.
    std::unordered_map<std::uint32_t, const std::string *> keys;
    for (const auto &item : keyed.items)
        if (!item.thread.empty())
            keys.emplace(item.uid, &item.thread);
    bool changed = false;
    for (auto &item : current.items) {
        if (!item.thread.empty())
            continue;
        if (auto it = keys.find(item.uid); it != keys.end()) {
            item.thread = *it->second;
            changed = true;
        }
    }
    return changed;
}

}  // namespace vesk::mail
