// power.log lines, the message cut and the rotation.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include "shell/services/power_log.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// Month, day and time parts of one digit each, so the expected lines also show the zero padding.
const QDateTime morning(QDate(2026, 1, 2), QTime(3, 4, 5));

// The charging column keeps its nine characters when blank. The level is not padded, so 100 moves
// the text behind it by one place.
TEST(PowerLogLine, LevelChargingFieldAndMessageSitInFixedColumns)
{
    const struct {
        int level;
        bool charging;
        const char *line;
    } cases[] = {
        {57, true, "2026-01-02 03:04:05  57% charging  going to sleep\n"},
        {57, false, "2026-01-02 03:04:05  57%           going to sleep\n"},
        {-1, false, "2026-01-02 03:04:05  -1%           going to sleep\n"},
        {100, true, "2026-01-02 03:04:05  100% charging  going to sleep\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(powerlog::formatLine(morning, c.level, c.charging, "going to sleep").toStdString(), c.line);
}

TEST(PowerLogMessage, LongTextIsCutAtACharacterBoundary)
{
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    const struct {
        const char *what;
        // The letters place each character against the cut at byte 599: 596 letters and three
        // bytes end exactly there and stay, while 597 and three make 600 and lose the whole
        // character.
        std::string message;
        std::string kept;
    } cases[] = {
        {"short text stays whole", "hello", "hello"},
        {"exactly the limit", std::string(599, 'a'), std::string(599, 'a')},
        {"plain text is cut at 599", std::string(700, 'a'), std::string(599, 'a')},
        {"a character split by the cut goes", std::string(597, 'a') + euro + "bbb", std::string(597, 'a')},
        {"a character ending at the cut stays", std::string(596, 'a') + euro + "bbb", std::string(596, 'a') + euro},
        {"a split two-byte character goes", std::string(598, 'a') + "\xC3\xA9" + "x", std::string(598, 'a')},
        {"a split four-byte character goes", std::string(597, 'a') + "\xF0\x9F\x98\x80", std::string(597, 'a')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray cut = powerlog::cutMessage(QByteArray::fromStdString(c.message));
        EXPECT_EQ(cut.toStdString(), c.kept);
        // Decoding puts a replacement character where a sequence is broken, so the bytes come back
        // equal only if the cut left whole characters.
        EXPECT_TRUE(QString::fromUtf8(cut).toUtf8() == cut) << "the cut left a broken character";
    }
}

TEST(PowerLogFile, RotatesOnlyAFileLargerThanTheLimit)
{
    // The limit itself still fits, and one byte more rotates.
    const struct {
        qint64 size;
        bool rotated;
    } cases[] = {{409600, false}, {409601, true}, {0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        TempDir dir;
        const std::string log = dir.file("power.log");
        writeFile(log, std::string(std::size_t(c.size), 'x'));
        // An older file laid down beforehand shows both outcomes: replaced by a rotation,
        // untouched without one.
        writeFile(log + ".1", "older\n");
        powerlog::append(QString::fromStdString(dir.path()), "new line\n");
        if (c.rotated) {
            EXPECT_EQ(readFile(log), "new line\n");
            // The size is enough to tell the moved log from the six bytes of "older\n".
            EXPECT_EQ(readFile(log + ".1").size(), std::size_t(c.size)) << "the older power.log.1 is replaced";
        } else {
            EXPECT_EQ(readFile(log), std::string(std::size_t(c.size), 'x') + "new line\n");
            EXPECT_EQ(readFile(log + ".1"), "older\n");
        }
    }
}

TEST(PowerLogFile, AMissingFolderIsNotCreated)
{
    TempDir dir;
    // Opening a file for writing creates the file but not its folder, so the open fails and the
    // line is dropped.
    powerlog::append(QString::fromStdString(dir.file("data")), "line\n");
    EXPECT_FALSE(fileExists(dir.file("data")));
}

}  // namespace
