/*
 * Makes a file name stem out of a title, then looks for a path under that stem that nothing
 * occupies. Neither function creates a file.
 */
#include "shell/notebooks/export_names.h"

#include <QFileInfo>

namespace notebook {

namespace {

constexpr int kBaseNameLength = 80;
constexpr int kMostNumbers = 1000000;

}  // namespace

QString exportBaseName(const QString &title)
{
    QString base = title.trimmed();
    for (QChar &c : base)
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('-');
    // Trimming came first, so a title of spaces is empty here, while "///" becomes "---" and is
    // kept.
    if (base.isEmpty())
        return QStringLiteral("Drawing");
    return base.left(kBaseNameLength);
}

QString uniqueExportPath(const QString &folder, const QString &base, const QString &ext)
{
    const QString first = QStringLiteral("%1/%2.%3").arg(folder, base, ext);
    if (!QFileInfo::exists(first))
        return first;
    // The plain name counts as the first, so numbering starts at 2.
    for (int n = 2; n <= kMostNumbers; ++n) {
        const QString candidate = QStringLiteral("%1/%2 (%3).%4").arg(folder, base).arg(n).arg(ext);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

}  // namespace notebook
