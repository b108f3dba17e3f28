// The apps described by app.json files in the installation's and the data
// directory's apps folders.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

#include "shell/core/system/system.h"

namespace {

QStringList textList(const QJsonValue &value)
{
    // A missing value or one that is not an array gives an empty list. An element that is not text
    // becomes an empty entry, so the others keep their positions: ["a", 5, "b"] gives "a", "",
    // "b".
    QStringList texts;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array)
        texts.append(element.toString());
    return texts;
}

// The entry for one app folder, or an empty map when the folder describes no
// runnable app.
QVariantMap appEntry(const QString &appsFolder, const QString &id)
{
    const QString dir = appsFolder + QLatin1Char('/') + id;
    QFile file(dir + QStringLiteral("/app.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Broken JSON or a top-level array ends as an empty object, which the test for name and exec
    // then turns away.
    const QJsonObject description = QJsonDocument::fromJson(file.readAll()).object();
    const QString name = description.value(QStringLiteral("name")).toString();
    const QString exec = description.value(QStringLiteral("exec")).toString();
    if (name.isEmpty() || exec.isEmpty())
        return {};

    // These keys are present even when app.json lacks them, as empty text, an empty list or false.
    // A flag must be a JSON boolean; 1 or "true" counts as false. A relative exec is taken from
    // the app's folder, so "bin/run" becomes dir + "/bin/run", while an absolute one stays as
    // written.
    QVariantMap entry{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description.value(QStringLiteral("description")).toString()},
        {QStringLiteral("dir"), dir},
        {QStringLiteral("exec"), exec.startsWith(QLatin1Char('/')) ? exec : dir + QLatin1Char('/') + exec},
        {QStringLiteral("qtfb"), description.value(QStringLiteral("qtfb")).toBool()},
        {QStringLiteral("keypad"), description.value(QStringLiteral("keypad")).toBool()},
        {QStringLiteral("pen"), description.value(QStringLiteral("pen")).toBool()},
        {QStringLiteral("icon"), description.value(QStringLiteral("icon")).toString()},
        {QStringLiteral("tab"), description.value(QStringLiteral("tab")).toString()},
        {QStringLiteral("args"), textList(description.value(QStringLiteral("args")))},
    };
    const QString homeIcon = description.value(QStringLiteral("homeIcon")).toString();
    // Unlike the keys above, this one is left out when empty. It becomes a file URL inside the
    // app's folder, whereas icon is passed on as written.
    if (!homeIcon.isEmpty())
        entry.insert(QStringLiteral("homeIcon"), QUrl::fromLocalFile(dir + QLatin1Char('/') + homeIcon).toString());
    return entry;
}

}  // namespace

QVariantList System::apps()
{
    QVariantList entries;
    // The installation's apps come before those of the data directory. The two are not merged, so
    // an id found in both gives two entries, told apart by dir.
    for (const QString &appsFolder : {rootDir() + QStringLiteral("/apps"), dataDir() + QStringLiteral("/apps")}) {
        // Only "." and ".." are left out: a folder whose name starts with a dot is an app too.
        QStringList ids =
            QDir(appsFolder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
        // Sorted within each folder, so the order does not depend on the file system. The
        // comparison goes by character code, which puts "Zoo" before "atlas".
        std::sort(ids.begin(), ids.end());
        for (const QString &id : std::as_const(ids)) {
            const QVariantMap entry = appEntry(appsFolder, id);
            if (!entry.isEmpty())
                entries.append(entry);
        }
    }
    return entries;
}
