// Files and folders of the person's Documents; not built yet, so every
// operation reports failure.
#include "shell/core/system.h"

// The braces build a null QString, for which isEmpty() holds too. The arguments are ignored and
// nothing on disk is touched.
QString System::copyInto(const QString &, const QString &) { return {}; }
QVariantList System::listDir(const QString &) { return {}; }
QString System::parentDir(const QString &) { return {}; }
QStringList System::imageFormats() { return {}; }
QString System::addFont(const QString &) { return {}; }
bool System::ensureDir(const QString &) { return false; }
// False even for a path that is on disk, so the answer can't show that a name is free.
bool System::exists(const QString &) { return false; }
QString System::readText(const QString &) { return {}; }
bool System::writeText(const QString &, const QString &) { return false; }
bool System::remove(const QString &) { return false; }
bool System::copyFile(const QString &, const QString &) { return false; }
bool System::removeTree(const QString &) { return false; }
// Zero is also the count of an empty folder, so the value alone doesn't tell the two apart.
int System::countEntries(const QString &) { return 0; }
QString System::rename(const QString &, const QString &) { return {}; }
QString System::moveTo(const QString &, const QString &) { return {}; }
QString System::newFilePath(const QString &, const QString &, const QString &) { return {}; }
