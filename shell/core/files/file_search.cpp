/*
 * A query becomes lower-case words, and one walk over the documents folder tests files against
 * them, first by name and then, for text files and PDFs, by content. Name hits and content hits go
 * into separate lists, so that names can lead the result although the walk meets both kinds mixed.
 * A content matcher adds its snippet to the map the walk has already begun for that file. The
 * words must arrive in lower case, because only the searched text is lowered here.
 */
#include "shell/core/files/file_search.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>

#include "shell/core/files/image_formats.h"
#include "shell/core/files/page_text_cache.h"

namespace filesearch {

namespace {

constexpr qsizetype snippetLead = 50;
constexpr qsizetype snippetLength = 150;

// Words match as substrings, so "port" is found in "report". An empty list would match everything,
// which is why findFiles turns it away first.
bool holdsAll(const QString &text, const QStringList &words)
{
    return std::all_of(words.begin(), words.end(), [&text](const QString &word) { return text.contains(word); });
}

QString nameWithoutSuffix(const QString &fileName)
{
    // Only the last dot counts: "a.tar.gz" gives "a.tar".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

// Adds "snippet" when the text file's content holds every word.
bool matchText(const QString &path, const QStringList &words, QVariantMap &entry)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    const QString lower = text.toLower();
    if (!holdsAll(lower, words))
        return false;
    // The position comes from the lowered text but the cut is made in the original, so the snippet
    // keeps its capitals.
    entry.insert(QStringLiteral("snippet"), makeSnippet(text, lower.indexOf(words.first())));
    return true;
}

// Adds "snippet" and "page" for the first page holding the first word, when
// one does; the PDF is a hit whenever its pages together hold every word.
bool matchPdf(const QString &path, const QStringList &words, const QString &cacheDir, QVariantMap &entry)
{
    const QStringList pages = cachedPageTexts(path, cacheDir);
    if (!holdsAll(pages.join(QLatin1Char('\n')).toLower(), words))
        return false;
    for (qsizetype page = 0; page < pages.size(); ++page) {
        // Pages are searched singly here, though the test above joined them, so the other words
        // may lie on other pages. The stored page number counts from 0.
        const qsizetype position = pages[page].toLower().indexOf(words.first());
        if (position >= 0) {
            entry.insert(QStringLiteral("snippet"), makeSnippet(pages[page], position));
            entry.insert(QStringLiteral("page"), int(page));
            break;
        }
    }
    return true;
}

}  // namespace

QStringList searchWords(const QString &query)
{
    return query.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString kindOf(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (suffix == QStringLiteral("pdf"))
        return QStringLiteral("pdf");
    if (suffix == QStringLiteral("epub"))
        return QStringLiteral("book");
    if (files::isImageSuffix(suffix))
        return QStringLiteral("image");
    if (suffix == QStringLiteral("txt") || suffix == QStringLiteral("md") || suffix == QStringLiteral("csv"))
        return QStringLiteral("text");
    return QStringLiteral("file");
}

QVariantList findFiles(const QStringList &words, const QString &documentsDir, const QString &cacheDir)
{
    QVariantList nameHits;
    QVariantList contentHits;
    if (words.isEmpty())
        return {};
    // Without a trailing slash on the root, the part cut off below begins with a slash, and "/."
    // also catches a hidden folder directly under the root.
    const QString root = QDir::cleanPath(documentsDir);
    QDirIterator walk(root, QDir::Files, QDirIterator::Subdirectories);
    // Both lists share the limit, and the walk ends as soon as they reach it together.
    while (nameHits.size() + contentHits.size() < resultLimit && walk.hasNext()) {
        const QString path = walk.next();
        const QFileInfo info = walk.fileInfo();
        // Only the part inside Documents counts: the installation itself may
        // well sit below a hidden folder.
        const QString inside = path.mid(root.size());
        if (info.fileName().startsWith(QLatin1Char('.')) || inside.contains(QStringLiteral("/.")))
            continue;
        const QString kind = kindOf(info.fileName());
        QVariantMap entry{
            {QStringLiteral("path"), path},
            {QStringLiteral("name"), info.fileName()},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("folder"), info.absolutePath()},
        };
        if (holdsAll(nameWithoutSuffix(info.fileName()).toLower(), words)) {
            nameHits.append(entry);
            continue;
        }
        // The cheap tests come first, so a file is opened only when its kind fits and, for text,
        // its size is below the limit.
        const bool contentHit =
            (kind == QStringLiteral("text") && info.size() < textSizeLimit && matchText(path, words, entry)) ||
            (kind == QStringLiteral("pdf") && matchPdf(path, words, cacheDir, entry));
        if (contentHit)
            contentHits.append(entry);
    }
    return nameHits + contentHits;
}

QString makeSnippet(const QString &text, qsizetype position)
{
    // The position was found in the lower-cased text, whose length may differ.
    position = std::clamp<qsizetype>(position, 0, text.size());
    qsizetype start = 0;
    if (position > snippetLead) {
        start = position - snippetLead;
        // Position 120 gives start 70; a space at 73 moves it to 74. Without a space before the
        // position the cut stays inside the word.
        const qsizetype space = text.indexOf(QLatin1Char(' '), start);
        if (space >= 0 && space < position)
            start = space + 1;
    }
    QString snippet = text.mid(start, std::min(snippetLength, text.size() - start)).simplified();
    if (start != 0)
        snippet.prepend(QChar(0x2026));
    // This compares lengths in the uncollapsed text, since simplified() may have shortened the
    // snippet.
    if (start + snippetLength < text.size())
        snippet.append(QChar(0x2026));
    return snippet;
}

}  // namespace filesearch
