// Error reports: vesk-report writes one into the person's documents, and a
// copy waits in the mail store's outbox.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "shell/core/system/system.h"

// Blocks the caller while the tool runs. Success is judged by the report file alone, not by the
// exit code: no file gives an empty map, and mailPath is present only when the outbox copy worked.
QVariantMap System::errorReport()
{
    const QString stamp = platform_.now().toString(QStringLiteral("yyyy-MM-dd HHmm"));
    const QString reports = dataDir() + QStringLiteral("/Documents/Reports");
    QDir().mkpath(reports);
    const QString reportPath = reports + QStringLiteral("/Error report ") + stamp + QStringLiteral(".txt");

    QProcess report;
    report.start(rootDir() + QStringLiteral("/bin/vesk-report"), {reportPath});
    // The wait also returns false when the program never started, and then there is nothing to
    // kill.
    if (!report.waitForFinished(30000) && report.state() != QProcess::NotRunning) {
        report.kill();
        report.waitForFinished();
    }

    QVariantMap result;
    if (!QFileInfo::exists(reportPath))
        return result;
    const QString name = QFileInfo(reportPath).fileName();
    result.insert(QStringLiteral("path"), reportPath);
    result.insert(QStringLiteral("name"), name);
    const QString outbox = dataDir() + QStringLiteral("/mail/outbox");
    QDir().mkpath(outbox);
    const QString copy = outbox + QLatin1Char('/') + name;
    // QFile::copy refuses to overwrite, and two reports within one minute share a name.
    QFile::remove(copy);
    if (QFile::copy(reportPath, copy))
        result.insert(QStringLiteral("mailPath"), copy);
    return result;
}
