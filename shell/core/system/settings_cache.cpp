/*
 * Keeps one QSettings object open and reuses it while the path stays the same. Reads and writes
 * both go through settingsFor, which checks the kind of file before opening or syncing it and
 * compares modification times to decide on a re-read. The class takes no lock around this state.
 */
#include "shell/core/system/settings_cache.h"

#include <QFileInfo>

#include "shell/core/files/small_file.h"

namespace {

QDateTime modifiedTime(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.lastModified() : QDateTime();
}

}  // namespace

SettingsCache &SettingsCache::shared()
{
    static SettingsCache cache;
    return cache;
}

QSettings *SettingsCache::settingsFor(const QString &path)
{
    // An absent path passes, so a first write can create the file.
    if (QFileInfo::exists(path) && !smallfile::isSmallRegularFile(path))
        return nullptr;
    const QDateTime now = modifiedTime(path);
    if (settings_ && path_ == path) {
        if (now != modified_) {
            settings_->sync();
            // Read again instead of reusing now, since sync may itself have written the file.
            modified_ = modifiedTime(path);
        }
        return settings_.get();
    }
    // Replaces the object of the former path, so a pointer handed out for that path ends here.
    settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
    path_ = path;
    modified_ = now;
    return settings_.get();
}

QVariant SettingsCache::value(const QString &path, const QString &key, const QVariant &fallback)
{
    QSettings *settings = settingsFor(path);
    return settings ? settings->value(key, fallback) : fallback;
}

void SettingsCache::setValue(const QString &path, const QString &key, const QVariant &value)
{
    QSettings *settings = settingsFor(path);
    if (!settings || (settings->value(key) == value && QFileInfo::exists(path)))
        return;
    settings->setValue(key, value);
    settings->sync();
    // Our own write must not count as a change by someone else.
    settingsFor(path);
}
