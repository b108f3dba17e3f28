// The notebook side of the drawing item: opening folders, the page list and
// its operations, notebook.json, thumbnails, and what a failed save keeps.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

#include "shell/notebooks/notebook_pages.h"
#include "shell/notebooks/testing/canvas_scene.h"
#include "testing/test_support.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;
using vesk::testing::TempDir;

// Reads the list the canvas holds, where storedIds reads it from notebook.json. The two can differ
// until the next write.
QStringList idsOf(const DrawingCanvas &canvas)
{
    QStringList ids;
    for (int i = 0; i < canvas.pageCount(); ++i)
        ids << canvas.pageId(i);
    return ids;
}

QJsonObject notebookJson(const QString &folder) { return readJson(folder + "/notebook.json"); }

QStringList storedIds(const QString &folder)
{
    QStringList ids;
    for (const QJsonValue &id : notebookJson(folder).value("pages").toArray())
        ids << id.toString();
    return ids;
}

// Gives each page the width asked for, so that a test can tell from the current page's size which
// one is shown.
QList<NotebookPage> pagesOfWidths(std::initializer_list<int> widths)
{
    QList<NotebookPage> pages;
    for (int w : widths)
        pages.append(blankPage({w, 300}));
    return pages;
}

// Writes the notebook but leaves opening it to the test. The order of the members matters: folder
// is built from dir, and the scene is destroyed before dir, so a last save by the canvas still
// finds its folder.
struct Book {
    TempDir dir;
    QString folder;
    CanvasScene scene;
    explicit Book(const QList<NotebookPage> &pages, QJsonObject extra = {}, QSize item = {200, 300})
        : folder(writeNotebook(QString::fromStdString(dir.file("book")), pages, extra)), scene(item)
    {
    }
    DrawingCanvas &canvas() { return *scene.canvas; }
};

TEST(NotebookOpen, AFolderWithoutPagesGetsAFirstBlankPage)
{
    TempDir dir;
    const QString folder = QString::fromStdString(dir.file("book"));
    QDir().mkpath(folder);
    // There is no pages key at all, which reads as an empty list. The first page is made from w, h
    // and paper.
    writeJson(folder + "/notebook.json", {{"name", "Empty"}, {"w", 500}, {"h", 700}, {"paper", "dots"}});
    CanvasScene scene;
    QSignalSpy loaded(scene.canvas, &DrawingCanvas::loaded);
    ASSERT_TRUE(scene.canvas->open(folder));
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(scene.canvas->title(), "Empty");
    EXPECT_EQ(idsOf(*scene.canvas), QStringList{"p1"});
    EXPECT_TRUE(QFileInfo::exists(folder + "/pages/p1.json"));
    EXPECT_EQ(scene.canvas->currentPage().size, QSize(500, 700));
    EXPECT_EQ(scene.canvas->paper(), "dots");
    ASSERT_EQ(scene.canvas->layers().size(), 1);
    EXPECT_EQ(scene.canvas->layers()[0].toMap()["name"], "Layer 1");
    EXPECT_FALSE(notebookJson(folder).contains("pages"));  // until the next save
}

// open gives up before it replaces notebook_, so the first notebook stays the open one.
TEST(NotebookOpen, NoNotebookJsonIsReportedAndChangesNothing)
{
    Book book(pagesOfWidths({200}));
    ASSERT_TRUE(book.canvas().open(book.folder));
    QSignalSpy messages(&book.canvas(), &DrawingCanvas::message);
    EXPECT_FALSE(book.canvas().open(QString::fromStdString(book.dir.file("nothing"))));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(), "This notebook couldn't be opened.");
    EXPECT_EQ(book.canvas().notebook(), book.folder);
}

