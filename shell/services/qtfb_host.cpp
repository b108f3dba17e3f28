/*
 * Runs one external program at a time and serves it a screen over a local packet socket. A run
 * begins in start(), which hands the program a key through its environment; the program connects,
 * sends an Init, and only then do its messages become signals and input flow back. process_ marks
 * a run in progress, client_ a live connection, and initAccepted_ an answered Init. Each way a
 * started run can end clears process_ before cleanUp(), while the listening socket stays open for
 * the next run.
 */
#include "shell/services/qtfb_host.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDateTime>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstdio>
#include <cstring>

QtfbHost *QtfbHost::instance = nullptr;

namespace {

// The app's output; the name lies in /tmp, so a link planted there is never
// followed, and the app then writes nowhere rather than into its target.
UniqueFd openAppLog(const std::string &path)
{
    UniqueFd log(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (!log.valid())
        log = UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    return log;
}

}  // namespace

QtfbHost::QtfbHost() : QtfbHost(Seams{}) {}

QtfbHost::QtfbHost(Seams seams) : seams_(std::move(seams))
{
    instance = this;
    // Coarse timers may fire 5% early; these two are promises to the app.
    startDeadline_.setSingleShot(true);
    startDeadline_.setTimerType(Qt::PreciseTimer);
    killTimer_.setSingleShot(true);
    killTimer_.setTimerType(Qt::PreciseTimer);
    connect(&startDeadline_, &QTimer::timeout, this, [this] {
        // A connection is enough to meet the deadline, even before its Init arrives. The timer
        // isn't stopped on connecting, so it may still fire here and do nothing.
        if (!process_ || client_.valid())
            return;
        emit failed(appName_ + QStringLiteral(" didn't open its screen"));
        stop();
    });
    connect(&killTimer_, &QTimer::timeout, this, [this] {
        if (process_)
            process_->kill();
    });
}

QtfbHost::~QtfbHost()
{
    if (process_) {
        // Cut the signals first: waitForFinished() could otherwise deliver finished and run
        // appEnded() on a host being destroyed.
        QObject::disconnect(process_, nullptr, nullptr, nullptr);
        process_->kill();
        process_->waitForFinished(1000);
        delete process_;
        process_ = nullptr;
    }
    cleanUp();
    if (listener_.valid()) {
        // The notifier watches the descriptor, so it goes before the descriptor is closed.
        listenNotifier_.reset();
        listener_.reset();
        ::unlink(seams_.socketPath.c_str());
    }
    if (instance == this)
        instance = nullptr;
}

bool QtfbHost::start(const QString &exec, const QString &dir, const QString &name)
{
    return start(exec, dir, name, {});
}

bool QtfbHost::start(const QString &exec, const QString &dir, const QString &name, const QStringList &args)
{
    if (process_)
        return false;
    if (!listen()) {
        emit failed(QStringLiteral("Couldn't open the app screen socket"));
        return false;
    }
    appName_ = name;
    stopRequested_ = false;
    // The remainder runs from 0 to keySpan - 1, so the key lies between lowestKey and lowestKey +
    // keySpan - 1.
    key_ = std::uint32_t(QDateTime::currentMSecsSinceEpoch() % qtfb::keySpan) + qtfb::lowestKey;

    process_ = new QProcess(this);
    process_->setWorkingDirectory(dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(qtfb::keyVariable), QString::number(key_));
    if (environment.value(QStringLiteral("HOME")).isEmpty())
        environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/root"));
    process_->setProcessEnvironment(environment);

    // QProcess's own output file would follow a link at the log's name, so
    // the shell opens the log and the child puts it on its 1 and 2 itself
    // (dup2 is safe between fork and exec). Standard input stays QProcess's
    // pipe, which nothing writes.
    const UniqueFd log = openAppLog(seams_.logPath);
    process_->setProcessChannelMode(QProcess::ForwardedChannels);
    // The lambda holds only the descriptor's number, so log must stay open until start() below has
    // forked. The copies dup2 makes lack close-on-exec and so survive into the app.
    process_->setChildProcessModifier([fd = log.get()] {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
    });

    // Kept to recognise a late notice: forgetProcess() deletes the object later, so a queued error
    // could still arrive when process_ is already null or belongs to another run.
    QProcess *process = process_;
    // Queued, so a program that cannot be started ends its run only after
    // start() has returned and announced it.
    connect(
        process, &QProcess::errorOccurred, process,
        [this, process](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart && process == process_)
                startFailed();
        },
        Qt::QueuedConnection);
    connect(process, &QProcess::finished, this, &QtfbHost::appEnded);

