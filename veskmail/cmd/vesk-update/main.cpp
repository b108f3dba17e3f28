// vesk-update: keeps the installation current from the update service. One
// command per run, one JSON line on standard output.

#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "veskmail/base/line_sink.h"
#include "veskmail/certs/certs.h"
#include "veskmail/cmd/vesk-update/program.h"
#include "veskmail/dnsfix/dnsfix.h"
#include "veskmail/http/http.h"

int main(int argc, char **argv) {
    using namespace vesk;
    // A reader that went away shows up as a failed write, not as our death.
    std::signal(SIGPIPE, SIG_IGN);
    dnsfix::Install();
    http::setDefaultRoots(certs::Pool());
    base::FdLineSink out(STDOUT_FILENO);
    return update::runCommand(std::vector<std::string>(argv + 1, argv + argc), out, STDERR_FILENO);
}
