#pragma once
// Finding the person's files by words in their names, in small text files
// and in the page text of PDFs. Pure work on given folders, run by the
// System object on a worker thread of its own.
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace filesearch {

// Results of one search, at most.
inline constexpr int resultLimit = 150;
// Text files from this size on are found by name only.
inline constexpr qint64 textSizeLimit = 2 * 1024 * 1024;

// The query lower-cased and split at spaces, empty parts dropped.
QStringList searchWords(const QString &query);

// "pdf", "book", "image", "text" or "file", from the file name's suffix.
QString kindOf(const QString &fileName);

// Walks the documents folder (hidden files and folders left out, links to
// folders not followed) and returns the result maps (path, name, kind,
// folder; snippet and page for content hits): every file whose name
// without its suffix holds all words, then every text file or PDF whose
// content holds them, each group in walk order, at most resultLimit in all.
// PDF page texts are cached in cacheDir. No words find nothing.
QVariantList findFiles(const QStringList &words, const QString &documentsDir, const QString &cacheDir);

// About 150 characters of text around position, cut at a space before it
// where there is one, with "…" where text was left out.
QString makeSnippet(const QString &text, qsizetype position);

}  // namespace filesearch
