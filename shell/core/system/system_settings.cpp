// The person's settings, kept in settings.ini of the data directory.
#include "shell/core/system/settings_cache.h"
#include "shell/core/system/system.h"

QVariant System::setting(const QString &key, const QVariant &fallback)
{
    return SettingsCache::shared().value(dataDir() + QStringLiteral("/settings.ini"), key, fallback);
}

void System::setSetting(const QString &key, const QVariant &value)
{
    SettingsCache::shared().setValue(dataDir() + QStringLiteral("/settings.ini"), key, value);
}
