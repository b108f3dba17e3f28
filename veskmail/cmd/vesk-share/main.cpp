#include "veskmail/cmd/vesk-share/program.h"

#include <unistd.h>

#include <csignal>

int main(int argc, char **argv) {
    // A browser that leaves mid-write must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    vesk::base::FdLineSink events(STDOUT_FILENO);
    return vesk::share::runProgram({argv + 1, argv + argc}, events);
}
