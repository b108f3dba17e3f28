/*
 * Small Documents trees are built in a temporary folder and searched by the real code, while a
 * fake engine supplies PDF page texts by file name. The fixture ties folder, cache and engine
 * together: a test writes files, sets page texts, searches, and then checks the result maps, the
 * count of engine calls or the cache files. The fake is installed for the whole process, so it
 * must be taken out again when its fixture ends. Word splitting, kinds, snippets and cache names
 * need no fixture.
 */
#include "shell/core/files/file_search.h"
#include "shell/core/files/page_text_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "testing/test_support.h"

namespace {

using vesk::testing::TempDir;

const QString ellipsis = QString(QChar(0x2026));

void write(const QString &path, const QByteArray &content)
{
    vesk::testing::writeFile(path.toStdString(), content.toStdString());
}

// A result without the key gives an empty string, so the list keeps one value per result, in
// result order.
QStringList field(const QVariantList &results, const char *key)
{
    QStringList values;
    for (const QVariant &result : results)
        values.append(result.toMap().value(QString::fromLatin1(key)).toString());
    return values;
}

// A failed assertion leaves only this helper, and the calling test goes on. The file has to be
// open before its time can be set.
void setModified(const QString &path, qint64 ms)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(ms), QFileDevice::FileModificationTime));
}

// The PDF engine's stand-in: page texts per file name, and a count of calls.
class FakeEngine {
public:
    FakeEngine()
    {
        // The installed function holds a pointer to this object, so the destructor must remove it
        // before the members are gone.
        filesearch::setPageTextSource([this](const QString &path, int pageLimit) {
            // The limit is written out as a number, so a change of pageTextLimit fails here.
            EXPECT_EQ(pageLimit, 400);
            ++calls;
            QMutexLocker locker(&lock);
            // A file name that was never set gives an empty list, which stands for a PDF without
            // text.
            return pages.value(QFileInfo(path).fileName());
        });
    }
    ~FakeEngine() { filesearch::setPageTextSource({}); }

    void set(const QString &fileName, const QStringList &texts)
    {
        QMutexLocker locker(&lock);
        pages.insert(fileName, texts);
    }

    // Searches on several threads may call the engine at once, and tests read the count without
    // taking the lock.
    std::atomic<int> calls{0};

private:
    QMutex lock;
    QHash<QString, QStringList> pages;
};

class FileSearch : public ::testing::Test {
protected:
    QVariantList find(const QString &query) { return filesearch::findFiles(filesearch::searchWords(query), docs, cache); }
    // Hidden entries are listed too, so a stray dot file in the cache would break the exact
    // comparisons.
    QStringList cacheFiles() const { return QDir(cache).entryList(QDir::Files | QDir::Hidden); }

    // The two paths below are computed from dir, so it must stay declared before them.
    TempDir dir;
    const QString docs = QString::fromStdString(dir.file("data/Documents"));
    // The cache lies beside Documents and not inside it, so the walk does not meet the cache
    // files.
    const QString cache = QString::fromStdString(dir.file("data/.search"));
    FakeEngine engine;
};

TEST(SearchWords, LowerCasedAndSplitAtSpacesOnly)
{
    EXPECT_EQ(filesearch::searchWords("Annual 2024"), (QStringList{"annual", "2024"}));
    EXPECT_EQ(filesearch::searchWords("  a   B "), (QStringList{"a", "b"}));
    // A tab does not separate words; it stays part of the one word.
    EXPECT_EQ(filesearch::searchWords("a\tb"), QStringList{"a\tb"});
    EXPECT_TRUE(filesearch::searchWords("   ").isEmpty());
}

TEST(Kind, FromTheSuffix)
{
    // "archive.pdf.zip" shows that only the last suffix counts, and "icon.ico" that a format left
    // out of the image list falls back to "file".
    const std::pair<const char *, const char *> cases[] = {
        {"report.PDF", "pdf"}, {"novel.epub", "book"}, {"photo.png", "image"}, {"notes.txt", "text"},
        {"readme.MD", "text"}, {"table.csv", "text"},  {"letter.docx", "file"}, {"noext", "file"},
        {"icon.ico", "file"},  {"archive.pdf.zip", "file"},
    };
    for (const auto &[name, kind] : cases)
        EXPECT_EQ(filesearch::kindOf(name), kind) << name;
}

