/*
 * Builds a whole notebook folder from one stock notebook. The page list is read first, then every
 * page is converted in memory, because all pages share one height that is known only after the
 * last of them. Only then are the folder, the page files and the description written, in that
 * order, and a failure among these removes the folder again. The thumbnail comes last and is
 * optional. An empty result means that no notebook was made.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "shell/documents/rm_convert.h"
#include "shell/documents/rm_library.h"
#include "shell/notebooks/page_file.h"
#include "shell/notebooks/page_render.h"

namespace {

constexpr int kNameLimit = 80;
constexpr int kThumbWidth = 300;

// Process-wide, so folders made in the same millisecond still differ.
int conversionCounter = 0;

struct StockPage {
    QString id;
    QString paper;
};

// Prefers the cPages list, where each page carries its own template and deletion mark. The older
// form pairs the ids in pages with the lines of the pagedata file by position. If cPages has
// entries but all are deleted, the result is empty and the older form isn't tried.
QList<StockPage> stockPages(const QString &contentPath, const QString &pagedataPath)
{
    const QJsonObject content = rmstore::readObject(contentPath);
    QList<StockPage> pages;
    const QJsonArray listed = content.value(QStringLiteral("cPages")).toObject().value(QStringLiteral("pages")).toArray();
    if (!listed.isEmpty()) {
        for (const QJsonValue &value : listed) {
            const QJsonObject page = value.toObject();
            // A deletion mark without a value counts as deleted.
            const QJsonValue deleted = page.value(QStringLiteral("deleted"));
            if (!deleted.isUndefined() && deleted.toObject().value(QStringLiteral("value")).toDouble(1) != 0)
                continue;
            pages.append({page.value(QStringLiteral("id")).toString(),
                          rmconvert::rmPaperName(page.value(QStringLiteral("template")).toObject().value(QStringLiteral("value")).toString())});
        }
        return pages;
    }
    QFile pagedata(pagedataPath);
    const QList<QByteArray> templates = pagedata.open(QIODevice::ReadOnly) ? pagedata.readAll().split('\n') : QList<QByteArray>();
    const QJsonArray ids = content.value(QStringLiteral("pages")).toArray();
    for (qsizetype j = 0; j < ids.size(); ++j) {
        // Fewer template lines than ids is fine: the remaining pages get an empty name, which maps
        // to blank paper.
        const QString paper = j < templates.size() ? QString::fromUtf8(templates.at(j)) : QString();
        pages.append({ids.at(j).toString(), rmconvert::rmPaperName(paper)});
    }
    return pages;
}

RmPage readStockPage(const QString &path)
{
    RmPage page;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return page;
    const QByteArray bytes = file.readAll();
    // A failed read may have left some lines behind; they are dropped, so the page stays in the
    // notebook but empty, as it does when its file can't be opened.
    if (!readRmPage(std::string_view(bytes.constData(), size_t(bytes.size())), page))
        page.lines.clear();
    return page;
}

void writeThumbnail(const QString &folder, int width, int height)
{
    notebook::NotebookPage page;
    if (!notebook::loadPage(page, folder, QStringLiteral("p1")))
        return;
    // Keeps the page's proportions: 1404 by 1872 gives 300 by 400.
    const QSize size(kThumbWidth, int(std::lround(double(height) * kThumbWidth / width)));
    notebook::renderPage(page, true, size).save(folder + QStringLiteral("/thumb.png"), "PNG");
}

}  // namespace

QString RmLibrary::convertNotebook(const RmEntry &entry)
{
    if (notebooksRoot_.isEmpty())
        return {};
    const double k = pageWidth_ / rmconvert::kStockWidth;
    const QList<StockPage> pages = stockPages(storePath(entry.id, QStringLiteral(".content")),
                                              storePath(entry.id, QStringLiteral(".pagedata")));
    if (pages.isEmpty())
        return {};

    // At a page width of 1620, k is 1620 / 1404 and base comes to 2160.
    const int base = int(std::lround(k * rmconvert::kStockHeight));
    int height = base;
    QList<QJsonArray> ops;
    // height is passed by reference through all pages, and ops stays parallel to pages, which the
    // writing loop below relies on.
    for (const StockPage &page : pages)
        ops.append(rmconvert::convertLines(readStockPage(storePath(entry.id, QLatin1Char('/') + page.id + QStringLiteral(".rm"))), k, height));
    // One stray point far down would otherwise stretch every page.
    height = std::min(height, 3 * base);

    const qint64 now = seams_.now().toMSecsSinceEpoch();
    const QString folder = QStringLiteral("%1/nb-%2-rm%3").arg(notebooksRoot_).arg(now).arg(++conversionCounter);
    QDir root;
    // This check must come before abandon can run, since abandon deletes the folder with
    // everything in it.
    if (root.exists(folder))
        return {};
    const auto abandon = [&folder] {
        QDir(folder).removeRecursively();
        return QString();
    };
    if (!root.mkpath(folder + QStringLiteral("/pages")) || !root.mkpath(folder + QStringLiteral("/assets")))
        return abandon();

    QJsonArray pageIds;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QString id = QStringLiteral("p%1").arg(i + 1);
        const QString pageFolder = folder + QStringLiteral("/pages/") + id;
        if (!root.mkpath(pageFolder)
            || !seams_.writeFile(pageFolder + QStringLiteral(".json"),
                                 rmconvert::pageFile(ops.at(i), pages.at(i).paper, pageWidth_, height)))
            return abandon();
        pageIds.append(id);
    }

    QString name = entry.name.trimmed().left(kNameLimit);
    if (name.isEmpty())
        name = QCoreApplication::translate("RmLibrary", "Notebook");
    const QJsonObject description{
        {QStringLiteral("from"), QStringLiteral("reMarkable")},
        {QStringLiteral("h"), height},
        {QStringLiteral("lastPage"), 0},
        {QStringLiteral("modified"), now},
        {QStringLiteral("name"), name},
        {QStringLiteral("pages"), pageIds},
        {QStringLiteral("paper"), pages.first().paper},
        {QStringLiteral("v"), 1},
        {QStringLiteral("w"), pageWidth_},
    };
    // Written after the pages, so a description never names a page file that failed to write.
    if (!seams_.writeFile(folder + QStringLiteral("/notebook.json"),
                          QJsonDocument(description).toJson(QJsonDocument::Compact)))
        return abandon();
    writeThumbnail(folder, pageWidth_, height);
    return folder;
}
