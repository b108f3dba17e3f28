/*
 * Derives start values from the panel width, the installation folder and raw variable texts. The
 * functions share no state and can be called in any order; missing files and malformed JSON lead
 * to defaults or empty results instead of errors.
 */
#include "shell/core/startup/startup_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace startup {

namespace {

// The first character of the text as a code point, so letters outside the
// basic plane (stored as surrogate pairs) keep their category.
char32_t firstCodePoint(const QString &text)
{
    // The text must not be empty, as its first character is read unconditionally.
    if (text.size() >= 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(0), text.at(1));
    return text.at(0).unicode();
}

}  // namespace

QString tabletName(int panelWidth, const std::optional<QString> &override)
{
    // An override wins even when empty. Otherwise 1199 gives "move" and 1200 "pro".
    return override.value_or(panelWidth < 1200 ? QStringLiteral("move") : QStringLiteral("pro"));
}

PackageProfile packageProfile(const QString &root, const QString &package)
{
    PackageProfile profile;
    // A named package, a packages folder or a PROFILE file each rules out the full package.
    if (!package.isEmpty())
        profile.fullPackage = false;
    else if (QFileInfo::exists(root + QStringLiteral("/packages")))
        profile.fullPackage = false;
    else
        profile.fullPackage = !QFileInfo::exists(root + QStringLiteral("/PROFILE"));
    if (profile.fullPackage)
        return profile;

    QString nameFile = root + QStringLiteral("/PROFILE-name");
    // A package with a slash in its name, or without a name file, falls back to PROFILE-name.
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
    // Empty input, invalid JSON and a top-level array all give an empty map.
    return document.isObject() ? document.object().toVariantMap() : QVariantMap();
}

QStringList warmPageNames(const QString &value, const QString &qmlDir)
{
    const QString trimmed = value.trimmed();
    // Listed names are not checked against the folder.
    if (trimmed != QStringLiteral("all"))
        return trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    QStringList names;
    const QStringList files = QDir(qmlDir).entryList({QStringLiteral("*.qml")}, QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
    for (const QString &file : files) {
        if (file == QStringLiteral("Main.qml") || !QChar::isUpper(firstCodePoint(file)))
            continue;
        // Drops ".qml", so "Home.qml" becomes "Home".
        names << file.left(file.size() - 4);
    }
    return names;
}

}  // namespace startup
