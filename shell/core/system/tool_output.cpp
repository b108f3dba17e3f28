/*
 * Turns a program's raw output into a map or list by trying its last line as JSON, and falls back
 * to a map with an "error" text. Both result functions take that line from lastLine; toolResult
 * also uses utf8Tail to bound the raw output it quotes. No state is kept between calls.
 */
#include "shell/core/system/tool_output.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tooloutput {

namespace {

bool isContinuationByte(char byte)
{
    // Continuation bytes have the form 10xxxxxx: 0xA9 masks to 0x80, while the lead byte 0xC3
    // masks to 0xC0.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

QVariantMap errorMap(const QString &text)
{
    return {{QStringLiteral("error"), text}};
}

}  // namespace

QByteArray lastLine(const QByteArray &output)
{
    // Trimming comes first, as a final line feed would otherwise make the last line empty.
    const QByteArray trimmed = output.trimmed();
    const qsizetype lineFeed = trimmed.lastIndexOf('\n');
    return lineFeed < 0 ? trimmed : trimmed.mid(lineFeed + 1);
}

QVariant toolResult(const QByteArray &output, bool crashed, const QString &crashMessage)
{
    const QJsonDocument document = QJsonDocument::fromJson(lastLine(output));
    if (document.isObject())
        return document.object().toVariantMap();
    if (document.isArray())
        return document.toVariant();
    // Checked after the JSON, so a tool that printed its result before crashing keeps it.
    if (crashed)
        return errorMap(crashMessage);
    return errorMap(utf8Tail(output.trimmed(), 300));
}

QVariantMap bookResult(const QByteArray &output, const QString &failureMessage)
{
    const QJsonDocument document = QJsonDocument::fromJson(lastLine(output));
    const QVariantMap book = document.isObject() ? document.object().toVariantMap() : QVariantMap();
    return book.isEmpty() ? errorMap(failureMessage) : book;
}

QString utf8Tail(const QByteArray &text, int maxBytes)
{
    qsizetype start = text.size() > maxBytes ? text.size() - maxBytes : 0;
    // A cut inside a multi-byte character would leave a replacement mark at
    // the front; drop the partial character (at most three bytes) instead.
    if (start > 0) {
        for (int skipped = 0; skipped < 3 && start < text.size() && isContinuationByte(text.at(start)); ++skipped)
            ++start;
    }
    return QString::fromUtf8(text.mid(start));
}

}  // namespace tooloutput
