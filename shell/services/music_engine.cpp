/*
 * Runs the helper as a child process that takes and gives one JSON object per line. Sending a
 * command starts the process when needed; answers arrive later through the process's signals, are
 * collected in lineBuffer_ and leave as events, as do errors and the end of the program. audio_
 * stays set after the process has ended, until the next start replaces it, so its state has to be
 * asked and not only the pointer. Quitting cuts the signal connections first, which keeps that end
 * unreported.
 */
#include "shell/services/music_engine.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <cstdio>
#include <utility>

namespace {

constexpr int kStartTimeoutMs = 3000;
constexpr int kQuitTimeoutMs = 2000;
// A program that prints without newlines must not fill the shell's memory:
// a longer line is dropped.
constexpr qsizetype kMaxLineBytes = 1 << 20;

}  // namespace

MusicEngine::MusicEngine(const QString &program, const QString &root, QObject *parent)
    : QObject(parent), program_(program), root_(root)
{
}

// The program ends with its engine. The process object is a child of this one, so the QObject base
// deletes it afterwards.
MusicEngine::~MusicEngine()
{
    quit();
}

bool MusicEngine::available() const
{
    const QFileInfo file(program_);
    return file.isFile() && file.isExecutable();
}

bool MusicEngine::running() const
{
    return audio_ && audio_->state() == QProcess::Running;
}

void MusicEngine::emitError(const QString &message)
{
    emit event({{QStringLiteral("ev"), QStringLiteral("error")}, {QStringLiteral("msg"), message}});
}

bool MusicEngine::ensureRunning()
{
    if (running())
        return true;
    if (!available()) {
        emitError(tr("Music isn't part of this Vellora package."));
        return false;
    }
    if (audio_) {
        // A listener may call send from an event that this same process object has just raised, so
        // the object can still be in use further up the stack; hence deleteLater and no direct
        // delete.
        audio_->disconnect(this);
        audio_->deleteLater();
    }
    // A half line or a pending skip from the previous process would spoil the first line of the
    // new one.
    lineBuffer_.clear();
    skippingLongLine_ = false;

    audio_ = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VESK_ROOT"), root_);
    audio_->setProcessEnvironment(environment);
    audio_->setProcessChannelMode(QProcess::SeparateChannels);
    connect(audio_, &QProcess::readyReadStandardOutput, this, &MusicEngine::readOutput);
    connect(audio_, &QProcess::readyReadStandardError, this, &MusicEngine::readErrors);
    connect(audio_, &QProcess::stateChanged, this, &MusicEngine::runningChanged);
    connect(audio_, &QProcess::finished, this, &MusicEngine::audioFinished);
    connect(audio_, &QProcess::errorOccurred, this, &MusicEngine::audioError);

    audio_->start(program_, {}, QIODevice::ReadWrite);
    // Blocks the caller for up to 3 seconds. The process's signals are delivered inside this wait,
    // so when the start fails, the event from audioError comes before the one below.
    if (!audio_->waitForStarted(kStartTimeoutMs) || !running()) {
        emitError(tr("The music player couldn't start."));
        return false;
    }
    return true;
}

void MusicEngine::send(const QVariantMap &command)
{
    if (!ensureRunning())
        return;
    // Compact JSON has no line breaks of its own and escapes those inside texts, so the added
    // newline ends exactly one command.
    audio_->write(QJsonDocument(QJsonObject::fromVariantMap(command)).toJson(QJsonDocument::Compact) + '\n');
}

void MusicEngine::readOutput()
{
    // A read can stop in the middle of a line; the rest stays in the buffer until its newline
    // arrives.
    lineBuffer_ += audio_->readAllStandardOutput();
    qsizetype newline = 0;
    while ((newline = lineBuffer_.indexOf('\n')) >= 0) {
        const QByteArray line = lineBuffer_.left(newline);
        lineBuffer_.remove(0, newline + 1);
        // This newline ends a line whose beginning was thrown away, so what is left of it goes
        // too, and the next line is read normally again.
        if (std::exchange(skippingLongLine_, false))
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject() && !document.object().isEmpty())
            emit event(document.object().toVariantMap());
    }
    // Only an unfinished line is left here. While one is being skipped, the buffer may fill and be
    // emptied several times before its newline comes.
    if (lineBuffer_.size() > kMaxLineBytes) {
        lineBuffer_.clear();
        skippingLongLine_ = true;
    }
}

void MusicEngine::readErrors()
{
    const QByteArray text = audio_->readAllStandardError();
    // The prefix marks each chunk read, not each line.
    std::fputs("[vesk-audio] ", stderr);
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
    std::fflush(stderr);
}

void MusicEngine::audioFinished(int exitCode, QProcess::ExitStatus status)
{
    const bool crashed = status == QProcess::CrashExit;
    std::fprintf(stderr, "[vesk-audio] stopped (%s, code %d)\n", crashed ? "crashed" : "exited", exitCode);
    emit event({{QStringLiteral("ev"), QStringLiteral("bt")}, {QStringLiteral("state"), QStringLiteral("off")}});
    if (crashed)
        emitError(tr("The Bluetooth helper stopped unexpectedly. Try again; if it keeps happening, send the log."));
    else
        emitError(tr("The Bluetooth helper ended (code %1).").arg(exitCode));
}

void MusicEngine::audioError(QProcess::ProcessError error)
{
    // A crash is signalled here as well, but audioFinished reports it; passing it on would
    // announce one end twice.
    if (error == QProcess::FailedToStart)
        emitError(tr("The Bluetooth helper couldn't start: %1").arg(audio_->errorString()));
}

void MusicEngine::quit()
{
    if (!audio_)
        return;
    // Has to come before the wait, which would otherwise deliver the end of the program to
    // audioFinished and raise an error event.
    audio_->disconnect(this);
    if (audio_->state() == QProcess::NotRunning)
        return;
    // The end of its input asks the program to leave by itself. If it has not done so after 2
    // seconds it is killed, and waited for again so that it is reaped.
    audio_->closeWriteChannel();
    if (!audio_->waitForFinished(kQuitTimeoutMs)) {
        audio_->kill();
        audio_->waitForFinished(kQuitTimeoutMs);
    }
}
