// Runs the real vesk-shell with our interface: the book page lists the books
// of Documents, has an e-book prepared by the e-book program's stand-in and
// shows it, changes the type, searches and marks a sentence; the photos page
// has the photo worker make thumbnails for the pictures of Documents.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// Each test starts from an emptied data folder with the same few documents, runs the shell once,
// and then judges it by the tagged lines in its error output and by the picture it saved.
class BookShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = std::string(std::getenv("VESK_ROOT")) + "/data";
        std::filesystem::remove_all(data);
        documents = data + "/Documents";
        // A folder with a book's suffix, which the listing has to leave out. Creating it also
        // creates Documents above it.
        std::filesystem::create_directories(documents + "/Folder.txt");
        std::string chapters = "<html><body>";
        // Six chapters of six paragraphs give the book several pages, which the page counts and
        // the search for a late chapter rely on.
        for (int i = 1; i <= 6; ++i) {
            chapters += "<h1>Chapter " + std::to_string(i) + "</h1>";
            for (int p = 0; p < 6; ++p)
                chapters += "<p>The lamp burned low. The keeper wrote in his log, page after page, until dawn.</p>";
        }
        writeFile(documents + "/tale.epub", chapters + "</body></html>");
        writeFile(documents + "/story.txt", "A title\n\nFirst one. Second here. Third.\n");
        writeFile(documents + "/broken.epub", "PK not a book");
        writeFile(documents + "/photo.jpg", "");
    }
    // The page to show and what to do there travel as JSON in VESK_PAGE_ARGS. The snapshot delay
    // has to leave time for that work, since the checks read what was reported and drawn in this
    // one run.
    ProcessResult run(const std::string &args, int snapshotMs = 2000)
    {
        std::map<std::string, std::string> env = {
            {"VESK_PAGE_ARGS", args},
            {"VESK_SNAPSHOT", dir.file("shown.png")},
            {"VESK_SNAPSHOT_MS", std::to_string(snapshotMs)},
            {"VESK_EPUB_BIN", sourcePath("shell/core/system/testdata/system-root/bin/vesk-epub")},
        };
        return runShell(sourcePath("qml/Main.qml"), env, {"VESK_TOUCH_DEVICE", "VESK_PEN_DEVICE"});
    }
    // Takes the latest report when a tag occurs more than once. No such line gives an empty
    // string, the same as a tag with nothing after it.
    std::string last(const ProcessResult &result, const std::string &tag)
    {
        const std::vector<std::string> lines = taggedLines(result.err, tag);
        return lines.empty() ? std::string() : lines.back();
    }
    TempDir dir;
    std::string data, documents;
};

TEST_F(BookShell, ListsTheBooksOfDocuments)
{
    const ProcessResult result = run(R"({"action":"book"})");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The books come sorted by name, with the folder and the photo left out. The broken book is
    // still listed, since its content matters only once it is opened.
    EXPECT_EQ(last(result, "book-page listed "), "broken.epub,story.txt,tale.epub") << result.err;
}

TEST_F(BookShell, PreparesAnEBookAndReadsIt)
{
    const ProcessResult result = run(R"({"action":"book","file":"tale.epub","fontSize":60,"find":"chapter 5"})");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string html = data + "/.books/tale.html";
    EXPECT_NE(last(result, "book-page prepared ").find("\"html\":\"" + html + "\""), std::string::npos) << result.err;
    EXPECT_TRUE(fileExists(html));
    const std::string opened = last(result, "book-page opened ");
    // rfind with position 0 tests for a prefix. It has to be fatal, because the number below is
    // cut out at a fixed distance: 7 is the length of " pages ".
    ASSERT_EQ(opened.rfind(html + " pages ", 0), 0u) << result.err;
    const int pages = std::stoi(opened.substr(html.size() + 7));
    EXPECT_GT(pages, 2);
    const std::string font = last(result, "book-page font ");
    ASSERT_EQ(font.rfind("60 pages ", 0), 0u) << result.err;
    // Larger type has to spread the same text over more pages; 9 is the length of "60 pages ".
    EXPECT_GT(std::stoi(font.substr(9)), pages);
    const std::string found = last(result, "book-page found ");
    // The search is in small letters while the heading says "Chapter 5", so a match shows that
    // case is ignored. The count starts at 12, after the quoted words and a space.
    ASSERT_EQ(found.rfind("\"chapter 5\" ", 0), 0u) << result.err;
    EXPECT_GT(std::stoi(found.substr(12)), 0);

    // The window shows the found chapter's heading in black type.
    const QImage window(QString::fromStdString(dir.file("shown.png")));
    // A snapshot that is missing or unreadable loads as a null image of another size, so this
    // stops the test before any pixel is read.
    ASSERT_EQ(window.size(), QSize(954, 1696));
    int black = 0;
    for (int y = 200; y < 400; ++y) {
        for (int x = 0; x < 954; ++x)
            black += window.pixel(x, y) == qRgb(0, 0, 0);
    }
    EXPECT_GT(black, 500);
}

TEST_F(BookShell, MarksASentenceOfATextBook)
{
    // The page's view starts below its bar and state line, 168 pixels down;
    // the sentence "Second here." stands on the text's second paragraph.
    const ProcessResult result = run(R"({"action":"book","file":"story.txt","mark":[290,151,400]})");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Positions count characters of the shown text, with the blank line adding none: "A title" is
    // 7, one paragraph break makes 8, and "First one. " brings it to 19. Twelve characters later,
    // 31 is the position just past the full stop.
    EXPECT_EQ(last(result, "book-page marked "), R"({"from":19,"text":"Second here.","to":31})") << result.err;
    const QImage window(QString::fromStdString(dir.file("shown.png")));
    // Only pure blue is counted, so the black type can't pass for the mark.
    int blue = 0;
    for (int y = 0; y < window.height(); ++y) {
        for (int x = 0; x < window.width(); ++x)
            blue += window.pixel(x, y) == qRgb(0, 0, 255);
    }
    EXPECT_GT(blue, 100);
}

TEST_F(BookShell, AnEBookTheProgramRefuses)
{
    const ProcessResult result = run(R"({"action":"book","file":"broken.epub"})");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(last(result, "book-page prepared "), R"({"error":"The book couldn't be opened."})") << result.err;
    // No "opened" line may appear at all: the refusal ends at the error, and the shell itself
    // still exits normally.
    EXPECT_EQ(last(result, "book-page opened "), "");
}

TEST_F(BookShell, PhotosGetThumbnails)
{
    // The empty file from SetUp is no real picture and would add a third entry to the listing.
    std::filesystem::remove(documents + "/photo.jpg");
    for (const char *name : {"/red.jpg", "/blue.png"}) {
        QImage photo(320, 240, QImage::Format_RGB32);
        // Index 1 is the first letter of the name, as index 0 holds the slash.
        photo.fill(name[1] == 'r' ? QColor(200, 40, 40) : QColor(40, 40, 200));
        ASSERT_TRUE(photo.save(QString::fromStdString(documents + name)));
    }
    // Twice the usual delay, so that the worker can finish both thumbnails before the shell ends.
    const ProcessResult result = run(R"({"action":"photos"})", 4000);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(last(result, "photos-page listed "), "2") << result.err;
    std::vector<std::string> ready = taggedLines(result.err, "photos-page ready ");
    // Sorted because the thumbnails may become ready in either order.
    std::sort(ready.begin(), ready.end());
    EXPECT_EQ(ready, (std::vector<std::string>{"blue.png true", "red.jpg true"})) << result.err;
    EXPECT_TRUE(fileExists(data + "/.photos/version"));
}

}  // namespace
