/*
 * Turns a Mail into the bytes of one RFC 5322 message, and a To text into envelope addresses.
 * Build writes the headers in a fixed order, then either a lone text part or a multipart body with
 * the text, the handwriting and the files. Caller values are flattened or checked before they
 * reach a header, since the header writer escapes nothing. Randomness is drawn in a fixed order,
 * 12 bytes for the Message-ID and then, with attachments, 9 for the boundary, so a predictable
 * source gives a predictable message.
 */
#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "veskmail/base/quote.h"
#include "veskmail/base/text.h"
#include "veskmail/mailout/mail.h"

namespace vesk::mailout {

using namespace internal;

namespace {

// Message-IDs of a sender without a domain still need one.
constexpr const char *kFallbackDomain = "vellora.invalid";

// Two digits per byte, so 12 bytes become 24 characters. The cast keeps a byte such as 0xA5 from
// being formatted as a negative number.
std::string hex(std::string_view bytes) {
    std::string out;
    for (const char c : bytes)
        out += fmt::format("{:02x}", static_cast<unsigned char>(c));
    return out;
}

// The value is written as given, so it must come without line breaks. An empty one leaves the
// whole header out.
void header(std::string &out, std::string_view name, const std::string &value) {
    if (!value.empty())
        out += fmt::format("{}: {}\r\n", name, value);
}

// CR LF pairs are first reduced to LF, then each LF gets its CR. Mixed input thus ends up uniform
// and no existing pair gets a second CR.
std::string crlfLines(std::string_view text) {
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        lf += text[i];
    }
    std::string out;
    for (const char c : lf) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

void textPart(std::string &out, std::string_view text) {
    out += "Content-Type: text/plain; charset=utf-8\r\n";
    out += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    out += quotedPrintable(crlfLines(text));
    out += "\r\n";
}

// The result goes between double quotes, so quotes and backslashes are replaced before the name is
// encoded. The number, counted from 1, only serves a file whose name is empty after cleaning.
std::string attachmentName(const File &file, std::size_t number) {
    std::string name = clean(file.name);
    for (char &c : name) {
        if (c == '"')
            c = '\'';
        else if (c == '\\')
            c = '_';
    }
    if (name.empty())
        return fmt::format("attachment-{}", number);
    return encodeWords(name, 'b');
}

void attachment(std::string &out, const std::string &boundary, const File &file, std::size_t number, bool inlined) {
    std::string type = clean(file.type);
    if (type.find('/') == std::string::npos)
        type = "application/octet-stream";
    const std::string name = attachmentName(file, number);
    out += fmt::format("--{}\r\n", boundary);
    out += fmt::format("Content-Type: {}; name=\"{}\"\r\n", type, name);
    out += fmt::format("Content-Disposition: {}; filename=\"{}\"\r\n", inlined ? "inline" : "attachment", name);
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    const std::string encoded = base64(file.data);
    std::size_t at = 0;
    // Runs once even for empty data, which gives one empty line. 58 bytes encode to 80 characters,
    // written as lines of 76 and 4.
    do {
        out += encoded.substr(at, 76);
        out += "\r\n";
        at += 76;
    } while (at < encoded.size());
}

}  // namespace

std::string cryptoRandom(std::size_t count) {
    std::string bytes(count, '\0');
    // Anything but 1 means the bytes were not filled, and ids made from them would repeat.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(count)) != 1)
        throw std::runtime_error("the system's random source failed");
    return bytes;
}

namespace internal {

std::string clean(std::string_view value) {
    std::string flat(value);
    for (char &c : flat)
        if (c == '\r' || c == '\n')
            c = ' ';
    std::string out;
    for (const auto word : base::fields(flat)) {
        if (!out.empty())
            out += ' ';
        out += word;
    }
    return out;
}

std::string id(std::string_view from, std::int64_t unixSeconds, const RandomSource &random) {
    const auto at = from.rfind('@');
    std::string_view domain = at == std::string_view::npos ? std::string_view() : from.substr(at + 1);
    // The header line is written as it is: a domain that could break it or
    // close the brackets is not used.
    const bool unsafe = std::any_of(domain.begin(), domain.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= ' ' || b == 0x7F || c == '<' || c == '>';
    });
    if (domain.empty() || unsafe)
        domain = kFallbackDomain;
    return fmt::format("<{}.{}@{}>", hex(random(12)), unixSeconds, domain);
}

std::string rfc5322Date(const base::Time &date) {
    static constexpr const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The offset is added before the UTC breakdown, so the fields read as the sender's clock
    // without using the process's time zone: 10:00 UTC with offset 3600 prints 11:00 +0100.
    const std::time_t local = std::time_t(date.unixSeconds() + date.offsetSeconds());
    std::tm t{};
    gmtime_r(&local, &t);
    const int offset = date.offsetSeconds();
    // Hours and minutes come from the absolute offset, with the sign printed apart: -19800 seconds
    // give 330 minutes, so -0530.
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} {}{:02}{:02}", kDays[t.tm_wday], t.tm_mday,
                       kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+',
                       minutes / 60, minutes % 60);
}

}  // namespace internal

