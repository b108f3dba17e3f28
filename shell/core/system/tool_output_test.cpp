// Results made from what a companion program printed.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "shell/core/system/tool_output.h"

namespace {

using tooloutput::bookResult;
using tooloutput::toolResult;
using tooloutput::utf8Tail;

std::string json(const QVariant &value)
{
    return QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact).toStdString();
}

// Only the last line is tried as JSON, so an object followed by "done" ends up quoted inside the
// error text. Trimming takes care of blank lines at the end and of the carriage return after
// "[1,2]"; output of nothing but white space gives an empty error.
TEST(ToolOutput, ResultFromTheLastLine)
{
    struct Case {
        QByteArray output;
        bool crashed;
        const char *result;
    } cases[] = {
        {"{\"ok\":true}\n", false, R"({"ok":true})"},
        {"{\"step\":1}\nworking\n{\"ok\":false,\"error\":\"No.\"}\n\n", false, R"({"error":"No.","ok":false})"},
        {"{\"ok\":true}\ndone\n", false, R"({"error":"{\"ok\":true}\ndone"})"},
        {"[1,2]\r\n", false, "[1,2]"},
        {"x\n42\n", false, R"({"error":"x\n42"})"},
        {"\"text\"", false, R"({"error":"\"text\""})"},
        {"", false, R"({"error":""})"},
        {"  \n\t", false, R"({"error":""})"},
        {"partial", true, R"({"error":"crashed"})"},
        {"{\"ok\":true}", true, R"({"ok":true})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(json(toolResult(c.output, c.crashed, QStringLiteral("crashed"))), c.result) << c.output.toStdString();
}

// Stricter than toolResult: an array or an empty object is a failure too, and the program's own
// words are replaced by the given message.
TEST(ToolOutput, BookNeedsANonEmptyObject)
{
    struct Case {
        QByteArray output;
        const char *book;
    } cases[] = {
        {"unpacking\n{\"title\":\"T\"}\n", R"({"title":"T"})"},
        {"{}\n", R"({"error":"failed"})"},
        {"[1]\n", R"({"error":"failed"})"},
        {"{\"title\":\"T\"}\ntrailing words\n", R"({"error":"failed"})"},
        {"", R"({"error":"failed"})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(json(bookResult(c.output, QStringLiteral("failed"))), c.book) << c.output.toStdString();
}

// In "a", é, "bc" the five bytes put a cut of 3 at index 2, the second byte of é, which is
// skipped; a cut of 4 lands on its first byte and keeps it. The last check starts at index 3 of 11
// bytes and skips at most three, so four stray bytes remain before the "z".
TEST(ToolOutput, TailNeverStartsInsideACharacter)
{
    const QByteArray e = "\xc3\xa9";        // two bytes
    const QByteArray euro = "\xe2\x82\xac";  // three bytes
    // The characters are spelled as bytes above because maxBytes counts bytes, while the expected
    // tail is decoded text.
    struct Case {
        QByteArray text;
        int maxBytes;
        QString tail;
    } cases[] = {
        {"short", 300, QStringLiteral("short")},
        {"abcdef", 3, QStringLiteral("def")},
        {"a" + e + "bc", 3, QStringLiteral("bc")},                 // cut at the second byte of é
        {"a" + e + "bc", 4, QStringLiteral("\u00e9bc")},           // cut exactly before é
        {"a" + euro + "b", 2, QStringLiteral("b")},                // cut at the last byte of €
        {"a" + euro + "b", 3, QStringLiteral("b")},                // cut at the middle byte of €
        {euro + euro, 3, QStringLiteral("\u20ac")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(utf8Tail(c.text, c.maxBytes), c.tail) << c.text.toStdString() << " " << c.maxBytes;

    // A run of stray continuation bytes is not swallowed whole.
    EXPECT_NE(utf8Tail(QByteArray(10, '\x80') + "z", 8), QStringLiteral("z"));
}

}  // namespace