TEST(NotebookOpen, TheLastPageIsShownWithinTheList)
{
    // 99 is clamped to the last of three pages and -1 to the first. A missing key, for which the
    // null value stands, and a text both read as 0.
    const struct {
        QJsonValue lastPage;
        int shown;
    } cases[] = {{99, 2}, {1, 1}, {-1, 0}, {QJsonValue(), 0}, {"two", 0}};
    for (const auto &c : cases) {
        QJsonObject extra;
        if (!c.lastPage.isNull())
            extra.insert("lastPage", c.lastPage);
        Book book(pagesOfWidths({200, 210, 220}), extra);
        ASSERT_TRUE(book.canvas().open(book.folder));
        EXPECT_EQ(book.canvas().page(), c.shown);
        // The pages are 200, 210 and 220 wide, so index 2 shows as 220.
        EXPECT_EQ(book.canvas().currentPage().size.width(), 200 + 10 * c.shown);
        EXPECT_EQ(book.canvas().currentLayer(), 0);
    }
}

TEST(NotebookOpen, IdsThatAreNoPlainFileNameNeverReachTheFiles)
{
    Book book(pagesOfWidths({200}));
    // Something beside the notebook that a crafted id would reach.
    vesk::testing::writeFile(book.dir.file("neighbour/keep.txt"), "keep");
    // This one lies inside the pages folder. It would be gone if an empty or dotted id had led the
    // deletion to the folder itself.
    vesk::testing::writeFile(book.dir.file("book/pages/keep.json"), "{}");
    QJsonObject object = notebookJson(book.folder);
    // 7 is a number, so toString gives an empty string for it, the same as the first entry.
    object.insert("pages", QJsonArray{"", "..", "../neighbour", "pages/../..", ".", 7, "p1"});
    writeJson(book.folder + "/notebook.json", object);

    ASSERT_TRUE(book.canvas().open(book.folder));
    EXPECT_EQ(idsOf(book.canvas()), QStringList{"p1"});
    book.canvas().deletePage();  // the only page: a fresh p1 takes its place
    EXPECT_EQ(idsOf(book.canvas()), QStringList{"p1"});
    EXPECT_TRUE(QFileInfo::exists(book.folder + "/notebook.json"));
    EXPECT_TRUE(QFileInfo::exists(book.folder + "/pages/keep.json"));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(book.dir.file("neighbour/keep.txt"))));
    // deletePage writes the list from memory, so the dropped ids are gone from the file too.
    EXPECT_EQ(storedIds(book.folder), QStringList{"p1"});
}

TEST(NotebookPages, AddPageSkipsIdsWhosePageFileIsStillThere)
{
    Book book(pagesOfWidths({200, 210}));
    // With p1 and p2 in the list p3 would be next, but its file exists, so the new page becomes
    // p4.
    vesk::testing::writeFile(book.dir.file("book/pages/p3.json"), "{}");
    ASSERT_TRUE(book.canvas().open(book.folder));
    // With page 0 shown, the new page goes in at index 1, between the two, and not at the end.
    book.canvas().goPage(0);
    book.canvas().addPage();
    EXPECT_EQ(idsOf(book.canvas()), (QStringList{"p1", "p4", "p2"}));
    EXPECT_EQ(book.canvas().page(), 1);
    EXPECT_EQ(book.canvas().currentPage().size, QSize(1400, 2100));  // the notebook's page size
    EXPECT_EQ(storedIds(book.folder), (QStringList{"p1", "p4", "p2"}));
}

TEST(NotebookPages, DeletingTheOnlyPageLeavesAFreshOneAndLastPageMinusOne)
{
    Book book({scribbledPage({200, 300})});
    ASSERT_TRUE(book.canvas().open(book.folder));
    // Writes the cover that is compared below; the scribbles make it differ from that of a blank
    // page.
    ASSERT_TRUE(book.canvas().save());
    const QImage coverBefore(book.folder + "/thumb.png");
    ASSERT_FALSE(coverBefore.isNull());

    book.canvas().deletePage();
    EXPECT_EQ(idsOf(book.canvas()), QStringList{"p1"});
    EXPECT_EQ(book.canvas().page(), 0);
    EXPECT_EQ(book.canvas().currentPage().layers.at(0).ops.size(), 0);
    // deletePage writes notebook.json while no page is shown. open clamps the -1 to 0, as the
    // second canvas shows.
    EXPECT_EQ(notebookJson(book.folder).value("lastPage").toInt(), -1);
    EXPECT_NE(QImage(book.folder + "/thumb.png"), coverBefore);  // the cover shows the fresh page

    CanvasScene again;
    ASSERT_TRUE(again.canvas->open(book.folder));
    EXPECT_EQ(again.canvas->page(), 0);
}

