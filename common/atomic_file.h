#pragma once
// Replacing a file so that a reader, a crash or a full disk leaves either the
// old content or the new one, never a part of it: the content goes into a
// temporary file made afresh, reaches the disk, and is then renamed over the
// target in one step. Both programs (the shell and panelrelay) write every
// such file through here.
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>

namespace files {

// The sibling such a write goes through unless told otherwise: path + ".tmp".
QString temporarySibling(const QString &path);

// Fills the open temporary file; false when the content could not be written.
using ContentWriter = std::function<bool(QIODevice &file)>;

// Whatever lies at the temporary path (a stale file or a planted link) is
// removed first, and the temporary file is created anew without following
// links, so a write never lands outside the temporary path. On failure no
// temporary file is left and the target is untouched.
bool writeAtomically(const QString &target, const QString &temporary, const ContentWriter &write);
bool writeAtomically(const QString &target, const ContentWriter &write);
bool writeFileAtomically(const QString &path, const QByteArray &bytes);

// Renames temporary over target in one step, replacing a file already there;
// removes temporary when that fails.
bool replaceWith(const QString &temporary, const QString &target);

}  // namespace files
