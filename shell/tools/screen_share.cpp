/*
 * Starts the sharing server as a child process and turns the lines it prints into properties.
 * start() resets the state and launches the process, readEvents() applies its output, and
 * processFinished() or startFailed() ends the run. process_ says which process counts: each
 * handler gets the process that signalled and ignores its news if it is no longer the current one.
 */
#include "shell/tools/screen_share.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include "shell/tools/share_event.h"

namespace {

// Bounds how long the destructor can block the thread.
constexpr int shutdownWaitMs = 500;

// Only an unset variable gives the fallback. One that is set but empty is passed on as an empty
// argument.
QString envOr(const char *name, const QString &fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : fallback;
}

}  // namespace

ScreenShare::ScreenShare(const QString &program, QObject *parent) : QObject(parent), program_(program) {}

ScreenShare::~ScreenShare()
{
    if (!process_)
        return;
    // Waiting can emit finished, which would otherwise reach processFinished() and announce a
    // change from an object that is being destroyed.
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(shutdownWaitMs);
}

QString ScreenShare::drawPin(QRandomGenerator *source)
{
    QString pin;
    // The upper bound is exclusive, so 9999 is the highest draw. Drawing again keeps the remaining
    // numbers equally likely.
    do
        pin = QString::number(source->bounded(1000, 10000));
    while (pin.contains(QStringLiteral("666")));
    return pin;
}

QStringList ScreenShare::arguments(const QString &program, const QString &pin)
{
    QStringList args = {
        QStringLiteral("-port"), envOr("VESK_SHARE_PORT", QStringLiteral("8090")),
        QStringLiteral("-pin"),  pin,
        QStringLiteral("-w"),    envOr("SWTFB_WIDTH", QStringLiteral("954")),
        QStringLiteral("-h"),    envOr("SWTFB_HEIGHT", QStringLiteral("1696")),
    };
    // Without the backup tool there is no backup to offer; an empty folder
    // turns the server's backup routes off.
    if (!QFileInfo::exists(QFileInfo(program).dir().filePath(QStringLiteral("vesk-backup"))))
        args << QStringLiteral("-backups") << QString();
    return args;
}

void ScreenShare::start()
{
    if (running())
        return;
    // The PIN guards the screen: it comes from the system's secure source.
    pin_ = drawPin(QRandomGenerator::system());
    error_.clear();
    urls_.clear();
    viewers_ = 0;
    buffer_.clear();

    auto *process = new QProcess(this);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { readEvents(process); });
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus) { processFinished(process, exitCode); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished and handled there. A failed
        // start has no finished signal.
        if (error == QProcess::FailedToStart)
            startFailed(process);
    });
    // Set before start(), because the handlers drop signals from a process that isn't process_,
    // and a failure could be reported from within start().
    process_ = process;
    process->start(program_, arguments(program_, pin_), QIODevice::ReadWrite);
    emit changed();
}

void ScreenShare::stop()
{
    if (!running())
        return;
    // Forgotten first, so its finish is not taken for the server's own end.
    QProcess *process = process_;
    process_ = nullptr;
    // There is no wait here: the later finished signal leads to processFinished(), which deletes
    // the process. The PIN and the last error stay readable.
    process->kill();
    urls_.clear();
    viewers_ = 0;
    emit changed();
}

void ScreenShare::readEvents(QProcess *source)
{
    if (source != process_)
        return;
    buffer_.append(source->readAllStandardOutput());
    bool seen = false;
    qsizetype newline;
    // A read can end in the middle of a line. The rest stays in buffer_ until its newline arrives.
    while ((newline = buffer_.indexOf('\n')) >= 0) {
        const ShareEvent event = parseShareEvent(buffer_.left(newline));
        buffer_.remove(0, newline + 1);
        // An absent key leaves the old value, while a present but empty list clears the addresses.
        if (event.urls)
            urls_ = *event.urls;
        if (event.viewers)
            viewers_ = *event.viewers;
        if (event.error)
            error_ = *event.error;
        // A batch of lines gives one changed() at most, and none if no line held a known key.
        seen = seen || event.any();
    }
    if (seen)
        emit changed();
}

void ScreenShare::processFinished(QProcess *finished, int exitCode)
{
    if (finished != process_) {
        finished->deleteLater();
        return;
    }
    // Takes output not yet read while process_ still matches. An error found there wins over the
    // general sentence below.
    readEvents(finished);
    if (error_.isEmpty() && exitCode != 0) {
        error_ = tr("Screen sharing stopped");
        // Only the last line is shown: "starting\nbind failed \n\n" gives "bind failed". Splitting
        // an empty text still yields one empty entry, so last() is valid.
        const QString last = QString::fromUtf8(finished->readAllStandardError().trimmed()).split(QLatin1Char('\n')).last();
        if (!last.isEmpty())
            error_ += QStringLiteral(": ") + last;
    }
    process_ = nullptr;
    // Deleted later, because this runs inside a signal of that very process.
    finished->deleteLater();
    // The addresses stay as last announced, unlike after stop().
    viewers_ = 0;
    emit changed();
}

void ScreenShare::startFailed(QProcess *failed)
{
    if (failed != process_)
        return;
    error_ = tr("Screen sharing isn't installed (%1).").arg(program_);
    process_ = nullptr;
    failed->deleteLater();
    emit changed();
}
