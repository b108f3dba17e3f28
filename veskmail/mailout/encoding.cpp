/*
 * Turns bytes into printable ASCII in three forms: quoted-printable, base64 and the
 * "=?utf-8?...?=" words of mail headers. For quoted-printable, one function sorts the bytes and a
 * writer collects them line by line, holding the current line back until its end is known. The
 * header words reuse the base64 function when that form is asked for. Base64 itself comes out as
 * one unbroken string, so any wrapping is left to the caller.
 */
#include <string>

#include <fmt/format.h>

#include "veskmail/base/quote.h"
#include "veskmail/mailout/mail.h"

namespace vesk::mailout::internal {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Counts the "=" of a soft break, so a line holds at most 75 characters of content.
constexpr std::size_t kLineMax = 76;
// Covers the whole encoded word, its opening and closing marks included.
constexpr std::size_t kWordMax = 75;

bool printableAscii(unsigned char c) { return c >= 32 && c <= 126; }

// Quoted-printable, one output line at a time.
class QpWriter {
public:
    // Moves the text out, so a writer is good for one finish only.
    std::string finish() {
        encodeTrailingBlank();
        out_ += line_;
        return std::move(out_);
    }
    void literal(char c) {
        if (line_.size() == kLineMax - 1)
            softBreak();
        line_ += c;
    }
    void encode(unsigned char c) {
        // An escape must not be split over two lines. At 72 characters three more still fit; at 73
        // the line is broken first. Lines never pass 75, so the subtraction cannot wrap.
        if (kLineMax - 1 - line_.size() < 3)
            softBreak();
        line_ += '=';
        line_ += kHex[c >> 4];
        line_ += kHex[c & 15];
    }
    void hardBreak() {
        encodeTrailingBlank();
        out_ += line_;
        out_ += "\r\n";
        line_.clear();
    }

private:
    void softBreak() {
        out_ += line_;
        out_ += "=\r\n";
        line_.clear();
    }
    // A blank before a line end would be stripped in transit.
    void encodeTrailingBlank() {
        if (line_.empty())
            return;
        const char last = line_.back();
        if (last == ' ' || last == '\t') {
            // A full line of 75 ending in a space drops to 74, so encode breaks it first and "=20"
            // starts the next line.
            line_.pop_back();
            encode(static_cast<unsigned char>(last));
        }
    }

    std::string out_;
    std::string line_;
};

}  // namespace

std::string quotedPrintable(std::string_view text) {
    QpWriter writer;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Only a CR LF pair is a line end. A lone CR or LF is data and becomes =0D or =0A.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            writer.hardBreak();
            ++i;
        } else if ((printableAscii(c) && c != '=') || c == '\t') {
            writer.literal(static_cast<char>(c));
        } else {
            writer.encode(c);
        }
    }
    return writer.finish();
}

std::string base64(std::string_view data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 because data.size() - 2 would wrap around for input shorter than two bytes.
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = unsigned(static_cast<unsigned char>(data[i])) << 16 |
                           unsigned(static_cast<unsigned char>(data[i + 1])) << 8 |
                           unsigned(static_cast<unsigned char>(data[i + 2]));
        out += kBase64[v >> 18 & 63];
        out += kBase64[v >> 12 & 63];
        out += kBase64[v >> 6 & 63];
        out += kBase64[v & 63];
    }
    // One byte left gives two characters and "==", two give three and "=". "M" is 0x4D and becomes
    // "TQ==".
    if (const std::size_t rest = data.size() - i; rest > 0) {
        unsigned v = unsigned(static_cast<unsigned char>(data[i])) << 16;
        if (rest == 2)
            v |= unsigned(static_cast<unsigned char>(data[i + 1])) << 8;
        out += kBase64[v >> 18 & 63];
        out += kBase64[v >> 12 & 63];
        out += rest == 2 ? kBase64[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// Printable ASCII, and so also empty text, comes back unchanged; otherwise the whole text is
// encoded. Only 'b' selects base64, any other letter the Q form.
std::string encodeWords(std::string_view text, char encoding) {
    bool plain = true;
    for (const char c : text)
        plain = plain && printableAscii(static_cast<unsigned char>(c));
    if (plain)
        return std::string(text);

    const std::string open = fmt::format("=?utf-8?{}?", encoding);
    // The opening "=?utf-8?b?" takes 10 characters and "?=" takes 2, which leaves 63 for the
    // payload.
    const std::size_t room = kWordMax - open.size() - 2;
    std::vector<std::string> words;
    std::string payload;  // encoded form of the characters taken so far
    std::string raw;      // their bytes, for B
    auto close = [&] {
        words.push_back(open + (encoding == 'b' ? base64(raw) : payload) + "?=");
        payload.clear();
        raw.clear();
    };
    // Whole characters only: a word never splits a UTF-8 sequence.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = base::decodeRune(text, at).length;
        const std::string_view rune = text.substr(at, length);
        std::string piece;
        if (encoding == 'b') {
            // Base64 length depends on all bytes together, so the word is encoded anew with each
            // character. 45 bytes give 60 characters and fit; 46 give 64 and start a new word.
            piece = base64(raw + std::string(rune));
            if (piece.size() > room && !raw.empty()) {
                close();
                // The position has not moved, so the same character is tried again in an empty
                // word. There it is accepted whatever its size, which keeps the loop from
                // spinning.
                continue;
            }
            raw += rune;
        } else {
            for (const char ch : rune) {
                const auto c = static_cast<unsigned char>(ch);
                if (c == ' ')
                    piece += '_';
                else if (c > 32 && c < 127 && c != '=' && c != '?' && c != '_')
                    piece += ch;
                else
                    piece += {'=', kHex[c >> 4], kHex[c & 15]};
            }
            if (payload.size() + piece.size() > room && !payload.empty()) {
                close();
                continue;
            }
            payload += piece;
        }
        at += length;
    }
    // The last word is still open here; it is never empty, since plain and empty text returned
    // earlier.
    close();
    std::string joined;
    for (const auto &word : words) {
        if (!joined.empty())
            joined += ' ';
        joined += word;
    }
    return joined;
}

}  // namespace vesk::mailout::internal
