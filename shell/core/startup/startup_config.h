#pragma once
// Start-up decisions of the shell taken from its configuration and the
// installation root, kept free of the window so they can be checked alone.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace startup {

// "tablet": the override (VESK_TABLET) when there is one, else "move" below
// 1200 pixels wide, else "pro".
QString tabletName(int panelWidth, const std::optional<QString> &override);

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

}  // namespace startup
