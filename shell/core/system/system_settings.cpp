// The person's settings, kept in settings.ini of the data directory.
#include "shell/core/system/settings_cache.h"
#include "shell/core/system/system.h"

namespace {

QString settingsPath()
{
    return System::dataDir() + QStringLiteral("/settings.ini");
}

}  // namespace

QVariant System::setting(const QString &key, const QVariant &fallback)
{
    return SettingsCache::shared().value(settingsPath(), key, fallback);
}

void System::setSetting(const QString &key, const QVariant &value)
{
    SettingsCache::shared().setValue(settingsPath(), key, value);
}
