// Saving articles as PDFs into a temporary document store or the data
// folder, the saved list, reopening saved articles offline and removing
// them; and the way out's wait for saves still running.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "newsleaf/app/app_fixture.h"
#include "veskmail/base/json.h"

namespace newsleaf::app {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// One .metadata file of the store, for a folder or a document; the id is the file's name without
// its extension.
struct StoreItem {
    std::string id, type, name, parent;
};

// Members absent from the JSON read as "". The directory is listed in no fixed order, so the tests
// look items up by type or id and not by position.
std::vector<StoreItem> storeItems(const std::string &folder)
{
    std::vector<StoreItem> items;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".metadata")
            continue;
        const auto json = vesk::base::parseJson(vesk::testing::readFile(entry.path().string()));
        EXPECT_TRUE(json) << entry.path();
        items.push_back({entry.path().stem().string(), json->value("type", ""), json->value("visibleName", ""),
                         json->value("parent", "")});
    }
    return items;
}

// Returns what the command prints, with "(failed)" added when it exits with an error, so that an
// exact comparison fails as well. Error output is included only if the command redirects it.
std::string run(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // fread gives 0 at the end of the output, which ends the loop; a short last piece is still
        // appended.
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        if (::pclose(pipe) != 0)
            out += "\n(failed)";
    }
    return out;
}

// Helpers for the usual path: begin with a configuration, open a story from the front page, save
// it, then read back the list on disk.
class SavingTest : public AppFixture {
protected:
    // One feed, "A", and an empty folder standing ready as the document store.
    Config withStore()
    {
        Config c = config({"A"});
        fs::create_directories(dir.file("xochitl"));
        c.LibraryDir = dir.file("xochitl");
        return c;
    }
    void begin(Config c)
    {
        start(std::move(c));
        settle();
    }
    // Takes the row from the latest layout, so the front page has to be showing. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void openStory(int row)
    {
        tap(app->snapshot().lay.Rows.at(std::size_t(row)));
        ASSERT_EQ(app->snapshot().screen, Snapshot::Screen::Article);
    }
    // The save runs as a task of its own; without the wait, the files and the list might not be
    // there yet.
    void saveOpenStory()
    {
        tap(ui::layout().ActionRect);
        ASSERT_TRUE(app->WaitForSaves(60s));
    }
    // Decodes the file on disk rather than asking the application, so the checks also cover what
    // storeSaved wrote.
    std::vector<SavedEntry> savedFile()
    {
        auto saved = decodeSaved(vesk::testing::readFile(dir.file("data/saved.json")));
        EXPECT_TRUE(saved);
        return saved ? *saved : std::vector<SavedEntry>{};
    }
};

