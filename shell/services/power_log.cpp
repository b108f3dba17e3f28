/*
 * Builds and stores log lines in separate steps: cutMessage bounds the text, formatLine puts it
 * behind the date, battery and charging columns, and append writes the finished line. formatLine
 * does not cut, so cutMessage has to run first if the limit is to hold. No file stays open between
 * calls.
 */
#include "shell/services/power_log.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace powerlog {

namespace {

bool continuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Length of the sequence a lead byte starts; 1 for bytes that start none.
int sequenceLength(char byte)
{
    const auto lead = static_cast<unsigned char>(byte);
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

}  // namespace

QByteArray cutMessage(const QByteArray &message)
{
    if (message.size() <= messageLimit)
        return message;
    QByteArray cut = message.left(messageLimit);
    // Find where the last character starts; drop it when the cut left it short.
    qsizetype start = cut.size() - 1;
    // A UTF-8 character has at most three continuation bytes, hence three steps. With 597 letters
    // and a four-byte character, start goes from 598 to 597; 4 exceeds the 2 bytes left, so 597
    // remain.
    for (int back = 0; back < 3 && start > 0 && continuationByte(cut[start]); ++back)
        --start;
    if (!continuationByte(cut[start]) && sequenceLength(cut[start]) > cut.size() - start)
        cut.truncate(start);
    return cut;
}

QByteArray formatLine(const QDateTime &localTime, int batteryLevel, bool charging, const QByteArray &message)
{
    QByteArray line = localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    line += "  ";
    line += QByteArray::number(batteryLevel);
    line += '%';
    line += QByteArray(charging ? " charging" : "").leftJustified(9, ' ');
    line += "  ";
    line += message;
    line += '\n';
    return line;
}

void append(const QString &dataDir, const QByteArray &line)
{
    const QString path = dataDir + QStringLiteral("/power.log");
    // A missing file has size 0 here and is not rotated.
    if (QFileInfo(path).size() > rotateAbove) {
        const QString older = path + QStringLiteral(".1");
        // QFile::rename refuses to replace an existing file, so the older one has to go first.
        QFile::remove(older);
        QFile::rename(path, older);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    file.write(line);
    // Closing hands Qt's buffer to the kernel; a sync before that would miss the line.
    file.close();
    ::sync();
}

}  // namespace powerlog
