#pragma once
// One question with its answer as a small PDF page for reading on the
// tablet (100 x 178 mm), laid out as rich text and printed by Qt.
#include <QSize>
#include <QSizeF>
#include <QString>

namespace answer_pdf {

// The file name stem for a title: no characters that file systems or
// pages refuse, at most 60 characters and an ellipsis, "AI answer" when
// nothing is left.
QString fileStem(const QString &title);

// dest/stem.pdf, else the first free dest/stem (N).pdf for N up to 999;
// empty when all are taken, since an existing file is never replaced.
QString freePath(const QString &dest, const QString &stem);

// The footer naming the service that base selects (empty: the default one).
QString footer(const QString &base);

// The picture's size attribute on a text area of area points: at most the
// area's width (900 pixels and more span it), at most 45 % of its height.
QString pictureSize(const QSize &picture, const QSizeF &area);

// The page's rich text; pictureSize empty leaves the picture out.
QString html(const QString &question, const QString &answer, const QString &pictureSize, const QString &footer);

// Writes the page into dest and returns its path, or "" when nothing was written.
QString write(const QString &question, const QString &answer, const QString &imagePath, const QString &dest,
              const QString &base);

}  // namespace answer_pdf
