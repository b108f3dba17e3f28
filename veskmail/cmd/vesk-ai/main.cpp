// vesk-ai: the AI helper. `vesk-ai <mode>` reads one JSON request on
// standard input and answers in JSON lines on standard output.

#include <csignal>
#include <unistd.h>

#include "veskmail/base/line_sink.h"
#include "veskmail/certs/certs.h"
#include "veskmail/cmd/vesk-ai/program.h"
#include "veskmail/dnsfix/dnsfix.h"
#include "veskmail/http/http.h"

int main(int argc, char **argv) {
    using namespace vesk;
    // A shell that went away shows up as failed writes, which are ignored.
    std::signal(SIGPIPE, SIG_IGN);
    dnsfix::Install();
    http::setDefaultRoots(certs::Pool());
    base::FdLineSink sink(STDOUT_FILENO);
    ai::run(argc, argv, [](char *data, std::size_t size) { return ::read(STDIN_FILENO, data, size); }, sink);
    return 0;
}
