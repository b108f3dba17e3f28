#pragma once
// The reply of the IP-location service (or of the command configured in its
// place): outside input, read with limits.
#include <QByteArray>
#include <QString>

#include <optional>

namespace location {

// Far beyond a real reply of a few hundred bytes; a longer one counts as bad.
inline constexpr qsizetype replyLimit = 64 * 1024;

struct Reply {
    QByteArray timeZone;  // IANA identifier as sent; may name no zone
    QString city;         // without control characters
    QString country;
    double latitude = 0;  // degrees; 0 unless finite and within ±90
    double longitude = 0; // degrees; 0 unless finite and within ±180
};

// The place, when output is a JSON object of at most replyLimit bytes whose
// "status" is "success".
std::optional<Reply> readReply(const QByteArray &output);

}  // namespace location
