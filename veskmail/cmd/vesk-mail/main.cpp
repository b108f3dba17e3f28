// vesk-mail: the mail engine. `vesk-mail serve` answers JSON request lines
// until its input ends; `vesk-mail <command> <words...>` runs one command.

#include <csignal>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "veskmail/base/fd_io.h"
#include "veskmail/base/line_sink.h"
#include "veskmail/certs/certs.h"
#include "veskmail/cmd/vesk-mail/dispatcher.h"
#include "veskmail/cmd/vesk-mail/serve.h"
#include "veskmail/dnsfix/dnsfix.h"
#include "veskmail/http/http.h"
#include "veskmail/store/store.h"

namespace {

// Every HTTPS request through the default client verifies against our pool.
void trustRootPool() { vesk::http::setDefaultRoots(vesk::certs::Pool()); }

// Unknown commands get the certificates too: they end in the usage text anyway.
bool touchesNoServer(const std::vector<std::string> &words) {
    if (words.empty())
        return false;
    const auto command = vesk::mail::commands().find(words[0]);
    return command != vesk::mail::commands().end() && command->second.local;
}

std::string readStandardInput() {
    std::string text;
    (void)vesk::base::readAll(STDIN_FILENO, text);  // what could be read is the input
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    using namespace vesk;
    // A shell that went away shows up as failed writes, not as our death.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> words(argv + 1, argv + argc);
    dnsfix::Install();  // before anything can look a name up
    auto store = std::make_shared<const store::Store>(store::Store::rootFromEnvironment());
    auto out = std::make_shared<base::FdLineSink>(STDOUT_FILENO);

    // Every path ends with _exit: request threads may still run, and static
    // destructors must not run under them.
    if (!words.empty() && words[0] == "serve") {
        trustRootPool();
        auto server = std::make_shared<mail::Server>(out, store);
        server->serve(STDIN_FILENO);
        ::_exit(0);
    }
    if (!touchesNoServer(words))
        trustRootPool();
    mail::Req req(base::Context(), 0, readStandardInput, false, *out, *store);
    if (mail::run(req, words) == mail::RunOutcome::UnknownCommand) {
        std::string usage = mail::kUsage;
        (void)!::write(STDERR_FILENO, usage.data(), usage.size());
        ::_exit(2);
    }
    ::_exit(0);
}