TEST(NotebookPages, DeletingAMiddlePageShowsTheOneThatTookItsPlace)
{
    Book book(pagesOfWidths({200, 210, 220}));
    ASSERT_TRUE(book.canvas().open(book.folder));
    book.canvas().goPage(1);
    book.canvas().deletePage();
    EXPECT_EQ(idsOf(book.canvas()), (QStringList{"p1", "p3"}));
    // p3 moved from index 2 to 1 when p2 went, and it is the page 220 wide.
    EXPECT_EQ(book.canvas().page(), 1);
    EXPECT_EQ(book.canvas().currentPage().size.width(), 220);
    EXPECT_FALSE(QFileInfo::exists(book.folder + "/pages/p2.json"));
    EXPECT_FALSE(QFileInfo::exists(book.folder + "/pages/p2"));
}

TEST(NotebookPages, MovePageKeepsTheShownDrawing)
{
    Book book(pagesOfWidths({200, 210, 220}));
    ASSERT_TRUE(book.canvas().open(book.folder));
    book.canvas().goPage(0);
    // The shown page is looked up by its id after the move, so page() and the stored lastPage both
    // go from 0 to 2 while the drawing stays as it was.
    book.canvas().movePage(0, 2);
    EXPECT_EQ(idsOf(book.canvas()), (QStringList{"p2", "p3", "p1"}));
    EXPECT_EQ(book.canvas().page(), 2);
    EXPECT_EQ(book.canvas().currentPage().size.width(), 200);
    EXPECT_EQ(storedIds(book.folder), (QStringList{"p2", "p3", "p1"}));
    EXPECT_EQ(notebookJson(book.folder).value("lastPage").toInt(), 2);
}

TEST(NotebookPages, GoingToTheShownPageWritesNothing)
{
    Book book(pagesOfWidths({200, 210}));
    ASSERT_TRUE(book.canvas().open(book.folder));
    book.canvas().goPage(1);
    // This holds the modified time as well, so a rewrite with the same pages can show up too.
    const QJsonObject before = notebookJson(book.folder);
    book.canvas().goPage(1);
    EXPECT_EQ(notebookJson(book.folder), before);
    EXPECT_EQ(before.value("lastPage").toInt(), 1);
}

TEST(NotebookPages, DuplicateCopiesThePageFileByteForByte)
{
    Book book({scribbledPage({200, 300})});
    ASSERT_TRUE(book.canvas().open(book.folder));
    // duplicatePage saves first, so p1 is rewritten before it is copied. The comparison below is
    // between the two files after that.
    book.canvas().duplicatePage();
    EXPECT_EQ(idsOf(book.canvas()), (QStringList{"p1", "p2"}));
    EXPECT_EQ(book.canvas().page(), 1);
    EXPECT_EQ(vesk::testing::readFile(book.dir.file("book/pages/p1.json")),
              vesk::testing::readFile(book.dir.file("book/pages/p2.json")));
    // The copy is the page shown now, and both ops came along.
    EXPECT_EQ(book.canvas().currentPage().layers.at(0).ops.size(), 2);
}

TEST(NotebookPages, FittingPagesToTheScreenRaisesEveryHeightOnce)
{
    Book book({blankPage({1400, 2100}), blankPage({1400, 2100})}, {}, {954, 1696});
    ASSERT_TRUE(book.canvas().open(book.folder));
    QSignalSpy messages(&book.canvas(), &DrawingCanvas::message);
    // The width stays and the height takes the item's proportions: 1400 * 1696 / 954 = 2488.9,
    // rounded to 2489.
    EXPECT_TRUE(book.canvas().fitPagesToScreen());
    for (const char *id : {"p1", "p2"})
        EXPECT_EQ(readJson(book.folder + "/pages/" + id + ".json").value("h").toInt(), 2489) << id;
    EXPECT_EQ(notebookJson(book.folder).value("h").toInt(), 2489);
    EXPECT_EQ(book.canvas().currentPage().size, QSize(1400, 2489));
    // No height is below 2489 any more, so both calls return false. The quiet one sends no
    // message, hence two in all.
    EXPECT_FALSE(book.canvas().fitPagesToScreen());
    EXPECT_FALSE(book.canvas().fitPagesToScreen(true));
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages[0][0].toString(), "Pages now fill the screen");
    EXPECT_EQ(messages[1][0].toString(), "The pages already fill the screen");
}

