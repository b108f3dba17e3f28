// The System object's search, end to end on a fixture Documents folder in
// the test's own installation root.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "shell/core/files/page_text_cache.h"
#include "shell/core/system/system.h"
#include "shell/core/system/testing/system_fixture.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;


// One filesFound signal as the slot received it, with a note of whether the slot ran on the
// application's thread.
struct Found {
    QString query;
    QVariantList results;
    bool onGuiThread = false;
};

// Collects the answers of sys in found and replaces the PDF text engine with prepared pages, so a
// test can count how often a PDF was really read. The usual order is to write files, call
// setPages(), start searches, then waitForAnswers().
class SystemSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dataDirIsScratch()) << "run through ctest: VESK_ROOT must lie in VESK_TEST_SCRATCH";
        QDir(docs).removeRecursively();
        // A cache left by an earlier test would answer without the engine and upset the counts in
        // engineCalls.
        QDir(cache).removeRecursively();
        QDir().mkpath(docs);
        QObject::connect(&sys, &System::filesFound, &sys, [this](const QString &query, const QVariantList &results) {
            found.push_back({query, results, QThread::currentThread() == QCoreApplication::instance()->thread()});
            // An answer that comes in while nobody waits is just stored; waitForAnswers() counts
            // it later.
            if (waiting && found.size() >= wanted)
                waiting->quit();
        });
        // Searches run on threads of their own, so the counter is atomic and pages is read under
        // its lock. The count goes up before the lookup, so a PDF without prepared pages counts
        // too.
        filesearch::setPageTextSource([this](const QString &path, int) {
            ++engineCalls;
            QMutexLocker locker(&pagesLock);
            return pages.value(QFileInfo(path).fileName());
        });
    }

    // The installed source captures this fixture, so it has to be taken out before the fixture is
    // destroyed.
    void TearDown() override { filesearch::setPageTextSource({}); }

    // Runs the event loop until `count` searches have answered in all, at
    // most 20 s.
    void waitForAnswers(size_t count)
    {
        QEventLoop loop;
        waiting = &loop;
        wanted = count;
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        // The count runs from the start of the test, not from the last call. If the answers are
        // already in, no further signal may come to end the loop, so it is not entered.
        if (found.size() < count)
            loop.exec();
        // The loop is local; a later answer must not call quit() on it.
        waiting = nullptr;
        ASSERT_EQ(found.size(), count);
    }

    void setPages(const QString &fileName, const QStringList &texts)
    {
        QMutexLocker locker(&pagesLock);
        pages.insert(fileName, texts);
    }

    TempDir platformDir;
    System sys{fixturePlatform(QString::fromStdString(platformDir.path()))};
    const QString docs = dataDirOf(fixtureRoot()) + "/Documents";
    const QString cache = dataDirOf(fixtureRoot()) + "/.search";
    std::vector<Found> found;
    QEventLoop *waiting = nullptr;
    size_t wanted = 0;
    std::atomic<int> engineCalls{0};
    QMutex pagesLock;
    // Keyed by bare file name, so two PDFs of the same name in different folders would share their
    // pages.
    QHash<QString, QStringList> pages;
};

QStringList names(const QVariantList &results)
{
    QStringList values;
    for (const QVariant &result : results)
        values.append(result.toMap().value("name").toString());
    return values;
}

TEST_F(SystemSearch, AnswersLaterOnTheGuiThreadWithNameHitsFirst)
{
    write(docs + "/a/notes.txt", "Our annual figures for 2024.");
    write(docs + "/a/plan.pdf", "%PDF");
    write(docs + "/z/Annual-Report-2024.pdf", "%PDF");
    write(docs + "/z/unrelated.txt", "nothing");
    setPages("plan.pdf", {"cover", "annual budget 2024"});

    sys.searchFiles("Annual 2024");
    // The event loop has not run since the call, so no queued answer can have been delivered.
    EXPECT_TRUE(found.empty());  // the search runs on a worker; the answer is queued
    waitForAnswers(1);

    EXPECT_EQ(found[0].query, "Annual 2024");
    EXPECT_TRUE(found[0].onGuiThread);
    const QStringList hits = names(found[0].results);
    ASSERT_EQ(hits.size(), 3);
    EXPECT_EQ(hits[0], "Annual-Report-2024.pdf");
    // Only the name hit has a fixed place; the two content hits may come in either order, hence
    // the set.
    EXPECT_EQ(QSet<QString>(hits.begin() + 1, hits.end()), (QSet<QString>{"notes.txt", "plan.pdf"}));
    for (const QVariant &result : found[0].results) {
        const QVariantMap hit = result.toMap();
        if (hit["name"] == "plan.pdf") {
            // Pages count from 0: "cover" is page 0 and the matching text is page 1.
            EXPECT_EQ(hit["page"].toInt(), 1);
            EXPECT_EQ(hit["snippet"].toString(), "annual budget 2024");
        }
    }
}

TEST_F(SystemSearch, UnchangedPdfIsReadFromTheCacheAndAChangedOneAnew)
{
    const QString pdf = docs + "/plan.pdf";
    write(pdf, "%PDF");
    setPages("plan.pdf", {"budget"});

    sys.searchFiles("budget");
    waitForAnswers(1);
    sys.searchFiles("budget");
    waitForAnswers(2);
    EXPECT_EQ(names(found[1].results), QStringList{"plan.pdf"});
    // Two searches, one engine call: the second took the text from the cache.
    EXPECT_EQ(engineCalls, 1);
    EXPECT_EQ(QDir(cache).entryList(QDir::Files).size(), 1);

    {
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Only the modification time changes, by 10 s; the bytes and the size stay the same. That
        // alone has to make the cached text stale.
        ASSERT_TRUE(file.setFileTime(QFileInfo(pdf).lastModified().addSecs(10), QFileDevice::FileModificationTime));
    }
    setPages("plan.pdf", {"budget, revised"});
    sys.searchFiles("revised");
    waitForAnswers(3);
    EXPECT_EQ(names(found[2].results), QStringList{"plan.pdf"});
    EXPECT_EQ(engineCalls, 2);
    // The changed PDF gets a second cache file, and the first one is still there.
    EXPECT_EQ(QDir(cache).entryList(QDir::Files).size(), 2);
}

TEST_F(SystemSearch, EverySearchAnswersItsOwnQuery)
{
    write(docs + "/apple.txt", "x");
    write(docs + "/pear.txt", "x");
    sys.searchFiles("apple");
    // A blank query gets an answer too, with its spaces unchanged and no results.
    sys.searchFiles("  ");
    sys.searchFiles("PEAR");
    waitForAnswers(3);

    QHash<QString, QStringList> byQuery;
    // Each search has its own thread, so answers may arrive in any order and are matched by query.
    for (const Found &answer : found) {
        EXPECT_TRUE(answer.onGuiThread);
        byQuery.insert(answer.query, names(answer.results));
    }
    EXPECT_EQ(byQuery.value("apple"), QStringList{"apple.txt"});
    EXPECT_EQ(byQuery.value("PEAR"), QStringList{"pear.txt"});
    ASSERT_TRUE(byQuery.contains("  "));
    EXPECT_TRUE(byQuery.value("  ").isEmpty());
    // The folder holds text files only, so the PDF engine is not asked.
    EXPECT_EQ(engineCalls, 0);
}

}  // namespace