    std::fprintf(stderr, "[vesk] starting app %s\n", exec.toLocal8Bit().constData());
    process_->start(exec, args);

    startDeadline_.start(seams_.startDeadlineMs);
    emit runningChanged();
    return true;
}

void QtfbHost::stop()
{
    if (!process_)
        return;
    stopRequested_ = true;
    if (client_.valid())
        sendToClient(qtfb::encodeServerTerminate());
    else
        process_->terminate();
    // The request may be ignored, so a kill follows after the delay, 3000 ms by default. Another
    // stop() starts the delay afresh.
    killTimer_.start(seams_.killDelayMs);
}

void QtfbHost::sendInput(int type, int x, int y) { sendInput(type, x, y, 0); }

void QtfbHost::sendInput(int type, int x, int y, int pressure)
{
    // Until this connection's Init is answered the app has no screen to
    // count positions in.
    if (!client_.valid() || !initAccepted_ || !format_)
        return;
    const qtfb::Point point = qtfb::scaleInput(x, y, qtfb::panelSizeFromEnvironment(), *format_);
    sendToClient(qtfb::encodeInputEvent(type, point.x, point.y, pressure));
}

bool QtfbHost::listen()
{
    if (listener_.valid())
        return true;
    UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero: with Linux's 108-byte sun_path, 107 characters fit
    // and 108 are refused.
    if (!socket.valid() || seams_.socketPath.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, seams_.socketPath.c_str(), seams_.socketPath.size() + 1);
    ::unlink(seams_.socketPath.c_str());
    // On failure the local socket closes itself and listener_ stays empty, so the next start()
    // tries again from the beginning.
    if (::bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), 2) != 0)
        return false;
    listener_ = std::move(socket);
    listenNotifier_ = std::make_unique<QSocketNotifier>(listener_.get(), QSocketNotifier::Read);
    connect(listenNotifier_.get(), &QSocketNotifier::activated, this, &QtfbHost::acceptClient);
    return true;
}

void QtfbHost::acceptClient()
{
    // Accept even when the connection is unwanted: leaving it in the queue would keep the notifier
    // firing. An extra one is closed on return.
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection.valid() || client_.valid() || !process_)
        return;
    client_ = std::move(connection);
    initAccepted_ = false;
    clientNotifier_ = new QSocketNotifier(client_.get(), QSocketNotifier::Read, this);
    connect(clientNotifier_, &QSocketNotifier::activated, this, &QtfbHost::readClient);
}

void QtfbHost::readClient()
{
    // Signal handlers may stop the app or drop the connection, so the
    // connection is looked at again before every message.
    while (client_.valid()) {
        unsigned char buffer[qtfb::receiveBufferSize];
        // A packet socket keeps message boundaries, so one recv() yields one whole message and no
        // reassembly is needed.
        const ssize_t received = ::recv(client_.get(), buffer, sizeof buffer, 0);
        if (received == 0) {
            dropClient();
            return;
        }
        if (received < 0) {
            // These errors mean nothing to read just now; the notifier calls again when data is
            // there. Any other error ends the connection.
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                dropClient();
            return;
        }
        if (!handleMessage(qtfb::decodeClientMessage(buffer, std::size_t(received))))
            return;
    }
}

bool QtfbHost::handleMessage(const qtfb::ClientMessage &message)
{
    if (const auto *init = std::get_if<qtfb::Init>(&message))
        return handleInit(*init);
    if (!initAccepted_)
        return true;
    if (const auto *update = std::get_if<qtfb::ScreenUpdate>(&message)) {
        // Both corners are inclusive: left 10 and right 19 give a rectangle 10 pixels wide.
        const auto &edges = update->edges;
        emit updated(edges ? QRect(QPoint(edges->left, edges->top), QPoint(edges->right, edges->bottom)) : QRect());
    } else if (std::holds_alternative<qtfb::Terminate>(message)) {
        stop();
    } else if (const auto *mode = std::get_if<qtfb::SetRefreshMode>(&message)) {
        emit refreshModeRequested(mode->mode);
    } else if (std::holds_alternative<qtfb::RequestFullRefresh>(message)) {
        emit fullRefreshRequested();
    }
    return true;
}