TEST(NotebookSave, ThumbnailsComeWithAnExplicitSave)
{
    Book book({blankPage({1400, 2100})});
    ASSERT_TRUE(book.canvas().open(book.folder));
    // Opening a notebook writes no thumbnail, so there is no path to give yet.
    EXPECT_EQ(book.canvas().pageThumb(0), QString());
    ASSERT_TRUE(book.canvas().save());
    EXPECT_EQ(book.canvas().pageThumb(0), book.folder + "/thumbs/p1.png");
    // Thumbnails are 300 wide and keep the page's proportions: 2100 * 300 / 1400 = 450. This is
    // page 0, so the same picture is the cover too.
    EXPECT_EQ(QImage(book.canvas().pageThumb(0)).size(), QSize(300, 450));
    EXPECT_EQ(QImage(book.folder + "/thumb.png").size(), QSize(300, 450));
    EXPECT_EQ(book.canvas().pageThumb(1), QString());
}

TEST(NotebookSave, ADirtyPageIsSavedWhenTheItemGoesAway)
{
    Book book(pagesOfWidths({200}));
    ASSERT_TRUE(book.canvas().open(book.folder));
    book.canvas().setPaper("lines");
    EXPECT_TRUE(book.canvas().isDirty());
    // The page is dirty, so the destructor saves it. The pointer is cleared afterwards so that the
    // scene is not left with a deleted canvas.
    delete book.scene.canvas;
    book.scene.canvas = nullptr;
    NotebookPage saved;
    ASSERT_TRUE(loadPage(saved, book.folder, "p1"));
    EXPECT_EQ(saved.paper, "lines");
}

// Stands in for a full disk: the pages folder becomes a plain file, so no
// page file can be written, until it is put back.
struct BlockedPages {
    // The real folder is moved aside, not removed, so its pages come back with release, which the
    // test has to call itself. notebook.json lies outside it and can still be written.
    explicit BlockedPages(const QString &folder) : pages(folder + "/pages"), aside(folder + "/pages.aside")
    {
        EXPECT_TRUE(QDir().rename(pages, aside));
        vesk::testing::writeFile(pages.toStdString(), "not a folder");
    }
    void release()
    {
        // The plain file goes first, since the rename needs the name to be free.
        EXPECT_TRUE(QFile::remove(pages));
        EXPECT_TRUE(QDir().rename(aside, pages));
    }
    QString pages;
    QString aside;
};

TEST(NotebookSave, AFailedSaveKeepsTheDrawingInMemoryUntilItCanBeWritten)
{
    Book book(pagesOfWidths({200, 210}));
    // A notebook that can be opened, so that the refusal below comes from the failed save and not
    // from this folder.
    Book other(pagesOfWidths({300}));
    ASSERT_TRUE(book.canvas().open(book.folder));
    book.canvas().goPage(0);
    book.canvas().setPaper("grid");
    QSignalSpy messages(&book.canvas(), &DrawingCanvas::message);

    BlockedPages blocked(book.folder);
    EXPECT_FALSE(book.canvas().save());
    EXPECT_TRUE(book.canvas().isDirty());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(), "The drawing couldn't be saved (is the tablet full?)");

    // None of these may drop the unsaved page.
    book.canvas().goPage(1);
    book.canvas().addPage();
    book.canvas().duplicatePage();
    EXPECT_FALSE(book.canvas().fitPagesToScreen(true));
    EXPECT_FALSE(book.canvas().open(other.folder));
    // Each call stopped at WriteFailed before it changed anything. Page 0 is still shown, and a
    // count of two means that neither addPage nor duplicatePage got as far as inserting an id.
    EXPECT_EQ(book.canvas().notebook(), book.folder);
    EXPECT_EQ(book.canvas().page(), 0);
    EXPECT_EQ(book.canvas().pageCount(), 2);
    EXPECT_EQ(book.canvas().paper(), "grid");
    EXPECT_TRUE(book.canvas().isDirty());

    blocked.release();
    // The same save succeeds without another edit, because the drawing had stayed in memory.
    EXPECT_TRUE(book.canvas().save());
    EXPECT_FALSE(book.canvas().isDirty());
    NotebookPage saved;
    ASSERT_TRUE(loadPage(saved, book.folder, "p1"));
    EXPECT_EQ(saved.paper, "grid");
}

