#pragma once
// Ends the event loop on SIGTERM and SIGINT.
#include <QCoreApplication>

// The handlers only write to a pipe that the event loop watches, since
// nothing else is safe inside a signal handler. Without a pipe no handlers
// are installed. Returns whether they were.
bool quitOnTerminationSignals(QCoreApplication &app);
