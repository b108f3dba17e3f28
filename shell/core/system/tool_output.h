#pragma once
// Turning what a companion program printed into the result handed to the
// pages. Kept apart from the process handling so every rule can be checked
// on plain bytes.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace tooloutput {

// The last line of the trimmed output.
QByteArray lastLine(const QByteArray &output);

// The tool's result: the JSON object or array on its last line; otherwise a
// map whose only key "error" holds crashMessage when the tool crashed, else
// the end of its output.
QVariant toolResult(const QByteArray &output, bool crashed, const QString &crashMessage);

// The book map: the JSON object on the last line, or a map whose only key
// "error" holds failureMessage when that object is missing or empty.
QVariantMap bookResult(const QByteArray &output, const QString &failureMessage);

// The last maxBytes bytes of text, decoded as UTF-8, never starting inside a
// character.
QString utf8Tail(const QByteArray &text, int maxBytes);

}  // namespace tooloutput
