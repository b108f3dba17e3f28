/*
 * Copies an item of the stock store, or a folder with all it holds, to a destination folder.
 * importItem scans the index, looks up the id and starts importEntry, which calls itself for the
 * children of a folder and adds every outcome to one shared tally. Documents are copied under
 * cleaned, free names, while notebooks go through convertNotebook to the notebooks root and not to
 * the destination. A failed entry is counted and the rest goes on.
 */
#include "shell/documents/rm_import.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include "shell/documents/rm_library.h"

namespace rmimport {

QString cleanItemName(const QString &name)
{
    QString clean = name;
    clean.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('\\'), QLatin1Char('-'));
    clean = clean.trimmed();
    // "." and ".." would name the folder itself or its parent.
    const bool onlyDots = std::all_of(clean.cbegin(), clean.cend(), [](QChar c) { return c == QLatin1Char('.'); });
    return onlyDots ? QStringLiteral("Untitled") : clean;
}

QString uniquePath(const QString &folder, const QString &name)
{
    const QString first = folder + QLatin1Char('/') + name;
    // exists() follows links and is false for a dangling one, so the link itself is checked as
    // well.
    if (!QFileInfo::exists(first) && !QFileInfo(first).isSymLink())
        return first;
    // Only the last dot counts: "a.tar.gz" becomes "a.tar (2).gz".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot);
    for (int n = 2; n <= 999; ++n) {
        const QString candidate = QStringLiteral("%1/%2 (%3)%4").arg(folder, base).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
    // Handing out a taken name would merge into, or fail over, what is there.
    return {};
}

QString withSuffix(const QString &name, const QString &kind)
{
    const QString suffix = QLatin1Char('.') + kind;
    return name.endsWith(suffix, Qt::CaseInsensitive) ? name : name + suffix;
}

}  // namespace rmimport

// Shared by reference through the whole recursion. path and notebookDir keep the first result
// only; for a folder import, path is the outermost folder, because it is noted before the
// children.
struct RmLibrary::ImportTally {
    int imported = 0;
    int notebooks = 0;
    int skipped = 0;
    QString path;
    QString notebookDir;
    QSet<QString> visited;  // a damaged store may chain folders into a loop
};

void RmLibrary::setNotebooks(const QString &root, int pageW, int pageH)
{
    notebooksRoot_ = root;
    // The size is taken as a pair or not at all, but the root is set either way.
    if (pageW >= 400 && pageH >= 400) {
        pageWidth_ = pageW;
        pageHeight_ = pageH;
    }
}

QVariantMap RmLibrary::importItem(const QString &id, const QString &dest)
{
    scanIndex();
    ImportTally tally;
    const auto found = index_.constFind(id);
    // An unknown id or a destination that can't be made leaves all counts at 0, so it isn't
    // reported as skipped.
    if (found != index_.constEnd() && QDir().mkpath(dest))
        importEntry(*found, dest, tally);
    QVariantMap result{
        {QStringLiteral("imported"), tally.imported},
        {QStringLiteral("notebooks"), tally.notebooks},
        {QStringLiteral("skipped"), tally.skipped},
        {QStringLiteral("path"), tally.path},
    };
    if (tally.notebooks > 0)
        result.insert(QStringLiteral("notebookDir"), tally.notebookDir);
    return result;
}

void RmLibrary::importEntry(const RmEntry &entry, const QString &folder, ImportTally &tally)
{
    if (tally.visited.contains(entry.id)) {
        ++tally.skipped;
        return;
    }
    tally.visited.insert(entry.id);
    const auto noteFirst = [&tally](const QString &path) {
        if (tally.path.isEmpty())
            tally.path = path;
    };

    if (entry.kind == QLatin1String("folder")) {
        const QString target = rmimport::uniquePath(folder, rmimport::cleanItemName(entry.name));
        // The children of a folder that can't be made are not tried; the whole branch counts as
        // one skip.
        if (target.isEmpty() || !QDir().mkpath(target)) {
            ++tally.skipped;
            return;
        }
        noteFirst(target);
        const QList<RmEntry> entries = index_.values();
        for (const RmEntry &child : entries) {
            if (child.parent == entry.id)
                importEntry(child, target, tally);
        }
    } else if (entry.kind == QLatin1String("notebook")) {
        const QString made = convertNotebook(entry);
        if (made.isEmpty()) {
            ++tally.skipped;
            return;
        }
        ++tally.notebooks;
        if (tally.notebookDir.isEmpty())
            tally.notebookDir = made;
    } else {
        const QString source = storePath(entry.id, QLatin1Char('.') + entry.kind);
        // The suffix goes on before the search for a free name, so the number lands in front of
        // it: "Report (2).pdf".
        const QString target = rmimport::uniquePath(
            folder, rmimport::withSuffix(rmimport::cleanItemName(entry.name), entry.kind));
        // QFile::copy never replaces an existing file.
        if (target.isEmpty() || !QFile::copy(source, target)) {
            ++tally.skipped;
            return;
        }
        ++tally.imported;
        noteFirst(target);
    }
}