TEST_F(SavingTest, IntoTheDocumentStore)
{
    begin(withStore());
    EXPECT_FALSE(app->LibraryChanged());
    openStory(0);
    EXPECT_EQ(app->snapshot().action, (ActionButton{"SAVE PDF", false, ""}));
    // Tapped twice quickly: one save.
    tap(ui::layout().ActionRect);
    // Finds the link still marked as saving or, if the first save was quick, already in the saved
    // list; either way no second save starts.
    tap(ui::layout().ActionRect);
    ASSERT_TRUE(app->WaitForSaves(60s));
    Snapshot s = app->snapshot();
    EXPECT_EQ(s.action, (ActionButton{"SAVED", true, kSavedNotice}));
    EXPECT_EQ(s.status, "1 PDF saved — in My Files after EXIT");
    EXPECT_TRUE(app->LibraryChanged());
    const auto saved = savedFile();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].Link, s.cur);
    EXPECT_EQ(saved[0].Source, "A");
    EXPECT_FALSE(saved[0].Body.empty());
    EXPECT_GE(saved[0].Pages, 1);
    EXPECT_EQ(saved[0].SavedAt, clock.now());

    // A second story, back on the front page: the plural, one folder.
    tap(ui::layout().BackRect);
    openStory(1);
    saveOpenStory();
    EXPECT_EQ(app->snapshot().status, "2 PDFs saved — in My Files after EXIT");
    const auto items = storeItems(dir.file("xochitl"));
    // The second save has to reuse the folder made by the first.
    int folders = 0;
    std::string folderId;
    for (const auto &item : items)
        if (item.type == "CollectionType") {
            folders += 1;
            folderId = item.id;
            EXPECT_EQ(item.name, "News Leaf");
        }
    EXPECT_EQ(folders, 1);
    // Two documents and their folder.
    ASSERT_EQ(items.size(), 3u);
    const auto both = savedFile();
    ASSERT_EQ(both.size(), 2u);
    for (const auto &entry : both) {
        const std::string pdf = dir.file("xochitl/" + entry.ID + ".pdf");
        ASSERT_TRUE(vesk::testing::fileExists(pdf)) << entry.ID;
        // Set by an item that has the entry's ID, the type of a document and the shared folder as
        // its parent, all at once.
        bool listed = false;
        for (const auto &item : items)
            listed |= item.id == entry.ID && item.parent == folderId && item.type == "DocumentType";
        EXPECT_TRUE(listed) << entry.ID;
        // The line break in the pattern keeps a count of 1 from matching 12.
        const std::string info = run("pdfinfo '" + pdf + "' 2>&1");
        EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +" + std::to_string(entry.Pages) + "\n"))) << info;
        EXPECT_TRUE(std::regex_search(info, std::regex("PDF version: +1.5\n"))) << info;
        const std::string text = run("pdftotext '" + pdf + "' - 2>&1");
        EXPECT_NE(text.find("Paragraph 3 of"), std::string::npos) << text;
        // echo prints qpdf's exit status and itself succeeds, so "0" with a line break and no
        // "(failed)" means that qpdf found nothing to complain about.
        EXPECT_EQ(run("qpdf --check '" + pdf + "' >/dev/null 2>&1; echo $?"), "0\n");
    }
}

// Checks with outside tools that the thumbnail and the fonts really are inside the file. The site
// is set up before begin, which already fetches from it.
TEST_F(SavingTest, PicturesAndFontsInThePdf)
{
    site.withPictures();
    site.setItems("A", 1);
    begin(withStore());
    // Makes sure there is a picture to look for before its absence from the PDF could be blamed on
    // the save.
    ASSERT_EQ(app->snapshot().stories.at(0).Thumb, site.url("/pics/story/A/0.html.jpg"));
    openStory(0);
    saveOpenStory();
    const std::string pdf = dir.file("xochitl/" + savedFile().at(0).ID + ".pdf");
    const std::string images = run("pdfimages -list '" + pdf + "' 2>&1");
    // The columns are type, width, height, colour, components, bits per component and encoding;
    // "jpeg" shows that the picture is held as JPEG data.
    EXPECT_TRUE(std::regex_search(images, std::regex("image +480 +320 +rgb +3 +8 +jpeg"))) << images;
    const std::string fonts = run("pdffonts '" + pdf + "' 2>&1");
    std::size_t embedded = 0;
    std::istringstream lines(fonts);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("CID TrueType") == std::string::npos)
            continue;
        // The three answers say that the font is embedded, is not a subset and has a Unicode map,
        // which lets text be copied and searched.
        EXPECT_TRUE(std::regex_search(line, std::regex("Identity-H +yes +no +yes"))) << line;
        embedded += 1;
    }
    // Without this count, a PDF listing no such font would pass the loop unchecked.
    EXPECT_GE(embedded, 2u) << fonts;
    EXPECT_EQ(run("qpdf --check '" + pdf + "' >/dev/null 2>&1; echo $?"), "0\n");
}

