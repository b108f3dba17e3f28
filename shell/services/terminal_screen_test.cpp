/*
 * Checks the screen by feeding it bytes and comparing the resulting lines and cursor column. A
 * table covers control characters, escape sequences and characters split between reads, with a
 * fresh screen for each row; two separate tests cover the line limit and status lines.
 */
#include "shell/services/terminal_screen.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Case {
    const char *name;
    std::vector<QByteArray> chunks;  // as the reads deliver them
    QStringList lines;
    // Counted in UTF-16 code units, so an emoji followed by a letter ends at 3.
    int cursor;
};

class TerminalScreenTable : public testing::TestWithParam<Case> {};

TEST_P(TerminalScreenTable, ShowsWhatADumbTerminalShows)
{
    TerminalScreen screen;
    for (const QByteArray &chunk : GetParam().chunks)
        screen.feed(chunk);
    EXPECT_EQ(screen.lines(), GetParam().lines);
    EXPECT_EQ(screen.cursorColumn(), GetParam().cursor);
}

// Four bytes in UTF-8 but two code units here; kSmile[1] is the half left over when one column is
// overwritten.
const QString kSmile = QString::fromUtf8("\xF0\x9F\x98\x80");

// Some literals are split, as in "\x80" "a", because a hex escape would otherwise take the
// following a or b as another digit. In the "erase from the cursor" row, the unsupported 2C moves
// nothing, the backspaces stop at column 0, "ab" turns "hello" into "abllo", and the erase cuts at
// column 2.
INSTANTIATE_TEST_SUITE_P(
    Output, TerminalScreenTable,
    testing::Values(
        Case{"carriage return overwrites", {"abc\rX"}, {"Xbc"}, 1},
        Case{"tab to column 8", {"a\tb"}, {"a       b"}, 9},
        Case{"tab from a stop goes to the next", {"12345678\tx"}, {"12345678        x"}, 17},
        Case{"tab inside a longer line pads nothing", {"abcdefghijk\r\tX"}, {"abcdefghXjk"}, 9},
        Case{"backspace moves without erasing", {"abc\b\bX"}, {"aXc"}, 2},
        Case{"backspace stops at column 0", {"a\b\b\bX"}, {"X"}, 1},
        Case{"line feed starts a new line at column 0", {"ab\ncd\n"}, {"ab", "cd", ""}, 0},
        Case{"erase to end of line", {"hello\r\x1b[K"}, {""}, 0},
        Case{"erase from the cursor", {"hello\r\x1b[2C\b\bab\x1b[0K"}, {"ab"}, 2},
        Case{"erase screen", {"one\ntwo\nthree\x1b[2J"}, {""}, 0},
        Case{"other sequences vanish", {"a\x1b[1;31mb\x1b[0m\x1b(c"}, {"abc"}, 3},
        Case{"window title leaves no trace", {"x\x1b]0;title\x07y"}, {"xy"}, 2},
        Case{"window title over two reads", {"x\x1b]0;ti", "tle\x07y"}, {"xy"}, 2},
        Case{"control characters ignored", {"a\x01\x07\x0b\x0c\x7f" "b"}, {"a\x7f" "b"}, 3},
        Case{"writing past the end pads with blanks", {"abc\r\t\x1b[K" "d"}, {"abc     d"}, 9},
        Case{"two-byte character split over two reads", {"\xC3", "\xA9!"}, {"\u00E9!"}, 2},
        Case{"four-byte character split three ways", {"\xF0\x9F", "\x98", "\x80" "a"}, {kSmile + "a"}, 3},
        Case{"outside the BMP takes two columns", {"\xF0\x9F\x98\x80\rX"}, {QStringLiteral("X") + kSmile[1]}, 1},
        Case{"invalid bytes become replacement characters", {"a\xFF\x80" "b"}, {"a\uFFFD\uFFFD" "b"}, 4},
        Case{"three continuation bytes are not held back", {"\x80\x80\x80", "z"}, {"\uFFFD\uFFFD\uFFFDz"}, 4},
        Case{"a byte-order mark at the start of a read is kept", {"a", "\xEF\xBB\xBF" "b"}, {"a\uFEFF" "b"}, 3},
        Case{"an unfinished character before a finished one is not held",
             {"\xE2\x82" "a"}, {"\uFFFD\uFFFD" "a"}, 3}),
    [](const testing::TestParamInfo<Case> &info) {
        // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
        // two rows must differ in more than punctuation.
        std::string name = info.param.name;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(TerminalScreen, KeepsTheLastTwoThousandLines)
{
    TerminalScreen screen;
    screen.feed(QByteArray(2001, '\n'));
    EXPECT_EQ(screen.lines().size(), 2000);

    // 2500 numbers, each with a line feed, make 2501 lines counting the empty last one. The oldest
    // 501, 0 to 500, are dropped, so 501 comes first and 2499 sits just before the end.
    TerminalScreen numbered;
    for (int i = 0; i < 2500; ++i)
        numbered.feed(QByteArray::number(i) + "\n");
    ASSERT_EQ(numbered.lines().size(), 2000);
    EXPECT_EQ(numbered.lines().first(), "501");
    EXPECT_EQ(numbered.lines()[1998], "2499");
    EXPECT_EQ(numbered.lines().last(), "");
}

TEST(TerminalScreen, StatusLinesBecomeTheCurrentLineAndKeepTheCursor)
{
    TerminalScreen screen;
    screen.feed("$ ab");
    screen.appendStatusLine("[the shell has closed]");
    EXPECT_EQ(screen.lines(), (QStringList{"$ ab", "[the shell has closed]"}));
    EXPECT_EQ(screen.cursorColumn(), 4);
    // The cursor is still at column 4 from "$ ab", so the X replaces the blank after "[the" in the
    // status line.
    screen.feed("X");
    EXPECT_EQ(screen.lines().last(), "[theXshell has closed]");
    screen.clear();
    EXPECT_EQ(screen.lines(), QStringList{QString()});
    EXPECT_EQ(screen.cursorColumn(), 0);
}

}  // namespace
