/*
 * Turns environment variables, arguments and the files of the installation root into start-up
 * choices. The functions share no state and need no order of calls; each reads its sources anew.
 * Absent or unusable input leads to a default or an empty result, not to an error.
 */
#include "shell/core/startup_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace startup {

int panelDimension(const QByteArray &raw, int fallback)
{
    bool ok = false;
    const int value = raw.toInt(&ok);
    // "0", "-5", "12px" and an unset variable all give the fallback; "1404" gives 1404.
    return ok && value > 0 ? value : fallback;
}

QSize panelSize()
{
    return {panelDimension(qgetenv("SWTFB_WIDTH"), 954), panelDimension(qgetenv("SWTFB_HEIGHT"), 1696)};
}

bool clientMode()
{
    // Only the exact text "1" counts; "true" leaves client mode off.
    return qEnvironmentVariableIsSet("VESK_CLIENT") && qgetenv("VESK_CLIENT") == "1";
}

QString envOr(const char *name, const QString &fallback)
{
    // A variable set to an empty text still wins; only an unset one gives the fallback.
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : fallback;
}

QString tabletName(int panelWidth)
{
    return envOr("VESK_TABLET", panelWidth < 1200 ? QStringLiteral("move") : QStringLiteral("pro"));
}

PackageProfile packageProfile(const QString &root, const QString &package)
{
    PackageProfile profile;
    // PROFILE is asked only when no package is named and there is no packages folder; either of
    // those alone rules out the full package.
    if (!package.isEmpty())
        profile.fullPackage = false;
    else if (QFileInfo::exists(root + QStringLiteral("/packages")))
        profile.fullPackage = false;
    else
        profile.fullPackage = !QFileInfo::exists(root + QStringLiteral("/PROFILE"));
    if (profile.fullPackage)
        return profile;

    QString nameFile = root + QStringLiteral("/PROFILE-name");
    // The package becomes part of a path, so one holding a slash is not looked up and PROFILE-name
    // stays the source.
    if (!package.isEmpty() && !package.contains(QLatin1Char('/'))) {
        const QString packageNameFile = root + QStringLiteral("/packages/") + package + QStringLiteral("/name");
        if (QFileInfo::exists(packageNameFile))
            nameFile = packageNameFile;
    }
    QFile file(nameFile);
    // Without a readable name file the name stays empty, while fullPackage is still false.
    if (file.open(QIODevice::ReadOnly))
        profile.packageName = QString::fromUtf8(file.readAll()).trimmed();
    return profile;
}

QVariantMap startArgs(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    return document.isObject() ? document.object().toVariantMap() : QVariantMap();
}

QStringList warmPageNames(const QString &value, const QString &qmlDir)
{
    const QString trimmed = value.trimmed();
    if (trimmed != QStringLiteral("all"))
        return trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    QStringList names;
    // The case-sensitive filter keeps a file such as "Upper.QML" out.
    const QStringList files = QDir(qmlDir).entryList({QStringLiteral("*.qml")}, QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
    for (const QString &file : files) {
        if (file == QStringLiteral("Main.qml") || !file.at(0).isUpper())
            continue;
        // Cuts the four characters of ".qml": "Home.qml" has eight, so "Home" is left.
        names << file.left(file.size() - 4);
    }
    return names;
}

}  // namespace startup
