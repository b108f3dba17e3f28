/*
 * Registers font files with Qt, picks the default font and sets up the symbol fallbacks.
 * installApplicationFonts belongs first: installSymbolFonts reads the default family and the
 * families known at that moment, so a family added later gets no fallback from it.
 */
#include "shell/core/startup/shell_fonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace shellfonts {

void installApplicationFonts(const QString &folder)
{
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                                                     QDir::Files, QDir::Unsorted);
    for (const QString &file : files)
        QFontDatabase::addApplicationFont(folder + QLatin1Char('/') + file);

    const QString family = QStringLiteral("DejaVu Sans");
    // Without this family the current default font stays.
    if (QFontDatabase::families().contains(family, Qt::CaseSensitive)) {
        QFont font(family);
        font.setHintingPreference(QFont::PreferFullHinting);
        font.setStyleStrategy(QFont::PreferAntialias);
        QGuiApplication::setFont(font);
    }
}

void installSymbolFonts(const QString &folder)
{
    QStringList symbolFamilies;
    for (const char *name : {"symbols.ttf", "symbols-Bold.ttf"}) {
        const int id = QFontDatabase::addApplicationFont(folder + QLatin1String(name));
        // A file that cannot be loaded gives -1 and is skipped.
        if (id >= 0)
            symbolFamilies << QFontDatabase::applicationFontFamilies(id);
    }
    // Both files may carry the same family name.
    symbolFamilies.removeDuplicates();
    if (symbolFamilies.isEmpty())
        return;

    // Named separately, since the default family may be missing from the list below.
    QFont::insertSubstitutions(QGuiApplication::font().family(), symbolFamilies);
    const QStringList families = QFontDatabase::families();
    for (const QString &family : families) {
        if (!symbolFamilies.contains(family, Qt::CaseSensitive))
            QFont::insertSubstitutions(family, symbolFamilies);
    }
}

}  // namespace shellfonts
