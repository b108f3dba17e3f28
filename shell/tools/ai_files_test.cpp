/*
 * Checks what AiHelper and AiHistory leave on disk and what they make of files found there,
 * without starting the helper program. Every test works in its own temporary directory, and open()
 * builds a new AiHelper over it, so a second open() shows what a restart would read back. Some
 * tests go through the setters and then inspect the files, others write the files by hand and look
 * at the values that come out. History times are passed in where the entry names matter, which
 * keeps those names predictable.
 */
#include "shell/tools/ai_helper.h"

#include <sys/stat.h>

#include <memory>
#include <string>

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

#include "shell/tools/ai_key_file.h"
#include "testing/captured_stderr.h"
#include "testing/test_support.h"

using namespace vesk::testing;

namespace {

// The mask keeps the permission bits together with the set-id and sticky bits, and drops the file
// type. A failed stat gives 0, so a missing file can't pass a comparison with 0600.
unsigned modeOf(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The data folder and the secret lie in separate branches of one temporary directory. This lets a
// test keep the data while it points the helper at another secret.
class AiFilesTest : public ::testing::Test {
protected:
    // The constructor reads the key and service files, so a file edited by hand shows only in a
    // helper opened afterwards. The program path doesn't exist, because these tests need no child
    // process.
    std::unique_ptr<AiHelper> open(const std::string &secret = "config/secret") const
    {
        return std::make_unique<AiHelper>(QStringLiteral("/nonexistent/vesk-ai"), data(), nullptr,
                                          QString::fromStdString(dir_.file(secret)));
    }
    QString data() const { return QString::fromStdString(dir_.file("data/ai")); }
    std::string file(const std::string &name) const { return dir_.file("data/ai/" + name); }

    TempDir dir_;
};

TEST_F(AiFilesTest, TheKeyIsStoredWithoutWhiteSpaceAndSealed)
{
    const QString key = QStringLiteral("sk-proj-Abc123def456GHI789");
    CapturedStderr err;
    {
        // This helper is gone before the files are examined, so the checks on the one opened later
        // can't lean on its memory.
        auto ai = open();
        int changed = 0;
        QObject::connect(ai.get(), &AiHelper::keyChanged, [&] { ++changed; });
        EXPECT_TRUE(QDir(data()).exists());
        EXPECT_FALSE(ai->hasKey());
        // White space lies around the key and also inside it, as in text pasted over two lines.
        // All of it must go, which the comparison with the full key further down confirms.
        ai->setKey(QStringLiteral("  sk-proj-Abc123\n def456GHI789 \n"));
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(ai->keyHint(), QStringLiteral("sk-p\u2026I789"));
    }
    EXPECT_EQ(modeOf(file("key")), 0600u);
    EXPECT_EQ(modeOf(dir_.file("config/secret")), 0600u);
    const std::string stored = readFile(file("key"));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the marker must open the file.
    EXPECT_EQ(stored.rfind(ai_key::kMarker, 0), 0u);
    EXPECT_EQ(stored.find("Abc123"), std::string::npos);
    EXPECT_EQ(stored.find(QByteArray("Abc123").toBase64().toStdString()), std::string::npos);

    auto again = open();
    EXPECT_TRUE(again->hasKey());
    EXPECT_EQ(again->keyHint(), QStringLiteral("sk-p\u2026I789"));
    // The hint shows only eight characters of the key, so the whole key is compared here after
    // unsealing it with the same secret.
    EXPECT_EQ(ai_key::unseal(QByteArray::fromStdString(stored), QString::fromStdString(dir_.file("config/secret"))),
              key);
    // A data folder copied to another place without the secret carries no key.
    EXPECT_FALSE(open("elsewhere/secret")->hasKey());
    EXPECT_EQ(err.text().find("Abc123"), std::string::npos);
}

// A file without the marker is read as the key itself, and the blank line and spaces around it are
// dropped. This lets someone place a key by hand.
TEST_F(AiFilesTest, ABareKeyFileIsAccepted)
{
    writeFile(file("key"), "\n  sk-bare-0123456789  \n");
    auto ai = open();
    EXPECT_TRUE(ai->hasKey());
    EXPECT_EQ(ai->keyHint(), QStringLiteral("sk-b\u20266789"));
}

TEST_F(AiFilesTest, ASealedKeyThatDoesNotOpenGivesNoKey)
{
    auto ai = open();
    ai->setKey(QStringLiteral("sk-0123456789"));
    std::string stored = readFile(file("key"));
    // The replacement always differs from the old character: an 'A' becomes 'B' and anything else
    // becomes 'A'. A fixed letter could match what was there and leave the file intact.
    stored[stored.size() - 3] = stored[stored.size() - 3] == 'A' ? 'B' : 'A';
    writeFile(file("key"), stored);
    EXPECT_FALSE(open()->hasKey());
    // Here the marker is right but the rest can't be decoded. It must not fall back to being taken
    // as a bare key.
    writeFile(file("key"), std::string(ai_key::kMarker) + "!!not base64!!\n");
    EXPECT_FALSE(open()->hasKey());
}

// Nine characters are still masked whole, as four bullets that don't give away the length. From
// ten on, the first and last four show, so "1234567890" gives 1234, an ellipsis and 7890.
TEST_F(AiFilesTest, HintsMaskTheKey)
{
    struct Case {
        const char *key;
        QString hint;
    };
    const Case cases[] = {
        {"", ""},
        {"a", QString(4, QChar(0x2022))},
        {"123456789", QString(4, QChar(0x2022))},
        {"1234567890", QStringLiteral("1234\u20267890")},
        {"abcdefghijklmnop", QStringLiteral("abcd\u2026mnop")},
    };
    auto ai = open();
    for (const Case &c : cases) {
        ai->setKey(QString::fromUtf8(c.key));
        EXPECT_EQ(ai->keyHint(), c.hint) << c.key;
        EXPECT_EQ(ai->hasKey(), *c.key != '\0') << c.key;
    }
}

// A key that is empty after cleaning deletes the file instead of storing an empty one. Clearing
// again when no file is left must also be harmless.
TEST_F(AiFilesTest, OnlyWhiteSpaceRemovesTheKey)
{
    auto ai = open();
    ai->setKey(QStringLiteral("sk-0123456789"));
    ASSERT_TRUE(fileExists(file("key")));
    ai->setKey(QStringLiteral(" \n\t "));
    EXPECT_FALSE(fileExists(file("key")));
    EXPECT_FALSE(ai->hasKey());
    EXPECT_EQ(ai->keyHint(), QString());
    ai->setKey({});
    EXPECT_FALSE(open()->hasKey());
}

TEST_F(AiFilesTest, ServiceSettingsAreTrimmedWhenWrittenAndTakenAsTheyAreWhenRead)
{
    // Without a file the map still has all three entries, each an empty string, so a reader
    // needn't test for missing names.
    const QVariantMap none{{"base", ""}, {"model", ""}, {"reasoning", ""}};
    EXPECT_EQ(open()->service(), none);

    auto ai = open();
    int changed = 0;
    QObject::connect(ai.get(), &AiHelper::keyChanged, [&] { ++changed; });
    ai->setService(QStringLiteral(" https://api.anthropic.com "), QStringLiteral("  claude-x\n"), QStringLiteral("high "));
    EXPECT_EQ(changed, 1);
    const QVariantMap trimmed{{"base", "https://api.anthropic.com"}, {"model", "claude-x"}, {"reasoning", "high"}};
    EXPECT_EQ(ai->service(), trimmed);
    // QJsonObject keeps its names sorted, so the text has a stable order and can be compared as a
    // whole.
    EXPECT_EQ(readFile(file("service.json")),
              R"({"base":"https://api.anthropic.com","model":"claude-x","reasoning":"high"})");
    EXPECT_EQ(open()->service(), trimmed);

    struct HandEdit {
        const char *content;
        QVariantMap service;
    };
    // Values edited by hand keep their spaces, as " m-1 " shows. The number 7 is no string and
    // reads as empty without harming its neighbour, while an array or broken JSON loses all three
    // values.
    const HandEdit edits[] = {
        {R"({"base": "", "model": " m-1 ", "reasoning": "low"})", {{"base", ""}, {"model", " m-1 "}, {"reasoning", "low"}}},
        {R"({"model": 7, "reasoning": "x"})", {{"base", ""}, {"model", ""}, {"reasoning", "x"}}},
        {R"(["base"])", none},
        {"not json", none},
    };
    for (const HandEdit &edit : edits) {
        writeFile(file("service.json"), edit.content);
        EXPECT_EQ(open()->service(), edit.service) << edit.content;
    }
}

// Counts seconds from a fixed 10:00:00, so at(61) is 10:01:01 and the entry names can be written
// out in the tests.
QDateTime at(int second)
{
    return QDateTime(QDate(2026, 12, 19), QTime(10, 0, 0)).addSecs(second);
}

// Entries lie 61 seconds apart, which gives each its own name. The first is from 10:00:00 and the
// 31st, 30 * 61 = 1830 seconds later, from 10:30:30. Only the first two have pictures: one must
// vanish with its dropped entry and the other must stay with the oldest one kept.
TEST_F(AiFilesTest, HistoryKeepsTheNewestThirtyWithTheirPictures)
{
    const QString folder = data() + QStringLiteral("/history");
    AiHistory history(folder);
    writeFile(dir_.file("picture.png"), "\x89PNG picture");
    for (int i = 0; i < 31; ++i)
        history.add(QStringLiteral("q%1").arg(i), QStringLiteral("a%1").arg(i),
                    i < 2 ? QString::fromStdString(dir_.file("picture.png")) : QString(), at(i * 61));
    const QVariantList entries = history.entries();
    ASSERT_EQ(entries.size(), 30);
    EXPECT_FALSE(fileExists(file("history/20261219-100000.json")));
    EXPECT_FALSE(fileExists(file("history/20261219-100000.png")));
    EXPECT_EQ(readFile(file("history/20261219-100101.png")), "\x89PNG picture");
    // The list runs from newest to oldest, so q30 comes first and the entry from 10:01:01 last.
    const QVariantMap newest = entries.first().toMap();
    EXPECT_EQ(newest.value("id"), QStringLiteral("20261219-103030"));
    EXPECT_EQ(newest.value("question"), QStringLiteral("q30"));
    EXPECT_EQ(newest.value("answer"), QStringLiteral("a30"));
    EXPECT_EQ(newest.value("image"), QString());
    EXPECT_FALSE(newest.value("when").toString().isEmpty());
    const QVariantMap oldest = entries.last().toMap();
    EXPECT_EQ(oldest.value("id"), QStringLiteral("20261219-100101"));
    EXPECT_EQ(oldest.value("image"), folder + QStringLiteral("/20261219-100101.png"));
}

// Names are exact to the second, so three adds at the same time share one entry. The text is
// replaced each time, but the picture changes only when a new one is given: the second add leaves
// "first" in place and the third writes "second".
TEST_F(AiFilesTest, TheSameSecondReplacesTheEntryAndKeepsAnEarlierPicture)
{
    AiHistory history(data() + QStringLiteral("/history"));
    writeFile(dir_.file("first.png"), "first");
    writeFile(dir_.file("second.png"), "second");
    history.add(QStringLiteral("one"), QStringLiteral("1"), QString::fromStdString(dir_.file("first.png")), at(0));
    history.add(QStringLiteral("two"), QStringLiteral("2"), {}, at(0));
    QVariantList entries = history.entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].toMap().value("question"), QStringLiteral("two"));
    EXPECT_EQ(readFile(file("history/20261219-100000.png")), "first");
    history.add(QStringLiteral("three"), QStringLiteral("3"), QString::fromStdString(dir_.file("second.png")), at(0));
    EXPECT_EQ(readFile(file("history/20261219-100000.png")), "second");
}

TEST_F(AiFilesTest, RemovingStaysInsideTheHistoryFolder)
{
    auto ai = open();
    ai->addHistory(QStringLiteral("q"), QStringLiteral("a"), {});
    ASSERT_EQ(ai->history().size(), 1);
    const QString id = ai->history()[0].toMap().value("id").toString();
    // This file lies one level above the history folder, just where "../outside" with ".json"
    // added would lead. The one below lies in a subfolder, so both directions out of the folder
    // are tried.
    writeFile(file("outside.json"), "{}");
    writeFile(file("history/sub/inner.json"), "{}");
    for (const char *bad : {"", "../outside", "sub/inner", "/"})
        ai->removeHistory(QString::fromUtf8(bad));
    EXPECT_TRUE(fileExists(file("outside.json")));
    EXPECT_TRUE(fileExists(file("history/sub/inner.json")));
    // The real entry has survived the bad names, and the file in the subfolder isn't listed as an
    // entry.
    EXPECT_EQ(ai->history().size(), 1);
    ai->removeHistory(id);
    EXPECT_TRUE(ai->history().isEmpty());
}

// The id and picture path come from the file name, so they survive content that can't be used. The
// question, answer and time are left out of the map rather than given as empty values.
TEST_F(AiFilesTest, AnEntryThatIsNoObjectKeepsOnlyItsIdAndImage)
{
    writeFile(file("history/20260101-000000.json"), "[1, 2]");
    writeFile(file("history/20260101-000000.png"), "png");
    const QVariantList entries = open()->history();
    ASSERT_EQ(entries.size(), 1);
    const QVariantMap expected{{"id", "20260101-000000"}, {"image", data() + "/history/20260101-000000.png"}};
    EXPECT_EQ(entries[0].toMap(), expected);
    EXPECT_EQ(open()->questionImagePath(), data() + QStringLiteral("/question.png"));
}

}  // namespace
