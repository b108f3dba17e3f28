#pragma once
// What a dumb terminal shows of a shell's output: a list of lines with a
// cursor in the last one. Understands carriage return, line feed, backspace
// and tab, the erase-line and erase-screen sequences, and skips
// operating-system commands (window titles); every other sequence is
// swallowed. Columns count UTF-16 code units.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

class TerminalScreen {
public:
    static constexpr int kMaxLines = 2000;
    static constexpr int kTabWidth = 8;

    // Output as it was read; a character split between two reads is held
    // back until its last byte arrives.
    void feed(QByteArrayView chunk);
    // A line of our own, such as "[the shell has closed]"; the cursor
    // column stays where it was.
    void appendStatusLine(const QString &line);
    void clear();

    const QStringList &lines() const { return lines_; }
    int cursorColumn() const { return cursor_; }

private:
    enum class Escape { Normal, AfterEscape, ControlSequence, OperatingSystemCommand };

    void interpret(char16_t unit);
    void put(char16_t unit);
    void appendLine(const QString &line);

    QStringList lines_{QString()};
    int cursor_ = 0;
    Escape escape_ = Escape::Normal;
    QByteArray pending_;
};
