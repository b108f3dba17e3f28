#include "veskmail/cmd/vesk-share/program.h"

#include "veskmail/cmd/vesk-share/addresses.h"
#include "veskmail/cmd/vesk-share/capture.h"
#include "veskmail/cmd/vesk-share/flags.h"

#include <cstdio>
#include <thread>

namespace vesk::share {

namespace {

nlohmann::json urlsValue(const std::vector<std::string> &list) {
    return list.empty() ? nlohmann::json(nullptr) : nlohmann::json(list);
}

std::string joined(const std::vector<std::string> &list) {
    std::string out;
    for (const auto &s : list) out += (out.empty() ? "" : " ") + s;
    return out;
}

}  // namespace

int runProgram(const std::vector<std::string> &args, base::LineSink &events) {
    auto options = parseFlags(args);
    if (!options) {
        std::fprintf(stderr, "%s\n%s", options.error().message().c_str(), usage().c_str());
        return 2;
    }
    Server server(*options, events);
    const auto port = server.bind();
    if (!port) {
        say(events, "error", "Can't share the screen: " + port.error().message());
        return 1;
    }
    auto announced = urls(*port, systemInterfaces());
    say(events, "urls", urlsValue(announced));
    std::thread([path = options->shm, &viewers = server.viewers()] { Capture(path, viewers).run(); }).detach();
    std::thread([p = *port, last = joined(announced), &events]() mutable {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(10));
            const auto now = urls(p, systemInterfaces());
            if (joined(now) == last) continue;
            last = joined(now);
            say(events, "urls", urlsValue(now));
        }
    }).detach();
    server.serve();
    std::fputs("vesk-share: serving stopped\n", stderr);
    return 1;
}

}  // namespace vesk::share
