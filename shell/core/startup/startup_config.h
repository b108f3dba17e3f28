#pragma once
// Start-up decisions of the shell taken from the environment and the
// installation root, kept free of the window so they can be checked alone.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace startup {

// Panel size from SWTFB_WIDTH / SWTFB_HEIGHT: a value is used only when it is
// an integer greater than 0, else 954 x 1696.
QSize panelSize();
int panelDimension(const QByteArray &raw, int fallback);

// Delay of the snapshot from VESK_SNAPSHOT_MS (decimal milliseconds), used only
// when greater than 0, else 1500.
int snapshotDelayMs(const QByteArray &raw);

// Client mode only when VESK_CLIENT is exactly "1".
bool clientMode();

// "tablet": VESK_TABLET when set, else "move" below 1200 pixels wide, else "pro".
QString tabletName(int panelWidth);

struct PackageProfile {
    bool fullPackage = true;
    QString packageName;
};
// fullPackage and packageName from VESK_PACKAGE and the files of the root.
PackageProfile packageProfile(const QString &root, const QString &package);

// VESK_PAGE_ARGS as a map; empty when unset, invalid or not an object.
QVariantMap startArgs(const QByteArray &json);

// Page names to compile ahead, from VESK_WARM_PAGES (already read), with the
// interface folder for "all".
QStringList warmPageNames(const QString &value, const QString &qmlDir);

// Environment text with a default when the variable is unset.
QString envOr(const char *name, const QString &fallback);

}  // namespace startup
