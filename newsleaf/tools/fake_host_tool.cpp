// newsleaf-fake-host: runs an app under the fake app-screen host at the
// protocol's fixed paths (so: inside testing/sandbox), the way the shell
// would start it, with QTFB_KEY set; prints every message the app sends,
// dumps each presented frame to a PNG, replays taps once the first frame is
// up, then asks the app to end and reports how it ended.
//
//   newsleaf-fake-host [--frames DIR] [--tap X,Y]... [--pause-ms N] -- PROGRAM [ARGS...]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "newsleaf/qtfb/testkit/fake_host.h"

// Handed to posix_spawn, so the app inherits this tool's environment, including the key set in
// main.
extern char **environ;

namespace {

using namespace std::chrono_literals;
using newsleaf::qtfb::testing::FakeHost;

struct Tap {
    int x = 0, y = 0;
};

// Returns the exit status, so main can print the help and leave in one statement.
int usage()
{
    std::fputs("usage: newsleaf-fake-host [--frames DIR] [--tap X,Y]... [--pause-ms N] -- PROGRAM [ARGS...]\n", stderr);
    return 2;
}

// Tries each known message type in turn. Optional fields that are absent print a default, and
// whatever matches no type is reported by its size alone.
std::string describe(const FakeHost::Message &message)
{
    if (const auto *init = std::get_if<::qtfb::Init>(&message.decoded))
        return "init key " + std::to_string(init->key.value_or(-1)) + " format " + std::to_string(init->format.value_or(0));
    if (const auto *update = std::get_if<::qtfb::ScreenUpdate>(&message.decoded)) {
        if (!update->edges)
            return "update whole screen";
        const auto &e = *update->edges;
        return "update rows " + std::to_string(e.top) + " to " + std::to_string(e.bottom) + ", columns " +
               std::to_string(e.left) + " to " + std::to_string(e.right);
    }
    if (const auto *mode = std::get_if<::qtfb::SetRefreshMode>(&message.decoded))
        return "refresh mode " + std::to_string(mode->mode);
    if (std::holds_alternative<::qtfb::RequestFullRefresh>(message.decoded))
        return "full refresh";
    if (std::holds_alternative<::qtfb::Terminate>(message.decoded))
        return "terminate";
    return "ignored message of " + std::to_string(message.bytes.size()) + " bytes";
}

}  // namespace

int main(int argc, char **argv)
{
    std::string frames;
    std::vector<Tap> taps;
    auto pause = 500ms;
    int at = 1;
    // Stops at "--" or at the end. Each option takes a value, so an argument with nothing after it
    // is a usage error; the ++at in each branch consumes that value.
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        const std::string arg = argv[at];
        if (at + 1 >= argc)
            return usage();
        if (arg == "--frames") {
            frames = argv[++at];
        } else if (arg == "--tap") {
            Tap tap;
            if (std::sscanf(argv[++at], "%d,%d", &tap.x, &tap.y) != 2)
                return usage();
            taps.push_back(tap);
        } else if (arg == "--pause-ms") {
            pause = std::chrono::milliseconds(std::atoi(argv[++at]));
        } else {
            return usage();
        }
    }
    // Covers both a missing "--", where at equals argc, and a "--" with no program after it.
    if (at + 1 >= argc)
        return usage();

    FakeHost host({::qtfb::socketPath, ::qtfb::screenPathPrefix, frames, FakeHost::Reply::AsTheShell});
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The remainder keeps the key from lowestKey up to lowestKey + keySpan - 1, and the clock
    // makes it vary between runs.
    const std::string key = std::to_string(::qtfb::lowestKey + std::uint32_t(now.count() % ::qtfb::keySpan));
    // Has to come before the spawn, which copies the environment as it is at that moment.
    setenv(::qtfb::keyVariable, key.c_str(), 1);
    pid_t pid = 0;
    // The program must be given as a path, since posix_spawn does not search PATH. Its argument
    // list is the tail of argv, which already ends in a null pointer: with "--tap 1,2 -- app x",
    // at is 3 and the tail starts at "app". Failure comes back as a nonzero return value.
    if (posix_spawn(&pid, argv[at + 1], nullptr, nullptr, argv + at + 1, environ) != 0) {
        std::fprintf(stderr, "newsleaf-fake-host: cannot start %s\n", argv[at + 1]);
        return 1;
    }
    std::printf("started %s with QTFB_KEY=%s\n", argv[at + 1], key.c_str());

    std::size_t shown = 0;
    // Prints only messages not printed before, as shown persists between calls. The flush makes
    // them appear at once when the output is piped.
    const auto report = [&] {
        const auto messages = host.messages();
        for (; shown < messages.size(); ++shown)
            std::printf("app: %s\n", describe(messages[shown]).c_str());
        std::fflush(stdout);
    };
    // The first screen update counts as the first frame. Taps sent earlier could reach an app that
    // has nothing on screen yet.
    const bool framed = host.waitFor([](const auto &messages) {
        for (const auto &message : messages)
            if (std::holds_alternative<::qtfb::ScreenUpdate>(message.decoded))
                return true;
        return false;
    }, 30s);
    report();
    if (framed) {
        for (const Tap &tap : taps) {
            std::printf("tap %d,%d\n", tap.x, tap.y);
            host.sendInput(::qtfb::TouchPress, tap.x, tap.y);
            host.sendInput(::qtfb::TouchRelease, tap.x, tap.y);
            // Gives the app time to react, so that its messages are printed under the tap that
            // caused them.
            std::this_thread::sleep_for(pause);
            report();
        }
        std::this_thread::sleep_for(pause);
    }
    report();
    std::puts(framed ? "terminate" : "no frame within 30 s; terminate");
    host.sendTerminate();

    // As the shell does: a kill when the app has not ended 3 s later.
    int status = 0;
    // WNOHANG makes waitpid return 0 while the app runs. The counter grows in steps of 10 and so
    // hits 3000 exactly once, which sends a single kill; the loop then goes on until the process
    // is reaped.
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
        if (waited == 3000)
            kill(pid, SIGKILL);
        std::this_thread::sleep_for(10ms);
    }
    // Picks up what the app sent between the terminate request and its end.
    report();
    if (WIFEXITED(status)) {
        std::printf("app ended with status %d; %d frames dumped\n", WEXITSTATUS(status), host.framesDumped());
        // Passes on the app's own status, so a script can test it as if it had run the app
        // directly.
        return WEXITSTATUS(status);
    }
    std::printf("app killed by signal %d\n", WTERMSIG(status));
    return 1;
}
