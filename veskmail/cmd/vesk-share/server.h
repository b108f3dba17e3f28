#pragma once
// vesk-share's web server: the routes, the access rule and the event lines.

#include "veskmail/base/line_sink.h"
#include "veskmail/cmd/vesk-share/backups.h"
#include "veskmail/cmd/vesk-share/pin.h"
#include "veskmail/cmd/vesk-share/viewers.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace vesk::share {

struct Options {
    int port = 8090;
    std::string pin;
    Geometry geometry;
    std::string shm = "/dev/shm/swtfb";
    std::string backups = "/home/root/vellora-backups";
};

// Times that tests shorten.
struct StreamTimes {
    std::chrono::milliseconds keepAlive{10000};
    std::chrono::milliseconds writeDeadline{15000};
    std::chrono::milliseconds loginPause{400};
    size_t queue = 512;
};

// One compact JSON object with one key, as one line.
void say(base::LineSink &out, const char *key, const nlohmann::json &value);

class Server {
public:
    Server(Options options, base::LineSink &events, StreamTimes times = {}, Clock clock = std::chrono::steady_clock::now);

    // Opens the listener; the error text of the system when that fails.
    base::Result<int> bind();
    // Serves until stopped; false when serving failed.
    bool serve();
    void stop() { http_.stop(); }

    Viewers &viewers() { return viewers_; }
    UploadPlace &uploadPlace() { return place_; }

private:
    bool allowed(const httplib::Request &req) const;
    void route(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader *body);
    void page(const httplib::Request &req, httplib::Response &res);
    void login(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader *body);
    void patches(httplib::Response &res);
    void shot(httplib::Response &res);
    void backup(const httplib::Request &req, httplib::Response &res);
    void restoreUpload(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader *body);
    void pinRedirect(PinResult r, httplib::Response &res);

    Options options_;
    base::LineSink &events_;
    StreamTimes times_;
    std::string token_;
    Viewers viewers_;
    PinGuard pins_;
    UploadPlace place_;
    httplib::Server http_;
};

}  // namespace vesk::share