// Finds the timer by its object name; null if the canvas has no such child.
QTimer *autosaveTimer(DrawingCanvas &canvas) { return canvas.findChild<QTimer *>("autosave"); }

// The timer's timeout as if its time had come.
void fire(QTimer *timer)
{
    // Stopped first, so that an active timer afterwards means the autosave started it again.
    // timeout is a private signal of QTimer and is therefore invoked by name.
    timer->stop();
    QMetaObject::invokeMethod(timer, "timeout");
}

TEST(Autosave, WaitsForThePenThenSavesWithoutThumbnailsWhichComeLater)
{
    Book book(pagesOfWidths({200}));
    ASSERT_TRUE(book.canvas().open(book.folder));
    QTimer *timer = autosaveTimer(book.canvas());
    ASSERT_NE(timer, nullptr);
    // Loading a page is no change, so no autosave is pending.
    EXPECT_FALSE(timer->isActive());

    book.scene.draw({{20, 20}, {180, 20}});
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);

    vesk::testing::press(book.scene.window, {20, 100});
    vesk::testing::move(book.scene.window, {80, 100});
    fire(timer);  // while the pen is down: a retry a second later
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_TRUE(book.canvas().isDirty());
    vesk::testing::release(book.scene.window, {120, 100});
    EXPECT_EQ(timer->interval(), 5000);  // a change waits the full delay again

    fire(timer);
    EXPECT_FALSE(book.canvas().isDirty());
    NotebookPage saved;
    ASSERT_TRUE(loadPage(saved, book.folder, "p1"));
    // Both strokes are in the file, including the one that the first timeout caught half drawn.
    EXPECT_EQ(saved.layers.at(0).ops.size(), 2);
    EXPECT_EQ(book.canvas().pageThumb(0), QString());

    // The thumbnails owed are written when the item goes away.
    delete book.scene.canvas;
    book.scene.canvas = nullptr;
    // The page was clean, so the destructor wrote the thumbnails without saving again.
    EXPECT_TRUE(QFileInfo::exists(book.folder + "/thumbs/p1.png"));
}

TEST(Autosave, AFailedAutosaveSaysSoAndWaitsForTheNextChange)
{
    Book book(pagesOfWidths({200}));
    ASSERT_TRUE(book.canvas().open(book.folder));
    QTimer *timer = autosaveTimer(book.canvas());
    book.scene.draw({{20, 20}, {180, 20}});
    QSignalSpy messages(&book.canvas(), &DrawingCanvas::message);
    BlockedPages blocked(book.folder);
    fire(timer);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(), "The drawing couldn't be saved (is the tablet full?)");
    EXPECT_TRUE(book.canvas().isDirty());
    // Unlike an autosave that meets the pen, a failed one sets no retry; the next stroke starts
    // the timer.
    EXPECT_FALSE(timer->isActive());
    book.scene.draw({{20, 60}, {180, 60}});
    EXPECT_TRUE(timer->isActive());
    // Lets the page, still dirty, be written when the book goes away.
    blocked.release();
}

TEST(NotebookSave, NothingOpenIsNoFailure)
{
    CanvasScene scene;
    QSignalSpy messages(scene.canvas, &DrawingCanvas::message);
    // With nothing open trySave answers Refused, not WriteFailed, so save returns false without
    // the message about a full tablet. The other calls return at their first checks.
    EXPECT_FALSE(scene.canvas->save());
    scene.canvas->addPage();
    scene.canvas->goPage(0);
    scene.canvas->deletePage();
    scene.canvas->duplicatePage();
    EXPECT_FALSE(scene.canvas->fitPagesToScreen());
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(scene.canvas->pageCount(), 0);
}

}  // namespace