// With no store configured the PDF goes to the data folder, and there is no library change to
// report even though the save succeeded.
TEST_F(SavingTest, WithoutAStoreIntoThePdfFolder)
{
    begin(config({"A"}));
    openStory(0);
    saveOpenStory();
    EXPECT_EQ(app->snapshot().action, (ActionButton{"SAVED", true, ""}));
    EXPECT_FALSE(app->LibraryChanged());
    const auto saved = savedFile();
    ASSERT_EQ(saved.size(), 1u);
    // The form of a random UUID: the third group starts with the version, 4, and the fourth with
    // 8, 9, a or b for the variant.
    EXPECT_TRUE(std::regex_match(saved[0].ID,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << saved[0].ID;
    const std::string pdf = dir.file("data/pdf/" + saved[0].ID + ".pdf");
    EXPECT_NE(run("pdfinfo '" + pdf + "' 2>&1").find("Pages:"), std::string::npos);
    // mkdir's mode is narrowed by the umask, so this expects one such as 022 that leaves reading
    // and entering to all.
    EXPECT_EQ(fs::status(dir.file("data/pdf")).permissions() & fs::perms::all, fs::perms(0755));
}

TEST_F(SavingTest, LongTitlesAreCutForTheStore)
{
    // 130 code points in 131 bytes, as "é" takes two; the store's limit is 120 code points.
    const std::string title = std::string(129, 'x') + "é";
    site.setFeed("A", "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><item><title>" + title + "</title><link>" +
                          site.storyUrl("A", 0) + "</link></item></channel></rss>");
    begin(withStore());
    ASSERT_EQ(app->snapshot().stories.at(0).Title, title);
    openStory(0);
    saveOpenStory();
    for (const auto &item : storeItems(dir.file("xochitl")))
        if (item.type == "DocumentType") {
            EXPECT_EQ(item.name, std::string(120, 'x') + "…");
        }
    // The saved list keeps the title uncut.
    EXPECT_EQ(savedFile().at(0).Title, title);
}

TEST_F(SavingTest, ReopenedOfflineAndRemoved)
{
    begin(withStore());
    openStory(0);
    saveOpenStory();
    // Noted now, because the list is empty once the article has been removed.
    const std::string id = savedFile().at(0).ID;
    tap(ui::layout().BackRect);
    tap(app->snapshot().lay.Saved);
    ASSERT_EQ(app->snapshot().screen, Snapshot::Screen::Saved);
    // Compared after reopening: an equal count shows that nothing was fetched.
    const std::size_t fetched = site.fetched().size();
    const int turns = app->snapshot().turns;
    tap(app->snapshot().savedLay.Rows.at(0));
    Snapshot s = app->snapshot();
    ASSERT_EQ(s.screen, Snapshot::Screen::Article);
    EXPECT_EQ(s.turns, turns + 1);
    EXPECT_EQ(s.action, (ActionButton{"REMOVE", false, ""}));
    // The byline that savedTap builds, with the date of saving taken from the test clock.
    EXPECT_NE(flat(s.docText).find("A  ·  saved Dec 17, 2026"), std::string::npos) << s.docText;
    EXPECT_NE(flat(s.docText).find("Paragraph 3 of"), std::string::npos) << s.docText;
    EXPECT_EQ(site.fetched().size(), fetched);

    // The same place on the screen as SAVE PDF; it removes because the article came from the saved
    // list.
    tap(ui::layout().ActionRect);
    s = app->snapshot();
    EXPECT_EQ(s.screen, Snapshot::Screen::Saved);
    EXPECT_TRUE(s.saved.empty());
    EXPECT_TRUE(savedFile().empty());
    // Removing drops the entry from the list and leaves the PDF in the store.
    EXPECT_TRUE(vesk::testing::fileExists(dir.file("xochitl/" + id + ".pdf")));
    // Removing does not undo the reload the saving asked for.
    EXPECT_TRUE(app->LibraryChanged());
}

TEST_F(SavingTest, SummaryOnlyWhenTheTextCannotBeHad)
{
    site.setItems("A", 1);
    // Set before begin, so no attempt gets the text: not the early ones, nor the one the save
    // makes itself.
    site.failStory("/story/A/0.html");
    begin(config({"A"}));
    openStory(0);
    settle();
    saveOpenStory();
    const auto saved = savedFile();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].Note, "Only the feed's summary could be saved; the full article was not available.");
    // The story has no thumbnail, so the summary is the only block.
    ASSERT_EQ(saved[0].Body.size(), 1u);
    EXPECT_EQ(saved[0].Body[0].Text, "Summary of A event 0.");
}

