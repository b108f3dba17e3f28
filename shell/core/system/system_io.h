#pragma once
// Small file routines shared by every part of the System object. The request
// and counter files they serve are tiny and rewritten whole, so no temporary
// sibling is used here.
#include <QByteArray>
#include <QString>

namespace systemio {

// The whole file decoded as UTF-8, white space trimmed at both ends; empty
// text when the file cannot be opened.
QString readTrimmed(const QString &path);

// Truncates (or creates) the file and writes bytes; true only when the file
// opened and every byte was written.
bool writeBytes(const QString &path, const QByteArray &bytes);

}  // namespace systemio
