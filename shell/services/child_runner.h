#pragma once
// Runs an outside program to its end on the calling thread, within a time
// limit, collecting its standard output.
#include <QByteArray>
#include <QStringList>

// The program is args[0], looked up on the search path; its standard error
// goes to /dev/null. The exit status (127 when the program cannot start),
// or -1 when the list is empty, it cannot be started, a signal ended it, or
// it ran past timeoutMs, at which point it is killed. A program that closes
// its output early is still given only the rest of the time. output, when
// given, receives everything read, also after a time-out.
int runCommand(const QStringList &args, int timeoutMs, QByteArray *output = nullptr);