TEST(Snippet, CutsAroundThePosition)
{
    QString text;
    for (int word = 0; text.size() < 400; ++word)
        text += QStringLiteral("w%1 ").arg(word, 3, 10, QLatin1Char('0'));  // "w000 w001 ...", 5 per word

    // Position 10 is within the lead of 50, so the snippet starts at 0 and has an ellipsis only at
    // its end.
    const QString early = filesearch::makeSnippet(text, 10);
    EXPECT_TRUE(early.startsWith("w000 w001"));
    EXPECT_TRUE(early.endsWith(ellipsis));

    // Position 200: start 150, just after the first space at or after it (154).
    const QString late = filesearch::makeSnippet(text, 200);
    // The window covers 155 to 304 and ends on a space, which simplified() trims, so the ellipsis
    // directly follows "w060".
    EXPECT_EQ(late, ellipsis + text.mid(155, 150).simplified() + ellipsis);

    EXPECT_EQ(filesearch::makeSnippet("short\n\n  text\t", 3), "short text");
    // Start is 150 and there is no space to move to. The 150 characters from there reach the end
    // exactly, so no ellipsis follows.
    EXPECT_EQ(filesearch::makeSnippet(QString(300, QLatin1Char('x')), 200),
              ellipsis + QString(150, QLatin1Char('x')));
}

TEST(Snippet, PositionIsClampedToTheText)
{
    const QString text = QString(40, QLatin1Char('a')) + QLatin1Char(' ') + QString(40, QLatin1Char('b'));
    // 5000 is clamped to the length, 81, which gives start 31. The space at 40 moves it to 41, the
    // first "b".
    EXPECT_EQ(filesearch::makeSnippet(text, 5000), ellipsis + QString(40, QLatin1Char('b')));
    EXPECT_EQ(filesearch::makeSnippet(text, -3), text);
    EXPECT_EQ(filesearch::makeSnippet(QString(), 7), "");
}

TEST_F(FileSearch, NoWordsOrNoDocumentsFindNothing)
{
    write(docs + "/anything.txt", "anything");
    EXPECT_TRUE(find("").isEmpty());
    EXPECT_TRUE(find("    ").isEmpty());
    EXPECT_TRUE(filesearch::findFiles({"anything"}, docs + "/missing", cache).isEmpty());
}

// The name hit lies in folder z and the content hit in a, so their order comes from the groups and
// not from the folders. annual.txt holds one of the two words in its name and neither in its
// content, so it must be missing.
TEST_F(FileSearch, NameHitsComeBeforeContentHits)
{
    write(docs + "/a/budget.txt", "The annual report of 2024 is late.");
    write(docs + "/z/Annual-Report-2024.pdf", "%PDF");
    write(docs + "/m/annual.txt", "nothing about the year");

    const QVariantList results = find("Annual 2024");
    ASSERT_EQ(results.size(), 2);
    const QVariantMap byName = results[0].toMap();
    EXPECT_EQ(byName["name"].toString(), "Annual-Report-2024.pdf");
    EXPECT_EQ(byName["path"].toString(), docs + "/z/Annual-Report-2024.pdf");
    EXPECT_EQ(byName["folder"].toString(), docs + "/z");
    EXPECT_EQ(byName["kind"].toString(), "pdf");
    EXPECT_FALSE(byName.contains("snippet"));
    const QVariantMap byContent = results[1].toMap();
    EXPECT_EQ(byContent["name"].toString(), "budget.txt");
    EXPECT_EQ(byContent["kind"].toString(), "text");
    EXPECT_EQ(byContent["snippet"].toString(), "The annual report of 2024 is late.");
    EXPECT_FALSE(byContent.contains("page"));
    // A name hit needs no page texts.
    EXPECT_EQ(engine.calls, 0);
}

// The fake engine has no pages for report.pdf, so its content cannot match either and only the
// name rule is tested.
TEST_F(FileSearch, SuffixIsNoPartOfTheName)
{
    write(docs + "/report.pdf", "%PDF");
    write(docs + "/pdf-guide.epub", "book");
    EXPECT_EQ(field(find("pdf"), "name"), QStringList{"pdf-guide.epub"});
}

