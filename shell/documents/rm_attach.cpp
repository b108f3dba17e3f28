/*
 * Finds or makes the file that is attached for a library item. A PDF or EPUB is answered with its
 * path in the store, while a notebook is converted into a scratch folder, drawn page by page into
 * a temporary PDF and then moved to its final name in dest. The outcome is a map holding either
 * ok, path, name and type, or ok and a sentence for the user. Failures on the way remove the
 * scratch folder and the temporary file, and an older PDF of that name stays until the new one is
 * complete.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "common/atomic_file.h"
#include "shell/documents/rm_import.h"
#include "shell/documents/rm_library.h"
#include "shell/notebooks/notebook_json.h"
#include "shell/notebooks/page_file.h"
#include "shell/notebooks/page_render.h"

namespace {

constexpr int kNameLimit = 80;
constexpr int kPdfDpi = 200;

QString tr(const char *text)
{
    return QCoreApplication::translate("RmLibrary", text);
}

QVariantMap failure(const char *sentence)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), tr(sentence)}};
}

QVariantMap success(const QString &path, const QString &name, const QString &type)
{
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("path"), path},
            {QStringLiteral("name"), name},
            {QStringLiteral("type"), type}};
}

QString attachmentName(const QString &itemName)
{
    // The limit applies before a suffix is added, so "x" a hundred times ends as 80 characters
    // plus ".pdf".
    QString name = itemName.trimmed().left(kNameLimit);
    if (name.isEmpty())
        name = tr("Document");
    for (const QChar c : QStringLiteral("/\\:*?\"<>|"))
        name.replace(c, QLatin1Char('-'));
    return name;
}

bool isAtOrBelow(const QString &path, const QString &folder)
{
    // The added slash keeps "/data/mailbox" from counting as below "/data/mail". An empty folder
    // has to be refused, because "" plus a slash would match every absolute path.
    return !path.isEmpty() && !folder.isEmpty()
        && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

// Whether folder, once made, lies in one of the places (links resolved):
// the part that exists already is judged by where it really leads.
bool liesInside(const QString &folder, const QStringList &places)
{
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString rest;
    // Moves missing components from existing to rest. If only /d/mail exists, "/d/mail/new/deeper"
    // ends as "/d/mail" plus "/new/deeper". The walk gives up when nothing below the root exists.
    while (!QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return false;
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
    const QString resolved = QFileInfo(existing).canonicalFilePath() + rest;
    return std::any_of(places.cbegin(), places.cend(), [&resolved](const QString &place) {
        // A place that does not exist has an empty canonical path and so contains nothing.
        return isAtOrBelow(resolved, QFileInfo(place).canonicalFilePath());
    });
}

// The pages that load, drawn one image per PDF page; how many were drawn.
int drawPdf(QIODevice &file, const QString &title, const QString &notebookDir)
{
    QPdfWriter writer(&file);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Vellora"));
    writer.setResolution(kPdfDpi);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    const QJsonArray pages = notebook::readJson(notebookDir + QStringLiteral("/notebook.json"))
                                 .value(QStringLiteral("pages")).toArray();
    QPainter painter;
    int drawn = 0;
    for (const QJsonValue &id : pages) {
        notebook::NotebookPage page;
        // A page that does not load is left out and uses up no PDF page, so the count can be lower
        // than the notebook's list.
        if (!notebook::loadPage(page, notebookDir, id.toString()))
            continue;
        const QSizeF millimetres = QSizeF(page.size) * 25.4 / kPdfDpi;
        writer.setPageSize(QPageSize(millimetres, QPageSize::Millimeter));
        // The first page takes its size from the settings at begin(), and later ones at newPage(),
        // so the size is set before either. Waiting for a page that loads also avoids a blank
        // first page.
        if (drawn == 0) {
            if (!painter.begin(&writer))
                break;
        } else {
            writer.newPage();
        }
        painter.drawImage(painter.viewport(), notebook::renderPage(page, true, page.size));
        ++drawn;
    }
    if (painter.isActive() && !painter.end())
        return 0;
    return drawn;
}

}  // namespace

QVariantMap RmLibrary::attachable(const QString &id, const QString &dest)
{
    scanIndex();
    const auto found = index_.constFind(id);
    if (found == index_.constEnd())
        return failure("That document wasn't found.");
    // A copy, so it stays valid whatever later calls do to the index.
    const RmEntry entry = *found;
    const QString name = attachmentName(entry.name);

    if (entry.kind == QLatin1String("pdf") || entry.kind == QLatin1String("epub")) {
        const QString source = storePath(entry.id, QLatin1Char('.') + entry.kind);
        if (!QFileInfo::exists(source))
            return failure("That document's file isn't on the tablet.");
        return success(source, rmimport::withSuffix(name, entry.kind),
                       entry.kind == QLatin1String("pdf") ? QStringLiteral("application/pdf")
                                                          : QStringLiteral("application/epub+zip"));
    }
    if (entry.kind != QLatin1String("notebook"))
        return failure("A folder can't be attached.");

    // Mail takes attachments only from these places.
    const QStringList places{seams_.dataDir + QStringLiteral("/mail"), seams_.dataDir + QStringLiteral("/Documents"), root_};
    // The first check runs before anything is created, so a refused folder is not made. The second
    // sees the whole path in existence and resolves links that the first could not.
    if (dest.isEmpty() || !liesInside(dest, places) || !QDir().mkpath(dest) || !liesInside(dest, places))
        return failure("A notebook's PDF can't be made in that folder.");

    QTemporaryDir scratch(QStringLiteral("%1/.nb-%2-XXXXXX").arg(dest).arg(seams_.now().toMSecsSinceEpoch()));
    if (!scratch.isValid())
        return failure("That notebook couldn't be made into a PDF.");
    const QString previousRoot = notebooksRoot_;
    // convertNotebook() works under notebooksRoot_, so the member is pointed at the scratch folder
    // for this one call. It must be put back before any return, or later imports would land in a
    // folder that is deleted.
    notebooksRoot_ = scratch.path();
    const QString converted = convertNotebook(entry);
    notebooksRoot_ = previousRoot;
    if (converted.isEmpty())
        return failure("That notebook has no pages to send.");

    const QString target = dest + QLatin1Char('/') + name + QStringLiteral(".pdf");
    const QString temporary = files::temporarySibling(target);
    // NewOnly fails on an existing file, so a leftover of this name would block the open below.
    QFile::remove(temporary);
    QFile file(temporary);
    // NewOnly will not follow a link planted at the temporary path.
    int drawn = 0;
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        drawn = drawPdf(file, name, converted);
        // A failed flush counts as nothing drawn, so an incomplete file never replaces the target.
        if (!file.flush())
            drawn = 0;
        file.close();
    }
    // Removed only now, because drawPdf() reads the converted pages from it.
    scratch.remove();
    if (drawn == 0 || !files::replaceWith(temporary, target)) {
        QFile::remove(temporary);
        return failure("That notebook couldn't be made into a PDF.");
    }
    return success(target, name + QStringLiteral(".pdf"), QStringLiteral("application/pdf"));
}
