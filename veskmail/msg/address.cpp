/*
 * Turns the text of address fields into display names and local@domain strings, and falls back to
 * the field's decoded text when it does not parse. A parser used once moves a single cursor over
 * the text: list() and single() are its entry points, and both read entries through address(),
 * which tries a bare address first, then a display name with an angle address or a group. A step
 * that succeeds leaves the cursor just past what it read, and the next one starts there.
 * addresses() and sender() sit on top and turn parse errors into text that can be shown.
 */
#include "veskmail/msg/address.h"

#include "veskmail/base/text.h"
#include "veskmail/msg/decode.h"
#include "veskmail/msg/encoded_words.h"
#include "veskmail/msg/utf8.h"

namespace vesk::msg::internal {

namespace {

using base::Error;

bool atext(char c) {
    // char may be signed; without the cast a byte such as 0xC3 would be negative and miss the test
    // below.
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80)
        return true;  // checked as UTF-8 by the parser
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '/':
    case '=': case '?': case '^': case '_': case '`': case '{': case '|': case '}': case '~':
        return true;
    default:
        return false;
    }
}

std::string joinFields(std::string_view text) {
    std::string out;
    for (auto word : base::fields(text)) {
        if (!out.empty())
            out += ' ';
        out += word;
    }
    return out;
}

// Serves one parse: nothing resets the cursor or sawGroup_, so each text needs a new Parser. It
// holds only a view, so the text must outlive it, while the results are strings of their own.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // Members of groups land in the same flat list as plain mailboxes. One bad entry fails the
    // whole list, and the entries read before it are dropped.
    base::Result<std::vector<Address>> list() {
        std::vector<Address> out;
        for (;;) {
            skipSpace();
            if (consume(','))
                continue;  // empty entries of the obsolete syntax
            auto one = address(true);
            if (!one)
                return one.error();
            for (auto &a : *one)
                out.push_back(std::move(a));
            if (!skipCFWS())
                return Error::other("misformatted parenthetical comment");
            if (empty())
                break;
            if (!consume(','))
                return Error::other("expected comma");
            while (consume(','))
                skipSpace();
            if (empty())
                break;
        }
        // An empty group such as "undisclosed-recipients:;" is a valid list with nobody in it,
        // which sawGroup_ tells from a text without addresses.
        if (out.empty() && !sawGroup_)
            return Error::other("no address");
        return out;
    }

    base::Result<Address> single() {
        auto all = address(true);
        if (!all)
            return all.error();
        if (!skipCFWS())
            return Error::other("misformatted parenthetical comment");
        if (!empty())
            return Error::other("expected single address");
        if (all->size() != 1)
            return Error::other("expected single address");
        return std::move(all->front());
    }

