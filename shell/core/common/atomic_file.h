#pragma once
// Replacing a file so that a reader, a crash or a full disk leaves either the
// old content or the new one, never a part of it.
#include <QByteArray>
#include <QString>

namespace files {

// The sibling every such write goes through: path + ".tmp".
QString temporarySibling(const QString &path);

// Writes bytes to the ".tmp" sibling and renames it over path in one step.
// On failure no ".tmp" file is left and the old file is untouched.
bool writeFileAtomically(const QString &path, const QByteArray &bytes);

// Renames temporary over target in one step, replacing a file already there;
// removes temporary when that fails.
bool replaceWith(const QString &temporary, const QString &target);

}  // namespace files
