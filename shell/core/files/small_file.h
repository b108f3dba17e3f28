#pragma once
// Reading the shell's own small text files (settings, pen and touch mapping)
// safely whatever sits at their paths: a FIFO would block the reader for
// ever, a device or a huge file would be read without end, and the
// interface waits meanwhile. Such files count as unreadable.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace smallfile {

// Far beyond any real settings or mapping file, which hold a few lines.
inline constexpr qint64 sizeLimit = 4 * 1024 * 1024;

// Whether path names (through links) a regular file of at most sizeLimit
// bytes.
bool isSmallRegularFile(const QString &path);

// The whole file when it is a regular file of at most sizeLimit bytes;
// nothing when it is missing, unreadable or anything else. The checks are
// made on the descriptor that is read, opened without waiting for a writer.
std::optional<QByteArray> read(const QString &path);

}  // namespace smallfile
