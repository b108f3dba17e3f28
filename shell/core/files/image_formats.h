#pragma once
// The picture formats the shell offers to show, by file suffix.
#include <QString>
#include <QStringList>

namespace files {

// Lower-case suffixes of the formats Qt's image reader can read, without the
// icon, bitmap-mask and other formats nobody browses for, plus the aliases
// "jpg" and "tif". Built once per process; safe to call from any thread.
const QStringList &imageFormats();

// Whether a lower-case suffix is one of imageFormats().
bool isImageSuffix(const QString &suffix);

}  // namespace files