TEST_F(FileSearch, TextFilesBelowTwoMebibytesAreRead)
{
    // The size is one byte under 2 * 1024 * 1024, and the word stands at the front of both files,
    // so only the size can tell them apart.
    QByteArray justBelow(2097151, 'x');
    justBelow.replace(0, 6, "needle");
    QByteArray atLimit(2097152, 'x');
    atLimit.replace(0, 6, "needle");
    write(docs + "/below.txt", justBelow);
    write(docs + "/limit.txt", atLimit);
    write(docs + "/other.log", "needle");  // kind "file": by name only
    EXPECT_EQ(field(find("needle"), "name"), QStringList{"below.txt"});
}

// The searched word is in all four names, so only the dot rule can leave files out.
TEST_F(FileSearch, HiddenFilesAndFoldersAreNeverFound)
{
    write(docs + "/.match.txt", "x");
    write(docs + "/.hidden/match.txt", "x");
    write(docs + "/sub/.dot/match.txt", "x");
    write(docs + "/sub/match.txt", "x");
    EXPECT_EQ(field(find("match"), "path"), QStringList{docs + "/sub/match.txt"});
}

TEST_F(FileSearch, LinksToFoldersAreNotFollowed)
{
    const QString outside = QString::fromStdString(dir.file("outside"));
    write(outside + "/match.txt", "x");
    write(docs + "/inside/match.txt", "x");
    ASSERT_TRUE(QFile::link(outside, docs + "/link-out"));
    // A loop back to Documents itself would otherwise repeat every file.
    ASSERT_TRUE(QFile::link(docs, docs + "/inside/loop"));
    EXPECT_EQ(field(find("match"), "path"), QStringList{docs + "/inside/match.txt"});
}

TEST_F(FileSearch, DocumentsBelowAHiddenFolderAreSearched)
{
    const QString hiddenDocs = QString::fromStdString(dir.file(".local/share/vesk/data/Documents"));
    write(hiddenDocs + "/match.txt", "x");
    write(hiddenDocs + "/.dot/match.txt", "x");
    const QVariantList results = filesearch::findFiles({"match"}, hiddenDocs, cache);
    EXPECT_EQ(field(results, "path"), QStringList{hiddenDocs + "/match.txt"});
}

TEST_F(FileSearch, StopsAt150Results)
{
    // Ten files more than the limit are written, all of them name hits.
    for (int n = 0; n < 160; ++n)
        write(docs + QStringLiteral("/hit-%1.txt").arg(n), "hit");
    EXPECT_EQ(find("hit").size(), 150);
}

TEST_F(FileSearch, SnippetOfTextWhoseLowerCaseIsLonger)
{
    // Each capital dotted I lower-cases to two code units, so the match lies
    // beyond the end of the text as read.
    QString text;
    for (int n = 0; n < 120; ++n)
        text += QChar(0x0130);
    text += QStringLiteral(" budget");
    write(docs + "/turkish.txt", text.toUtf8());

    // In the lowered text the word is at 241, while the text has 127 code units. Clamping gives
    // 127 and start 77, and the space at 120 moves the start to 121, right at "budget".
    const QVariantList results = find("budget");
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].toMap()["snippet"].toString().contains("budget"));
}

TEST_F(FileSearch, PdfHitNamesThePageOfTheFirstWord)
{
    write(docs + "/plan.pdf", "%PDF");
    write(docs + "/split.pdf", "%PDF");
    engine.set("plan.pdf", {"Introduction", "The Budget for next year", "budget again, and more"});
    engine.set("split.pdf", {"left ab", "cd right"});

    // "intro" is on page 0 and "budget" first on page 1. The first word of the query picks the
    // page, so 1 is expected.
    const QVariantList budget = find("budget intro");
    ASSERT_EQ(budget.size(), 1);
    EXPECT_EQ(budget[0].toMap()["page"].toInt(), 1);
    EXPECT_EQ(budget[0].toMap()["snippet"].toString(), "The Budget for next year");

    // Only the joined pages hold the word: a hit without snippet or page.
    const QVariantList across = filesearch::findFiles({QStringLiteral("ab\ncd")}, docs, cache);
    ASSERT_EQ(across.size(), 1);
    const QVariantMap hit = across[0].toMap();
    EXPECT_EQ(hit["name"].toString(), "split.pdf");
    EXPECT_FALSE(hit.contains("snippet"));
    EXPECT_FALSE(hit.contains("page"));
}

