/*
 * Runs the program from its arguments to the end of serving: flags, bind, the first URL event,
 * then one thread for capture and one that looks for new addresses every ten seconds, while the
 * calling thread serves. Bad flags return 2, a failed bind or an end of serving 1.
 */
#include "veskmail/cmd/vesk-share/program.h"

#include "veskmail/cmd/vesk-share/addresses.h"
#include "veskmail/cmd/vesk-share/capture.h"
#include "veskmail/cmd/vesk-share/flags.h"

#include <cstdio>
#include <thread>

namespace vesk::share {

namespace {

// An empty list goes out as null and not as [], so a device with only loopback reports
// {"urls":null}.
nlohmann::json urlsValue(const std::vector<std::string> &list) {
    return list.empty() ? nlohmann::json(nullptr) : nlohmann::json(list);
}

}  // namespace

int runProgram(const std::vector<std::string> &args, base::LineSink &events) {
    auto options = parseFlags(args);
    if (!options) {
        std::fprintf(stderr, "%s\n%s", options.error().message().c_str(), usage().c_str());
        return 2;
    }
    Server server(*options, events);
    // Binding comes before the URLs, which need the port it returns, and before the threads, so a
    // busy port ends the program with neither started.
    const auto port = server.bind();
    if (!port) {
        say(events, "error", "Can't share the screen: " + port.error().message());
        return 1;
    }
    AnnouncedUrls announced;
    const auto first = urls(*port, systemInterfaces());
    announced.changed(first);
    say(events, "urls", urlsValue(first));
    std::thread([path = options->shm, &viewers = server.viewers()] { Capture(path, viewers).run(); }).detach();
    std::thread([p = *port, announced, &events]() mutable {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(10));
            const auto now = urls(p, systemInterfaces());
            if (announced.changed(now)) say(events, "urls", urlsValue(now));
        }
    }).detach();
    server.serve();
    std::fputs("vesk-share: serving stopped\n", stderr);
    return 1;
}

}  // namespace vesk::share
