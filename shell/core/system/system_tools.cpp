// The tool runner and the e-book preparer: companion programs started as
// children of the System object, whose last output line becomes the result.
#include <QProcess>
#include <QRegularExpression>

#include "shell/core/system/system.h"
#include "shell/core/system/tool_output.h"

namespace {

const QRegularExpression &toolNamePattern()
{
    // Anchored at the very end: a plain "$" would also accept a name ending in a line feed.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z]+")));
    return pattern;
}

}  // namespace

void System::runTool(const QString &tool, const QStringList &args, const QString &tag)
{
    if (!toolNamePattern().match(tool).hasMatch()) {
        emit toolFinished(tag, -1, QVariantMap{{QStringLiteral("error"), QStringLiteral("unknown tool")}});
        return;
    }
    auto *process = new QProcess(this);
    connect(process, &QProcess::finished, this, [this, process, tag](int exitCode, QProcess::ExitStatus status) {
        const bool crashed = status == QProcess::CrashExit;
        const QVariant result =
            tooloutput::toolResult(process->readAllStandardOutput(), crashed, tr("The tool stopped unexpectedly."));
        process->deleteLater();
        emit toolFinished(tag, crashed ? -1 : exitCode, result);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, tag](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;  // the end of the process reports the rest
        process->deleteLater();
        emit toolFinished(tag, -1,
                          QVariantMap{{QStringLiteral("error"), tr("This tool isn't installed. Install the full package.")}});
    });
    process->start(rootDir() + QStringLiteral("/bin/vesk-") + tool, args, QIODevice::ReadWrite);
}

void System::openBook(const QString &path)
{
    auto *process = new QProcess(this);
    connect(process, &QProcess::finished, this, [this, process, path] {
        const QVariantMap book = tooloutput::bookResult(process->readAllStandardOutput(), tr("The book couldn't be opened."));
        process->deleteLater();
        emit bookOpened(path, book);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, path](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        emit bookOpened(path, QVariantMap{{QStringLiteral("error"), tr("The e-book reader isn't installed.")}});
    });
    process->start(platform_.epubProgram, {path, dataDir() + QStringLiteral("/.books")});
}
