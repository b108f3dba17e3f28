#pragma once
// The text of each PDF page, extracted by the PDF engine once per version of
// a PDF and kept in the search cache folder for every later search.
#include <QString>
#include <QStringList>

#include <functional>

namespace filesearch {

// Pages read of one PDF, from the first.
inline constexpr int pageTextLimit = 400;

// The page texts as the PDF engine gives them: one text per page, at most
// pageLimit pages, or an empty list when no page has text.
QStringList pdfPageTexts(const QString &path, int pageLimit);

// Takes the PDF engine's place for pdfPageTexts (an empty function gives the
// engine back). Safe to change while searches run.
using PageTextSource = std::function<QStringList(const QString &path, int pageLimit)>;
void setPageTextSource(PageTextSource source);

// The cache file of one version of a PDF: the first 16 hexadecimal digits
// of the SHA-1 of "path|size|modifiedMs", followed by ".json".
QString pageTextCacheName(const QString &path, qint64 size, qint64 modifiedMs);

// The page texts of the PDF at path: from its cache file in cacheDir when
// there is one, else from the engine, written to a new cache file. Callable
// from several threads; the engine is asked at most once per version.
QStringList cachedPageTexts(const QString &path, const QString &cacheDir);

}  // namespace filesearch
