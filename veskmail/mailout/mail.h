#pragma once
// Outgoing messages: the person's reply or new message written as an
// RFC 5322 message with MIME parts, and the envelope recipients of its To text.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/base/result.h"
#include "veskmail/base/time.h"

namespace vesk::mailout {

struct File {
    std::string name{};
    std::string type{};
    std::string data{};
};

struct Mail {
    std::string from{};        // the sender's bare address
    std::string to{};          // recipients as typed, separated by commas, semicolons or spaces
    std::string subject{};
    std::string text{};
    std::string inReplyTo{};   // Message-ID of the message answered
    std::string references{};  // its References, space-separated
    std::string handwriting{}; // PNG of a hand-written reply
    std::vector<File> files{};
};

// count bytes of randomness; the cryptographic source unless a test gives its own.
using RandomSource = std::function<std::string(std::size_t count)>;
std::string cryptoRandom(std::size_t count);

// The whole message. Each call draws a new Message-ID and boundary.
std::string Build(const Mail &mail, const base::Time &date, const RandomSource &random = cryptoRandom);

// The envelope addresses of a To text; display names are not accepted.
base::Result<std::vector<std::string>> Recipients(std::string_view to);

namespace internal {
// A header value on one line: CR and LF become spaces, white space runs
// collapse to one space, the ends are trimmed.
std::string clean(std::string_view value);
// "<hex.seconds@domain>"
std::string id(std::string_view from, std::int64_t unixSeconds, const RandomSource &random);
// RFC 5322 date in the time's own zone offset.
std::string rfc5322Date(const base::Time &date);
// RFC 2045 quoted-printable of text whose line ends are CR LF.
std::string quotedPrintable(std::string_view text);
// RFC 2047 words labelled utf-8 ('q' or 'b'), each at most 75 characters;
// text of printable ASCII only comes back as it is.
std::string encodeWords(std::string_view text, char encoding);
std::string base64(std::string_view data);
}  // namespace internal

}  // namespace vesk::mailout
