// The notebook side of the drawing item: opening a folder, its page list,
// saving (on request, by autosave, before page changes, on destruction),
// notebook.json, thumbnails, and the page operations.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

#include "shell/notebooks/drawing_canvas.h"
#include "shell/notebooks/notebook_json.h"
#include "shell/notebooks/notebook_pages.h"
#include "shell/notebooks/page_file.h"
#include "shell/notebooks/page_render.h"

using namespace notebook;

namespace {

constexpr int kThumbWidth = 300;
constexpr int kAutosaveRetryMs = 1000;
constexpr int kDefaultPageWidth = 1400;
constexpr int kDefaultPageHeight = 2100;

QString notebookJsonPath(const QString &folder)
{
    return folder + QStringLiteral("/notebook.json");
}

}  // namespace

DrawingCanvas::~DrawingCanvas()
{
    // Leaving the page keeps what was placed on it.
    commitSelection();
    // An explicit save writes the thumbnails too. They are written alone when the page is clean
    // but an autosave has left them owed.
    if (dirty)
        save();
    else if (thumbsStale)
        writeThumbs();
}

void DrawingCanvas::markDirty()
{
    markDirtyQuietly();
    emit historyChanged();
}

// For changes that leave the histories alone or whose caller sends historyChanged itself. Each
// call restarts the timer, so the autosave comes five seconds after the latest change, not after
// the first.
void DrawingCanvas::markDirtyQuietly()
{
    dirty = true;
    autosaveTimer.start(5000);
}

void DrawingCanvas::autosave()
{
    if (!dirty)
        return;
    if (penDown) {
        // A retry; the next change still waits the full delay.
        autosaveTimer.start(kAutosaveRetryMs);
        return;
    }
    // The flag makes trySave skip the thumbnails. They are marked as owed below, until an explicit
    // save or the destructor writes them.
    autosaving = true;
    save();
    autosaving = false;
    thumbsStale = true;
}

bool DrawingCanvas::save()
{
    return trySave() == SaveResult::Saved;
}

// Refused means that no page is there to save or the pen is down; WriteFailed means that a drawing
// exists in memory alone. Callers about to leave the page stop at WriteFailed but not at Refused,
// so a canvas with nothing open is not blocked.
DrawingCanvas::SaveResult DrawingCanvas::trySave()
{
    if (notebook_.isEmpty() || pageIds.isEmpty() || !pageIsCurrent() || penDown)
        return SaveResult::Refused;
    commitSelection();
    const bool written = savePage(current, notebook_, currentId()) && writeNotebookJson();
    if (!autosaving) {
        writeThumbs();
        thumbsStale = false;
    }
    if (!written) {
        // dirty stays set and no timer is started here, so the next attempt comes with the next
        // change or the next save asked for.
        emit message(tr("The drawing couldn't be saved (is the tablet full?)"));
        return SaveResult::WriteFailed;
    }
    dirty = false;
    emit historyChanged();
    return SaveResult::Saved;
}

bool DrawingCanvas::writeNotebookJson()
{
    // The file is read first and three keys are replaced, so that name, w, h and paper survive.
    // page_ can be -1 here, as deletePage leaves it; open clamps that to 0.
    QJsonObject object = readJson(notebookJsonPath(notebook_));
    QJsonArray pages;
    for (const QString &id : std::as_const(pageIds))
        pages.append(id);
    object.insert(QStringLiteral("pages"), pages);
    object.insert(QStringLiteral("lastPage"), page_);
    object.insert(QStringLiteral("modified"), QJsonValue(qint64(QDateTime::currentMSecsSinceEpoch())));
    return writeJson(notebookJsonPath(notebook_), object);
}

void DrawingCanvas::writeThumbs()
{
    if (!pageIsCurrent() || !hasPage())
        return;
    const int h = int(std::lround(double(current.size.height()) * kThumbWidth / current.size.width()));
    const QImage thumb = renderPage(current, true, QSize(kThumbWidth, h));
    QDir().mkpath(notebook_ + QStringLiteral("/thumbs"));
    thumb.save(pageThumbPath(notebook_, currentId()), "PNG");
    if (page_ == 0)
        thumb.save(notebook_ + QStringLiteral("/thumb.png"), "PNG");
}

