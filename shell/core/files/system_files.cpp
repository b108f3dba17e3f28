// The System object's files and folders: thin entries for the QML pages over
// the file operations, confined to the Documents folder of the data directory.
#include <QFontDatabase>
#include <QHash>

#include "shell/core/files/documents_folder.h"
#include "shell/core/files/file_operations.h"
#include "shell/core/files/image_formats.h"
#include "shell/core/system/system.h"

// The path is built from dataDir() on each call, so nothing here has to be kept in step with it.
QString System::documentsDir() const
{
    return dataDir() + QStringLiteral("/Documents");
}

QVariantList System::listDir(const QString &path) { return files::listDir(path); }
QString System::parentDir(const QString &path) { return files::parentDir(path); }
bool System::exists(const QString &path) { return files::exists(path); }
bool System::ensureDir(const QString &path) { return files::ensureDir(path); }
int System::countEntries(const QString &path) { return files::countEntries(path); }
QString System::readText(const QString &path) { return files::readText(path); }
bool System::writeText(const QString &path, const QString &text) { return files::writeText(path, text); }
bool System::copyFile(const QString &from, const QString &to) { return files::copyFile(from, to); }
QString System::copyInto(const QString &file, const QString &folder) { return files::copyInto(file, folder); }
QStringList System::imageFormats() { return files::imageFormats(); }

// The current time comes from the platform object and is passed in, so the file operation does not
// ask for it here.
QString System::newFilePath(const QString &folder, const QString &prefix, const QString &ext)
{
    return files::newFilePath(folder, prefix, ext, platform_.now());
}

// The documents folder goes along as a third argument here and in rename.
QString System::moveTo(const QString &path, const QString &folder)
{
    return files::moveTo(path, folder, documentsDir());
}

QString System::rename(const QString &path, const QString &newName)
{
    return files::rename(path, newName, documentsDir());
}

// This call passes the whole data directory, while removeTree passes only Documents.
bool System::remove(const QString &path)
{
    return files::remove(path, dataDir());
}

bool System::removeTree(const QString &path)
{
    return files::removeTree(path, documentsDir());
}

// Registers a font file and returns its first family name, or an empty string when that fails.
QString System::addFont(const QString &path)
{
    // Failures are kept too, so a broken font file is not read again.
    static QHash<QString, QString> families;
    const auto cached = families.constFind(path);
    if (cached != families.constEnd())
        return *cached;
    QString family;
    const int id = QFontDatabase::addApplicationFont(path);
    // Qt returns -1 for a font it cannot load; the family then stays empty and is stored below
    // like a real one.
    if (id >= 0) {
        const QStringList found = QFontDatabase::applicationFontFamilies(id);
        if (!found.isEmpty())
            family = found.first();
    }
    families.insert(path, family);
    return family;
}