bool QtfbHost::handleInit(const qtfb::Init &init)
{
    // A wrong key closes just this connection. closeClient() rather than dropClient() keeps the
    // kill timer out of it, so the running app can still connect with the right key.
    if (init.key && std::uint32_t(*init.key) != key_) {
        closeClient();
        return false;
    }
    // An Init cut before its format byte asks for no screen we could make.
    if (!init.format) {
        refuseScreen(QStringLiteral("missing"));
        return false;
    }
    if (!mapScreen(*init.format)) {
        refuseScreen(QString::number(*init.format));
        return false;
    }
    // The screen must exist before this reply, which tells the app its key and length.
    // initAccepted_ is set before the signals so that their handlers can already send input.
    sendToClient(qtfb::encodeInitReply(std::int32_t(key_), screen_.length()));
    initAccepted_ = true;
    emit runningChanged();
    emit updated(QRect());
    return true;
}

bool QtfbHost::mapScreen(std::uint8_t format)
{
    format_ = qtfb::screenFormat(format);
    if (!format_)
        return false;
    return screen_.create(qtfb::screenPath(key_, seams_.screenPathPrefix), *format_);
}

void QtfbHost::refuseScreen(const QString &formatText)
{
    std::fprintf(stderr, "[vesk] app asked for an unsupported screen (format %s)\n", formatText.toLatin1().constData());
    emit failed(appName_ + QStringLiteral(" needs a different screen size"));
    // stop() comes first, while the connection can still carry the terminate message.
    stop();
    dropClient();
}

bool QtfbHost::sendToClient(const qtfb::ServerBytes &bytes)
{
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a fatal SIGPIPE, and
    // MSG_DONTWAIT keeps a full queue from blocking the GUI thread.
    return ::send(client_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(bytes.size());
}

void QtfbHost::closeClient()
{
    if (clientNotifier_) {
        clientNotifier_->setEnabled(false);
        // This may run inside the notifier's own activated signal, so it can't be deleted on the
        // spot.
        clientNotifier_->deleteLater();
        clientNotifier_ = nullptr;
    }
    client_.reset();
    initAccepted_ = false;
}

void QtfbHost::dropClient()
{
    closeClient();
    // An app that has lost its connection gets the kill delay to exit by itself. stopRequested_
    // stays as it was, so this alone doesn't count as a requested end.
    if (process_)
        killTimer_.start(seams_.killDelayMs);
}

void QtfbHost::cleanUp()
{
    dropClient();
    // Must follow dropClient(), which can start this timer; left running, it could kill the next
    // app.
    killTimer_.stop();
    screen_.remove();
    format_.reset();
}

void QtfbHost::forgetProcess()
{
    process_->deleteLater();
    process_ = nullptr;
}

void QtfbHost::startFailed()
{
    // QProcess sends no finished signal for a program that never started, so the whole teardown
    // happens here.
    emit failed(appName_ + QStringLiteral(" couldn't start"));
    startDeadline_.stop();
    forgetProcess();
    cleanUp();
    emit runningChanged();
    emit finished();
}

void QtfbHost::appEnded(int exitCode, QProcess::ExitStatus status)
{
    const bool crashed = status == QProcess::CrashExit;
    std::fprintf(stderr, "[vesk] app %s ended (%d%s)\n", appName_.toLocal8Bit().constData(), exitCode,
                 crashed ? ", crashed" : "");
    // Taken before cleanUp(), which closes the connection and removes the screen.
    const bool connected = client_.valid();
    const bool hadScreen = screen_.created();
    const bool reached = connected || hadScreen;
    // An end the shell asked for. A crash closes the connection at the
    // moment it ends the process, so a dropped connection alone cannot
    // count, or which of the two the event loop saw first would decide.
    const bool requested = stopRequested_;

    killTimer_.stop();
    startDeadline_.stop();
    forgetProcess();
    cleanUp();

    // Exit code 1 before any connection reports a failed start; code 1 after an accepted Init,
    // with no stop(), reports an unexpected stop. After stop(), the same exit from an app with a
    // screen stays silent.
    if (!connected && !hadScreen && exitCode != 0)
        emit failed(appName_ + QStringLiteral(" couldn't start"));
    else if (reached && !requested && (exitCode != 0 || crashed))
        emit failed(appName_ + QStringLiteral(" stopped unexpectedly. Open it again to carry on."));
    emit runningChanged();
    emit finished();
}