bool DrawingCanvas::open(const QString &folder)
{
    // A notebook whose drawing could not be written stays open, so it can
    // still be saved once there is room.
    if (dirty && trySave() == SaveResult::WriteFailed)
        return false;
    const QJsonObject object = readJson(notebookJsonPath(folder));
    // Nothing of the open notebook has been replaced yet, so a folder that fails leaves it shown.
    if (object.isEmpty()) {
        emit message(tr("This notebook couldn't be opened."));
        return false;
    }
    notebook_ = folder;
    title_ = object.value(QStringLiteral("name")).toString();
    pageIds.clear();
    for (const QJsonValue &entry : object.value(QStringLiteral("pages")).toArray()) {
        // Ids reach file operations; anything but one plain path component
        // is dropped here and vanishes from the file at its next write.
        const QString id = entry.toString();
        if (isSafePageId(id))
            pageIds.append(id);
    }
    if (pageIds.isEmpty()) {
        pageIds.append(QStringLiteral("p1"));
        newBlankPage(pageIds.first());
    }
    emit loaded();
    // A lastPage that is missing or no number counts as 0, and the rest are pulled into the list:
    // with three pages 99 becomes 2 and -1 becomes 0.
    int i = object.value(QStringLiteral("lastPage")).toInt(0);
    i = std::clamp(i, 0, int(pageIds.size()) - 1);
    // The old index means nothing in the new list. If the load fails, it must not pass for a page
    // of this notebook.
    page_ = -1;
    switchPage(i);
    return true;
}

// Writes a blank page straight to its file and leaves current alone. notebook_ must be set
// already, since size and paper come from its notebook.json. If that names no paper, the one of
// the page in memory is used, and failing that "blank".
void DrawingCanvas::newBlankPage(const QString &id)
{
    const QJsonObject object = readJson(notebookJsonPath(notebook_));
    const int w = object.value(QStringLiteral("w")).toInt(kDefaultPageWidth);
    const int h = object.value(QStringLiteral("h")).toInt(kDefaultPageHeight);
    QString paper = QStringLiteral("blank");
    if (object.value(QStringLiteral("paper")).isString())
        paper = object.value(QStringLiteral("paper")).toString();
    else if (!current.paper.isEmpty())
        paper = current.paper;
    NotebookPage blank;
    addDefaultLayer(blank, QSize(w, h), paper);
    savePage(blank, notebook_, id);
}

// Does not save: a caller with changes must have done so, because dirty is cleared here. The page
// is read into a local first, so a failed load leaves the shown one whole.
bool DrawingCanvas::switchPage(int i)
{
    if (i < 0 || i >= pageIds.size())
        return false;
    const QString id = pageIds.at(i);
    if (!QFileInfo::exists(pageFilePath(notebook_, id)))
        newBlankPage(id);
    NotebookPage loadedPage;
    QString error;
    if (!loadPage(loadedPage, notebook_, id, &error)) {
        emit message(tr(error.toUtf8().constData()));
        return false;
    }
    stopReplay();
    resetSelection();
    lassoing = false;
    lassoPoints.clear();
    current = std::move(loadedPage);
    page_ = i;
    layer = int(current.layers.size()) - 1;
    // The steps hold layer indices and pixels of the page just left.
    clearHistories();
    strokeBuffer = QImage();
    dirty = false;
    zoom_ = 1;
    clampPan();
    if (ruler_)
        rulerCentre = QPointF(current.size.width() / 2.0, current.size.height() / 2.0);
    if (perspective_ != 0)
        setPerspective(perspective_);
    // The signals come once the members above are set, so a listener that reads back sees the new
    // page throughout.
    emit selectionChanged();
    emit pageChanged();
    emit layersChanged();
    emit historyChanged();
    emit viewChanged();
    redrawAll();
    emit needsCleanRefresh();
    return true;
}

void DrawingCanvas::goPage(int n)
{
    if (n < 0 || n >= pageIds.size() || n == page_)
        return;
    if (trySave() == SaveResult::WriteFailed)
        return;
    switchPage(n);
    // trySave stored the old page as lastPage; this second write records the new one. If the
    // switch failed, page_ still names the page shown.
    writeNotebookJson();
}

void DrawingCanvas::addPage()
{
    if (notebook_.isEmpty() || trySave() == SaveResult::WriteFailed)
        return;
    const QString id = newPageId(pageIds, notebook_);
    pageIds.insert(page_ + 1, id);
    newBlankPage(id);
    // Written before the switch, so lastPage names the page being left until the next write.
    writeNotebookJson();
    switchPage(page_ + 1);
}

