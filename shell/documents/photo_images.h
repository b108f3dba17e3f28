#pragma once
// The pictures behind the photo cache: reading a photo fitted into a box,
// the gentle saturation boost shown on e-ink, and the cache's file names.
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace photos {

inline constexpr QSize thumbBox{480, 480};
inline constexpr QSize bigBox{2400, 4800};

// The box the panel copy is fitted into: the panel size times 267/229.
QSize panelBox(QSize screen);

// The photo read with its stored orientation applied, flattened onto white
// when it has alpha, as RGB32, shrunk (never enlarged) to fit box. Empty
// when the photo cannot be read.
QImage loadFitted(const QString &path, QSize box);

// Saturation ×1.08 around each pixel's brightness, through a tone table,
// keeping the weighted brightness. Takes and gives RGB32.
QImage enhanceImage(const QImage &image);

// A JPEG small enough to serve as its own large copy.
bool isDirectJpeg(const QString &path);

// The cache name of a photo: 20 hex digits that change with its path, size
// and modification time.
QString cacheName(const QString &path);

// The thumbnail's path for a panel copy's path: only the final ".jpg" changes.
QString thumbPathOf(const QString &enhancedPath);

// The queue after asking for wanted: wanted first, in order and without
// duplicates, then what is left of queue.
QStringList queueAhead(const QStringList &queue, const QStringList &wanted);

}  // namespace photos
