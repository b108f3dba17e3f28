#pragma once
// One open settings object for the shell's INI file, kept for the whole run.
// Another writer (the region service) changes the same file through its own
// object, so the cache re-reads the file whenever its modification time is not
// the one it last saw.
#include <QDateTime>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

class SettingsCache {
public:
    // The one cache of the process, which the System object uses.
    static SettingsCache &shared();

    // The settings object for path, re-synced when the file changed behind
    // it. Null while something other than a small regular file sits at path
    // (a FIFO would block the read, a huge file stall the interface): such
    // a file counts as unreadable and is left as it is.
    QSettings *settingsFor(const QString &path);

    QVariant value(const QString &path, const QString &key, const QVariant &fallback);
    // Writes only when the value differs or the file does not exist yet.
    void setValue(const QString &path, const QString &key, const QVariant &value);

private:
    std::unique_ptr<QSettings> settings_;
    QString path_;
    QDateTime modified_;  // invalid while the file did not exist
};