void DrawingCanvas::duplicatePage()
{
    if (pageIds.isEmpty() || !pageIsCurrent() || trySave() == SaveResult::WriteFailed)
        return;
    const QString from = currentId();
    const QString id = newPageId(pageIds, notebook_);
    // trySave above brought the file up to date, so the copy has the latest strokes. The page list
    // is not touched until the copy has succeeded.
    if (!QFile::copy(pageFilePath(notebook_, from), pageFilePath(notebook_, id))) {
        emit message(tr("The page couldn't be copied"));
        return;
    }
    if (QFileInfo(pageCacheFolder(notebook_, from)).isDir())
        copyDirectory(pageCacheFolder(notebook_, from), pageCacheFolder(notebook_, id));
    QFile::copy(pageThumbPath(notebook_, from), pageThumbPath(notebook_, id));
    pageIds.insert(page_ + 1, id);
    writeNotebookJson();
    switchPage(page_ + 1);
}

void DrawingCanvas::deletePage()
{
    if (pageIds.isEmpty() || !pageIsCurrent())
        return;
    const int old = page_;
    const QString id = pageIds.takeAt(old);
    removePageFiles(notebook_, id);
    if (pageIds.isEmpty()) {
        pageIds.append(QStringLiteral("p1"));
        newBlankPage(pageIds.first());
    }
    // No page is shown at this moment, so notebook.json gets lastPage -1. Clearing dirty keeps the
    // deleted drawing from being saved again.
    page_ = -1;
    dirty = false;
    writeNotebookJson();
    // Deleting index 1 of three shows the page that moved into its place. Deleting the last, index
    // 2, gives min(2, 1) = 1.
    const int next = std::min(old, int(pageIds.size()) - 1);
    // writeThumbs also makes the notebook's cover from page 0, and a different page may have just
    // become that one.
    if (switchPage(next) && next == 0)
        writeThumbs();
}

void DrawingCanvas::movePage(int from, int to)
{
    const int count = int(pageIds.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    trySave();
    // The shown page is tracked by its id, since the move shifts indices: in p1, p2, p3 a move
    // from 0 to 2 takes a shown p1 to index 2. A failed save does not stop the move, as the
    // drawing stays loaded and dirty.
    const QString shown = currentId();
    pageIds.move(from, to);
    page_ = shown.isNull() ? -1 : int(pageIds.indexOf(shown));
    writeNotebookJson();
    emit pageChanged();
}

bool DrawingCanvas::fitPagesToScreen()
{
    return fitPagesToScreen(false);
}

bool DrawingCanvas::fitPagesToScreen(bool quiet)
{
    if (notebook_.isEmpty() || pageIds.isEmpty() || penDown || width() <= 0 || height() <= 0)
        return false;
    if (trySave() == SaveResult::WriteFailed)
        return false;
    // A page 1400 wide on an item of 954 by 1696 gives 1400 * 1696 / 954 = 2488.9, so 2489. The
    // shown page's width sets the height for the whole notebook.
    const int target = int(std::lround(current.size.width() * height() / width()));
    int rewritten = 0;
    // Changes h in the page files directly, and raises it without ever lowering it. The save above
    // has to come first, because the shown page is read back from its file below.
    for (const QString &id : std::as_const(pageIds)) {
        const QString path = pageFilePath(notebook_, id);
        QJsonObject object = readJson(path);
        if (object.isEmpty() || object.value(QStringLiteral("h")).toInt(0) >= target)
            continue;
        object.insert(QStringLiteral("h"), target);
        if (writeJson(path, object))
            ++rewritten;
    }
    // Pages added later take their height from here.
    QJsonObject book = readJson(notebookJsonPath(notebook_));
    if (book.value(QStringLiteral("h")).toInt(0) < target) {
        book.insert(QStringLiteral("h"), target);
        writeJson(notebookJsonPath(notebook_), book);
    }
    if (rewritten == 0) {
        if (!quiet)
            emit message(tr("The pages already fill the screen"));
        return false;
    }
    const int shown = page_;
    page_ = -1;
    dirty = false;
    switchPage(shown);
    // trySave does not look at dirty. It is set so that the page stays marked as unsaved if this
    // write fails.
    dirty = true;
    save();
    if (!quiet)
        emit message(tr("Pages now fill the screen"));
    return true;
}

// Empty for an index outside the list and for a page whose thumbnail has not been written, as
// after autosaves alone.
QString DrawingCanvas::pageThumb(int n) const
{
    if (n < 0 || n >= pageIds.size())
        return QString();
    const QString path = pageThumbPath(notebook_, pageIds.at(n));
    return QFileInfo::exists(path) ? path : QString();
}

QString DrawingCanvas::pageId(int n) const
{
    if (n < 0 || n >= pageIds.size())
        return QString();
    return pageIds.at(n);
}