TEST_F(FileSearch, PageTextsAreExtractedOncePerVersionOfAPdf)
{
    const QString pdf = docs + "/plan.pdf";
    write(pdf, "%PDF version one");
    // Size and modification time are part of the cache name, so the time is fixed to make that
    // name predictable.
    setModified(pdf, 1700000000000);
    engine.set("plan.pdf", {"first page", "budget page"});

    EXPECT_EQ(find("budget").size(), 1);
    EXPECT_EQ(find("budget").size(), 1);
    // A search that finds nothing is answered from the cache as well.
    EXPECT_EQ(find("nothing").size(), 0);
    EXPECT_EQ(engine.calls, 1);
    const QString cacheName = filesearch::pageTextCacheName(pdf, QFileInfo(pdf).size(), 1700000000000);
    EXPECT_EQ(cacheFiles(), QStringList{cacheName});
    QFile cached(cache + "/" + cacheName);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), R"(["first page","budget page"])");

    // Only the time changes, not the size. That alone gives a new cache name, and the old cache
    // file stays, hence two files at the end.
    setModified(pdf, 1700000005000);
    engine.set("plan.pdf", {"changed"});
    EXPECT_EQ(find("budget").size(), 0);
    EXPECT_EQ(find("changed").size(), 1);
    EXPECT_EQ(engine.calls, 2);
    EXPECT_EQ(cacheFiles().size(), 2);
}

// An empty list is stored as an empty JSON array. Reading it back counts as a cached answer and
// not as a missing file, so the second search does not call the engine.
TEST_F(FileSearch, PdfWithoutTextIsCachedToo)
{
    write(docs + "/scan.pdf", "%PDF");
    EXPECT_TRUE(find("word").isEmpty());
    EXPECT_TRUE(find("word").isEmpty());
    EXPECT_EQ(engine.calls, 1);
}

TEST_F(FileSearch, TornTemporaryFromAnInterruptedWriteHidesNothing)
{
    const QString pdf = docs + "/plan.pdf";
    write(pdf, "%PDF");
    engine.set("plan.pdf", {"budget"});
    const QFileInfo info(pdf);
    const QString cacheFile =
        cache + "/" + filesearch::pageTextCacheName(pdf, info.size(), info.lastModified().toMSecsSinceEpoch());
    // Lookups open only the name without ".tmp", so this broken JSON must not be taken for page
    // texts, and the next write must leave no such file behind.
    write(cacheFile + ".tmp", R"(["bud)");

    EXPECT_EQ(find("budget").size(), 1);
    QFile cached(cacheFile);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), R"(["budget"])");
    EXPECT_FALSE(QFileInfo::exists(cacheFile + ".tmp"));
}

TEST_F(FileSearch, ConcurrentSearchesExtractOnce)
{
    const QString pdf = docs + "/plan.pdf";
    write(pdf, "%PDF");
    engine.set("plan.pdf", {"budget"});

    constexpr int searches = 6;
    // The latch holds the threads until all six have arrived, so that their first cache lookups
    // are likely to overlap.
    std::latch start(searches);
    std::vector<QStringList> seen(searches);
    std::vector<std::thread> threads;
    for (int n = 0; n < searches; ++n) {
        // n is captured by value because the loop goes on changing it. Each thread writes its own
        // element of a vector that is already full size, so no lock is needed until the joins.
        threads.emplace_back([&, n] {
            start.arrive_and_wait();
            seen[n] = filesearch::cachedPageTexts(pdf, cache);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(engine.calls, 1);
    for (const QStringList &texts : seen)
        EXPECT_EQ(texts, QStringList{"budget"});
}

// With the digest spelled out, a change to the key's format fails here; such a change would leave
// existing cache files unused.
TEST(PageTextCacheName, FirstSixteenHexDigitsOfTheKeysSha1)
{
    // sha1("/d/Documents/a.pdf|1234|1700000000000") begins ceec9eef4fc23173.
    EXPECT_EQ(filesearch::pageTextCacheName("/d/Documents/a.pdf", 1234, 1700000000000), "ceec9eef4fc23173.json");
}

}  // namespace
