#include "shell/core/startup/startup_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace startup {

namespace {

// Always decimal: a leading 0 or 0x must not turn "010" into 8 or 16.
int positiveDecimal(const QByteArray &raw, int fallback)
{
    bool ok = false;
    const int value = raw.toInt(&ok, 10);
    return ok && value > 0 ? value : fallback;
}

// The first character of the text as a code point, so letters outside the
// basic plane (stored as surrogate pairs) keep their category.
char32_t firstCodePoint(const QString &text)
{
    if (text.size() >= 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(0), text.at(1));
    return text.at(0).unicode();
}

}  // namespace

int panelDimension(const QByteArray &raw, int fallback)
{
    return positiveDecimal(raw, fallback);
}

int snapshotDelayMs(const QByteArray &raw)
{
    return positiveDecimal(raw, 1500);
}

QSize panelSize()
{
    return {panelDimension(qgetenv("SWTFB_WIDTH"), 954), panelDimension(qgetenv("SWTFB_HEIGHT"), 1696)};
}

bool clientMode()
{
    return qEnvironmentVariableIsSet("VESK_CLIENT") && qgetenv("VESK_CLIENT") == "1";
}

QString envOr(const char *name, const QString &fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : fallback;
}

QString tabletName(int panelWidth)
{
    return envOr("VESK_TABLET", panelWidth < 1200 ? QStringLiteral("move") : QStringLiteral("pro"));
}

PackageProfile packageProfile(const QString &root, const QString &package)
{
    PackageProfile profile;
    if (!package.isEmpty())
        profile.fullPackage = false;
    else if (QFileInfo::exists(root + QStringLiteral("/packages")))
        profile.fullPackage = false;
    else
        profile.fullPackage = !QFileInfo::exists(root + QStringLiteral("/PROFILE"));
    if (profile.fullPackage)
        return profile;

    QString nameFile = root + QStringLiteral("/PROFILE-name");
    if (!package.isEmpty() && !package.contains(QLatin1Char('/'))) {
        const QString packageNameFile = root + QStringLiteral("/packages/") + package + QStringLiteral("/name");
        if (QFileInfo::exists(packageNameFile))
            nameFile = packageNameFile;
    }
    QFile file(nameFile);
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
    const QStringList files = QDir(qmlDir).entryList({QStringLiteral("*.qml")}, QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
    for (const QString &file : files) {
        if (file == QStringLiteral("Main.qml") || !QChar::isUpper(firstCodePoint(file)))
            continue;
        names << file.left(file.size() - 4);
    }
    return names;
}

}  // namespace startup
