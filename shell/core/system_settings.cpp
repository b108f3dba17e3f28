// The shell's settings file; not built yet: reads give the fallback and
// writes keep nothing.
#include "shell/core/system.h"

QVariant System::setting(const QString &, const QVariant &fallback) { return fallback; }
void System::setSetting(const QString &, const QVariant &) {}
