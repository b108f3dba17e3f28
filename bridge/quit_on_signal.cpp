/*
 * Turns SIGTERM and SIGINT into an ordinary quit of the event loop: the handler writes one byte,
 * and a notifier on the pipe's read end calls quit.
 */
#include "bridge/quit_on_signal.h"

#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipeWriteEnd = -1;

void onTerminationSignal(int)
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipeWriteEnd, &byte, 1);
}

}  // namespace

bool quitOnTerminationSignals(QCoreApplication &app)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // Stored before the handlers are installed, since a signal arriving earlier would write to
    // descriptor -1 and be lost.
    signalPipeWriteEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    auto *notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    return true;
}
