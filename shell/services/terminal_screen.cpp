/*
 * Turns raw shell output into the lines of a dumb terminal. Bytes are joined to those held back,
 * decoded, and passed on one UTF-16 code unit at a time through a small state machine that takes
 * escape sequences out and lets the rest move the cursor or change the last line. Escape state and
 * held bytes outlive a call, so chunks must come in the order they were read.
 */
#include "shell/services/terminal_screen.h"

#include <QStringDecoder>

namespace {

// How many trailing bytes start a character whose other bytes are still to
// come: only the last three bytes can.
qsizetype unfinishedTail(const QByteArray &data)
{
    // Walks back to the lead byte and compares the length it announces with the bytes present: F0
    // 9F announces four and has two, so 2 is returned.
    for (qsizetype i = 1; i <= 3 && i <= data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data[data.size() - i]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > i ? i : 0;
    }
    return 0;
}

}  // namespace

void TerminalScreen::feed(QByteArrayView chunk)
{
    QByteArray data = pending_ + chunk.toByteArray();
    pending_.clear();
    const qsizetype held = unfinishedTail(data);
    if (held > 0) {
        pending_ = data.right(held);
        data.chop(held);
    }
    // Stateless, and a byte-order mark is a character like any other, so a
    // read boundary never changes what is shown.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decode(data);
    for (const QChar unit : text)
        interpret(unit.unicode());
}

void TerminalScreen::interpret(char16_t unit)
{
    switch (escape_) {
    case Escape::Normal:
        break;
    case Escape::AfterEscape:
        escape_ = unit == u'[' ? Escape::ControlSequence : unit == u']' ? Escape::OperatingSystemCommand : Escape::Normal;
        return;
    case Escape::ControlSequence:
        // Parameters lie below 0x40 and are dropped: in ESC [ 2 J the 2 is swallowed and J ends
        // the sequence.
        if (unit >= 0x40 && unit <= 0x7E) {
            escape_ = Escape::Normal;
            if (unit == u'K' && cursor_ < lines_.last().size())
                lines_.last().truncate(cursor_);
            else if (unit == u'J')
                clear();
        }
        return;
    case Escape::OperatingSystemCommand:
        if (unit == 7)
            escape_ = Escape::Normal;
        return;
    }

    switch (unit) {
    case 10:
        appendLine(QString());
        cursor_ = 0;
        break;
    case 13:
        cursor_ = 0;
        break;
    case 8:
        if (cursor_ > 0)
            --cursor_;
        break;
    case 9: {
        // The stop is strictly after the cursor: column 1 goes to 8, column 8 to 16.
        const int stop = cursor_ / kTabWidth * kTabWidth + kTabWidth;
        QString &line = lines_.last();
        if (line.size() < stop)
            line.append(QString(stop - line.size(), u' '));
        cursor_ = stop;
        break;
    }
    case 27:
        escape_ = Escape::AfterEscape;
        break;
    default:
        if (unit > 31)
            put(unit);
        break;
    }
}

void TerminalScreen::put(char16_t unit)
{
    QString &line = lines_.last();
    if (line.size() > cursor_) {
        line[cursor_] = QChar(unit);
    } else {
        // A gap arises only after a status line shorter than the cursor column; otherwise this
        // adds nothing.
        line.append(QString(cursor_ - line.size(), u' '));
        line.append(QChar(unit));
    }
    ++cursor_;
}

void TerminalScreen::appendLine(const QString &line)
{
    lines_.append(line);
    if (lines_.size() > kMaxLines)
        lines_.remove(0, lines_.size() - kMaxLines);
}

void TerminalScreen::appendStatusLine(const QString &line)
{
    appendLine(line);
}

void TerminalScreen::clear()
{
    // One empty line must stay, as lines_.last() is called without a check.
    lines_ = QStringList{QString()};
    cursor_ = 0;
}
