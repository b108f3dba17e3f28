// The folder list, with display names, kinds and roles.

#include <algorithm>
#include <array>
#include <utility>

#include <re2/re2.h>

#include "veskmail/base/text.h"
#include "veskmail/imap/imap.h"
#include "veskmail/imap/patterns.h"

namespace vesk::imap {
namespace {

using internal::latin1;

// Attributes, delimiter (quoted with escapes, or NIL), then the name.
const RE2 &listLine() {
    static const RE2 pattern(R"(^\* LIST \(([^)]*)\) (?:"(?:[^"\\]|\\.)*"|NIL) (.*)$)", latin1());
    return pattern;
}

std::string roleByName(const std::string &lowerLabel) {
    static const std::array<std::pair<const char *, const char *>, 13> names = {{
        {"bin", "trash"}, {"trash", "trash"}, {"deleted items", "trash"}, {"deleted messages", "trash"},
        {"junk", "junk"}, {"spam", "junk"}, {"bulk mail", "junk"}, {"junk e-mail", "junk"},
        {"sent", "sent"}, {"sent mail", "sent"}, {"sent items", "sent"}, {"sent messages", "sent"},
        {"drafts", "drafts"},
    }};
    for (const auto &[name, role] : names) {
        if (lowerLabel == name) {
            return role;
        }
    }
    return "";
}

}  // namespace

base::Result<std::vector<Box>> Conn::Boxes() {
    auto responses = cmd({text("LIST "), str(""), text(" "), str("*")});
    if (!responses) {
        return responses.error();
    }
    std::vector<Box> boxes;
    for (const auto &response : *responses) {
        std::string attributes;
        std::string rest;
        if (!RE2::FullMatch(response.text, listLine(), &attributes, &rest)) {
            continue;
        }
        attributes = base::toLower(attributes);
        if (attributes.find("\\noselect") != std::string::npos ||
            attributes.find("\\nonexistent") != std::string::npos) {
            continue;
        }
        Box box;
        box.name = response.literals.empty() ? unquote(rest) : response.literals.front();
        box.label = utf7(box.name);
        box.kind = 1;
        for (std::string_view prefix : {"[Gmail]/", "[Google Mail]/"}) {
            if (box.label.starts_with(prefix)) {
                box.label.erase(0, prefix.size());
                box.kind = 2;
            }
        }
        for (std::string_view use : {"\\all", "\\drafts", "\\sent", "\\junk", "\\trash", "\\important", "\\flagged",
                                     "\\archive"}) {
            if (attributes.find(use) == std::string::npos) {
                continue;
            }
            box.kind = 2;
            if (use != "\\important" && use != "\\flagged") {
                box.special = std::string(use.substr(1));
            }
        }
        if (box.special.empty()) {
            box.special = roleByName(base::toLower(box.label));
        }
        if (base::equalFoldAscii(box.name, "INBOX")) {
            box.label = "Inbox";
            box.kind = 0;
        }
        boxes.push_back(std::move(box));
    }
    std::stable_sort(boxes.begin(), boxes.end(), [](const Box &a, const Box &b) {
        if (a.kind != b.kind) {
            return a.kind < b.kind;
        }
        return base::toLower(a.label) < base::toLower(b.label);
    });
    return boxes;
}

base::Result<void> Conn::Select(std::string_view box) {
    auto selected = cmd({text("SELECT "), str(std::string(box.empty() ? "INBOX" : box))});
    if (!selected) {
        return selected.error();
    }
    return {};
}

base::Result<void> Conn::Create(std::string_view box) {
    auto created = cmd({text("CREATE "), str(std::string(box))});
    if (!created) {
        if (created.error().kind() == base::ErrorKind::Refused &&
            base::toLower(created.error().refusedReply()).find("alreadyexists") != std::string::npos) {
            return {};
        }
        return created.error();
    }
    return {};
}

}  // namespace vesk::imap