TEST_F(SavingTest, TheSaveFetchesAMissingTextFirst)
{
    site.setItems("A", 1);
    site.failStory("/story/A/0.html");
    begin(withStore());
    openStory(0);
    settle();  // the retry of opening failed too
    site.failStory("/story/A/0.html", false);
    // Long enough to catch the save in the middle of its fetch, with the button still showing
    // SAVING.
    site.setStoryDelay(1500ms);
    tap(ui::layout().ActionRect);
    // Held by the slow page: the button says so, and a second tap does nothing.
    EXPECT_EQ(app->snapshot().action, (ActionButton{"SAVING...", true, ""}));
    tap(ui::layout().ActionRect);
    ASSERT_TRUE(app->WaitForSaves(60s));
    const Snapshot s = app->snapshot();
    EXPECT_EQ(s.action, (ActionButton{"SAVED", true, kSavedNotice}));
    // The fetched text reaches the open article too, not just the PDF.
    EXPECT_NE(flat(s.docText).find("Paragraph 3 of"), std::string::npos) << s.docText;
    const auto saved = savedFile();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].Note, "");
    EXPECT_GT(saved[0].Body.size(), 1u);
    // An exact count, so an extra fetch caused by the second tap would show up here.
    EXPECT_EQ(site.fetched().size(), 3u);
}

TEST_F(SavingTest, TheWayOutWaitsForASaveAndCountsIt)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Each round starts from empty folders, otherwise the item count below would include
        // earlier rounds.
        fs::remove_all(dir.file("data"));
        fs::remove_all(dir.file("xochitl"));
        begin(withStore());
        openStory(0);
        tap(ui::layout().ActionRect);
        // As the program's way out: the saves first, then the question.
        ASSERT_TRUE(app->WaitForSaves(60s));
        EXPECT_TRUE(app->LibraryChanged());
        context.cancel();
        ASSERT_TRUE(app->WaitForTasks(60s));
        const auto items = storeItems(dir.file("xochitl"));
        // The folder and its one document.
        ASSERT_EQ(items.size(), 2u);
        for (const auto &item : items)
            EXPECT_TRUE(vesk::testing::fileExists(dir.file("xochitl/" + item.id + ".content"))) << item.id;
        app.reset();
        // A cancelled context stays cancelled, so the next round needs a new one; the application
        // that used the old one is destroyed first.
        context = vesk::base::Context().withCancel();
    }
}

TEST_F(SavingTest, FailedSaveSaysSo)
{
    Config c = withStore();
    // The path names an ordinary file, so nothing can be created below it and the library has to
    // report an error.
    c.LibraryDir = dir.file("not-a-folder");
    vesk::testing::writeFile(c.LibraryDir, "x");
    begin(c);
    openStory(0);
    saveOpenStory();
    const Snapshot s = app->snapshot();
    // rfind with position 0 looks only at the start, so this checks the prefix and leaves the
    // library's own wording open.
    EXPECT_EQ(s.status.rfind("Could not save PDF: ", 0), 0u) << s.status;
    EXPECT_EQ(s.action, (ActionButton{"SAVE PDF", false, ""}));
    EXPECT_TRUE(s.saved.empty());
    EXPECT_FALSE(app->LibraryChanged());
}

}  // namespace
}  // namespace newsleaf::app