private:
    bool empty() const { return i_ >= s_.size(); }
    // Does no range check, so callers test empty() first.
    char peek() const { return s_[i_]; }
    bool consume(char c) {
        if (!empty() && peek() == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void skipSpace() {
        while (!empty() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n'))
            ++i_;
    }
    // False for a comment that never closes.
    bool skipCFWS() {
        skipSpace();
        while (!empty() && peek() == '(') {
            std::string ignored;
            if (!comment(ignored))
                return false;
            skipSpace();
        }
        return true;
    }
    // At "(": the comment's text with its nested comments, escapes undone.
    bool comment(std::string &out) {
        ++i_;
        // For "(a (b) c)" the depth runs 1, 2, 1, 0 and the text is "a (b) c": inner parentheses
        // are kept, the outer pair is not.
        int depth = 1;
        while (!empty()) {
            char c = s_[i_++];
            // Escapes are handled before the parentheses, so an escaped one is plain text and
            // leaves the depth alone.
            if (c == '\\' && !empty()) {
                out += s_[i_++];
                continue;
            }
            if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0)
                return true;
            if (depth > 0)
                out += c;
        }
        return false;
    }

    // A run of atom characters (and dots, when allowed), valid UTF-8.
    base::Result<std::string> atom(bool dots) {
        std::size_t start = i_;
        while (!empty() && (atext(peek()) || (dots && peek() == '.')))
            ++i_;
        std::string_view word = s_.substr(start, i_ - start);
        if (word.empty())
            return Error::other("invalid string");
        // atext() lets each high byte through on its own; only the whole run shows whether they
        // form characters.
        if (!validUtf8(word))
            return Error::other("invalid utf-8 in address");
        return std::string(word);
    }

    base::Result<std::string> quotedString() {
        ++i_;  // the opening quote
        std::string out;
        while (!empty()) {
            char c = s_[i_++];
            if (c == '"') {
                if (!validUtf8(out))
                    return Error::other("invalid utf-8 in quoted-string");
                return out;
            }
            if (c == '\\') {
                if (empty())
                    break;
                // The escaped character is taken without a look at it, so an escaped quote does
                // not end the string.
                c = s_[i_++];
            }
            out += c;
        }
        return Error::other("unclosed quoted-string");
    }

    // local-part "@" domain.
    base::Result<std::string> addrSpec() {
        std::size_t start = i_;
        // Every failure puts the cursor back where it started, which lets address() read the same
        // text again as a display name.
        auto fail = [&](std::string why) -> base::Result<std::string> {
            i_ = start;
            return Error::other(std::move(why));
        };
        if (!skipCFWS())
            return fail("misformatted parenthetical comment");
        if (empty())
            return fail("no addr-spec");
        base::Result<std::string> local = peek() == '"' ? quotedString() : atom(true);
        if (!local)
            return fail(local.error().message());
        if (!skipCFWS() || !consume('@'))
            return fail("missing @ in addr-spec");
        if (!skipCFWS())
            return fail("misformatted parenthetical comment");
        if (empty())
            return fail("no domain in addr-spec");
        std::string domain;
        if (peek() == '[') {
            std::size_t close = s_.find(']', i_);
            if (close == std::string_view::npos)
                return fail("unclosed domain-literal");
            domain = std::string(s_.substr(i_, close + 1 - i_));
            i_ = close + 1;
            if (!validUtf8(domain))
                return fail("invalid utf-8 in domain-literal");
        } else {
            auto d = atom(true);
            if (!d)
                return fail(d.error().message());
            domain = std::move(*d);
        }
        return *local + "@" + domain;
    }

    // Words of a display name: atoms (with the dots of the obsolete
    // syntax) and quoted strings; encoded words are decoded and run
    // together when they follow each other.
    base::Result<std::string> phrase() {
        std::string out;
        bool lastEncoded = false;
        int words = 0;
        for (;;) {
            if (!skipCFWS())
                return Error::other("misformatted parenthetical comment");
            if (empty())
                break;
            std::string word;
            bool encoded = false;
            if (peek() == '"') {
                auto q = quotedString();
                if (!q)
                    return q.error();
                // encoded stays false for a quoted string, so it is set off by spaces even when it
                // held encoded words.
                word = decodeWords(*q);
            } else if (atext(peek()) || peek() == '.') {
                auto a = atom(true);
                if (!a)
                    return a.error();
                if (auto decoded = decodeWord(*a)) {
                    word = std::move(*decoded);
                    encoded = true;
                } else {
                    word = std::move(*a);
                }
            } else {
                break;
            }
            // No space goes between two encoded words, since a long name may be split anywhere; a
            // space that belongs to the name is inside one of them, as in "=?utf-8?q?J=C3=B6rg?=
            // =?utf-8?q?_M=C3=BCller?=".
            if (words > 0 && !(encoded && lastEncoded))
                out += ' ';
            out += word;
            lastEncoded = encoded;
            ++words;
        }
        if (words == 0)
            return Error::other("missing word in phrase");
        return out;
    }

    // Returns a vector because a group may yield none or several; a mailbox yields exactly one.
    base::Result<std::vector<Address>> address(bool groups) {
        skipSpace();
        if (empty())
            return Error::other("no address");
        if (auto spec = addrSpec()) {
            Address a;
            a.address = std::move(*spec);
            skipSpace();
            if (!empty() && peek() == '(') {
                std::string text;
                if (!comment(text))
                    return Error::other("misformatted parenthetical comment");
                a.name = joinFields(decodeWords(text));
            }
            return std::vector<Address>{std::move(a)};
        }
        std::string name;
        if (peek() != '<') {
            auto p = phrase();
            if (!p)
                return p.error();
            name = std::move(*p);
        }
        skipSpace();
        // Within a group the colon is not consumed, so a nested group fails at the "<" test below.
        if (groups && consume(':'))
            return groupList();
        if (!consume('<'))
            return Error::other("no angle-addr");
        auto spec = addrSpec();
        if (!spec)
            return spec.error();
        if (!skipCFWS() || !consume('>'))
            return Error::other("unclosed angle-addr");
        return std::vector<Address>{Address{std::move(name), std::move(*spec)}};
    }

    // After "name:", the members up to ";"; groups do not nest.
    base::Result<std::vector<Address>> groupList() {
        sawGroup_ = true;
        std::vector<Address> out;
        if (!skipCFWS())
            return Error::other("misformatted parenthetical comment");
        if (consume(';')) {
            skipCFWS();
            return out;
        }
        for (;;) {
            skipSpace();
            auto one = address(false);
            if (!one)
                return one.error();
            for (auto &a : *one)
                out.push_back(std::move(a));
            if (!skipCFWS())
                return Error::other("misformatted parenthetical comment");
            if (consume(';')) {
                skipCFWS();
                return out;
            }
            // Unlike list(), this skips no empty entries: a doubled comma, or one before ";",
            // makes the next address() fail.
            if (!consume(','))
                return Error::other("expected comma");
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
    bool sawGroup_ = false;
};

}  // namespace

base::Result<std::vector<Address>> parseAddressList(std::string_view text) { return Parser(text).list(); }

base::Result<Address> parseAddress(std::string_view text) { return Parser(text).single(); }

std::string addresses(const HeaderMap &header, std::string_view key) {
    std::string_view value = header.get(key);
    if (value.empty())
        return {};
    auto list = parseAddressList(value);
    // The qualifier is needed because the parameter header hides the function of that name.
    if (!list)
        return internal::header(value);
    std::string out;
    for (const Address &a : *list) {
        if (!out.empty())
            out += ", ";
        out += a.address;
    }
    return out;
}

Address sender(std::string_view value) {
    // Raw 8-bit bytes would fail the parser's UTF-8 checks, so they are converted first: "Caf\xe9"
    // becomes "Caf\xc3\xa9".
    std::string text = validUtf8(value) ? std::string(value) : Decode(value, "windows-1252");
    auto parsed = parseAddress(text);
    if (!parsed)
        return {internal::header(value), {}};
    std::string name(base::trimSpace(parsed->name));
    // A name of nothing but blanks counts as none, hence the trim before the test.
    return {name.empty() ? parsed->address : name, parsed->address};
}

}  // namespace vesk::msg::internal