std::string Build(const Mail &mail, const base::Time &date, const RandomSource &random) {
    std::string out;
    header(out, "From", clean(mail.from));
    header(out, "To", clean(mail.to));
    // The inner clean turns line breaks into spaces before they could be encoded; the outer one
    // keeps the encoded words on a single line.
    header(out, "Subject", clean(encodeWords(clean(mail.subject), 'q')));
    header(out, "Date", rfc5322Date(date));
    header(out, "Message-ID", id(mail.from, date.unixSeconds(), random));
    header(out, "In-Reply-To", clean(mail.inReplyTo));
    // The answered message's id comes from outside, so it is cleaned here too.
    header(out, "References", clean(mail.references + " " + mail.inReplyTo));
    header(out, "MIME-Version", "1.0");
    header(out, "X-Mailer", "Vellora Mail");

    // Handwriting must stay first, because the loop below marks only index 0 as inline.
    std::vector<File> files;
    if (!mail.handwriting.empty())
        files.push_back({"handwritten-reply.png", "image/png", mail.handwriting});
    files.insert(files.end(), mail.files.begin(), mail.files.end());
    if (files.empty()) {
        textPart(out, mail.text);
        return out;
    }
    const std::string boundary = "vesk-" + hex(random(9));
    out += fmt::format("Content-Type: multipart/mixed; boundary=\"{0}\"\r\n\r\n--{0}\r\n", boundary);
    textPart(out, mail.text);
    for (std::size_t i = 0; i < files.size(); ++i)
        attachment(out, boundary, files[i], i + 1, i == 0 && !mail.handwriting.empty());
    out += fmt::format("--{}--\r\n", boundary);
    return out;
}

base::Result<std::vector<std::string>> Recipients(std::string_view to) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Runs one step past the end so that the last piece is handled like one followed by a
    // separator. In "a@x, b@x" the comma ends the first piece and the space yields an empty one,
    // which is skipped.
    for (std::size_t i = 0; i <= to.size(); ++i) {
        if (i < to.size() && to[i] != ',' && to[i] != ';' && to[i] != ' ')
            continue;
        const std::string_view piece = to.substr(start, i - start);
        start = i + 1;
        if (piece.empty())
            continue;
        // Accepted pieces are later placed between angle brackets in a server command, so brackets
        // and line breaks are refused. One bad piece fails the whole text.
        const bool forbidden = piece.find_first_of("<>\r\n\"") != std::string_view::npos;
        if (forbidden || std::count(piece.begin(), piece.end(), '@') != 1)
            return base::Error::other(base::quote(piece) + " is not an email address");
        out.emplace_back(piece);
    }
    if (out.empty())
        return base::Error::other("no address to send to");
    return out;
}

}  // namespace vesk::mailout
