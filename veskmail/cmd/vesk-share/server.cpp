/*
 * Answers the browser's requests for the live screen, a screenshot and the backup download and
 * upload. The constructor wires up the HTTP library so that requests reach route(), which picks
 * the handler and applies the access rule where the path needs it. A correct PIN hands out token_
 * as a cookie, and allowed() later compares that cookie with it. Frames reach the streams and the
 * screenshot through viewers_, while viewer counts, PIN lockout and uploads are reported to
 * events_. bind() has to succeed before serve() is called.
 */
#include "veskmail/cmd/vesk-share/server.h"

#include "veskmail/cmd/vesk-share/pages.h"
#include "veskmail/cmd/vesk-share/request_parts.h"
#include "veskmail/http/served_routes.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

namespace vesk::share {

namespace {

constexpr const char *kHtml = "text/html; charset=utf-8";
constexpr const char *kText = "text/plain; charset=utf-8";
// The most of a login body that is held in memory.
constexpr size_t kFormLimit = 64 * 1024;

void plainError(httplib::Response &res, int status, const std::string &text) {
    res.status = status;
    res.set_content(text + "\n", kText);
}

// Status 303 makes the browser fetch the target with GET even after a POST, so reloading the page
// doesn't send the form again.
void seeOther(httplib::Response &res, const std::string &to) {
    res.status = 303;
    res.set_header("Location", to);
}

void html(httplib::Response &res, int status, std::string body) {
    res.status = status;
    // The same address can show the PIN form or the viewer, depending on the cookie, so a stored
    // copy could be the wrong one.
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(body), kHtml);
}

std::string localStamp(const char *format) {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // strftime leaves the buffer undefined when the text doesn't fit, so a format must give at
    // most 39 characters. The screenshot name needs 17.
    char out[40];
    std::strftime(out, sizeof out, format, &local);
    return out;
}

}  // namespace

void say(base::LineSink &out, const char *key, const nlohmann::json &value) {
    // An indent of -1 keeps the object on one line. Text that isn't valid UTF-8, such as an odd
    // file name, gets replacement characters; by default dump would throw.
    out.writeLine(nlohmann::json{{key, value}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Members are initialised in the order the class declares them. options_ takes over the argument
// first, so the later ones must read options_ and not options. The callbacks capture this and
// write to events_, which is held by reference and must outlive the server.
Server::Server(Options options, base::LineSink &events, StreamTimes times, Clock clock)
    : options_(std::move(options)),
      events_(events),
      times_(times),
      token_(makeToken()),
      viewers_(options_.geometry, [this](size_t n) { say(events_, "viewers", n); }, times.queue),
      pins_(options_.pin,
            [this] { say(events_, "error", "Too many wrong PINs were tried. Stop sharing and start again for a new PIN."); },
            std::move(clock)),
      place_{options_.backups, statvfsFreeBytes} {
    // Every /patches stream holds a worker for as long as the browser watches.
    http_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    http_.set_read_timeout(10, 0);
    // The library wants seconds and microseconds: 15000 ms become 15 and 0, and 300 ms become 0
    // and 300000.
    const auto ms = times_.writeDeadline.count();
    http_.set_write_timeout(ms / 1000, (ms % 1000) * 1000);
    http_.set_keep_alive_timeout(10);
    http::routeEverything(http_, [this](const httplib::Request &req, httplib::Response &res,
                                        const httplib::ContentReader *body) { route(req, res, body); });
}

// Port 0 asks the system for a free port, and the returned number is the one it chose. The error
// text still names the port from the options.
base::Result<int> Server::bind() {
    const std::string where = "listen tcp :" + std::to_string(options_.port) + ": ";
    // Cleared so that an older failure can't end up in the message. If the library fails without
    // setting errno, the address counts as in use.
    errno = 0;
    int port = options_.port;
    if (port == 0)
        port = http_.bind_to_any_port("0.0.0.0");
    else if (!http_.bind_to_port("0.0.0.0", port))
        port = -1;
    if (port < 0) return base::Error::other(where + "bind: " + std::strerror(errno ? errno : EADDRINUSE));
    return port;
}

bool Server::serve() { return http_.listen_after_bind(); }

// An empty PIN opens everything. Otherwise the cookie must equal token_, which is made once per
// Server, so cookies from an earlier run no longer fit.
bool Server::allowed(const httplib::Request &req) const {
    if (options_.pin.empty()) return true;
    const auto cookie = cookieValue(req.get_header_value("Cookie"), "vkshare");
    return cookie && sameSecret(*cookie, token_);
}

void Server::route(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader *body) {
    const std::string &path = req.path;
    // Handled before any access check, because this is how a browser gains access. "/" is let
    // through as well, and page() decides what to show.
    if (path == "/login") return login(req, res, body);
    if (path == "/patches" || path == "/shot.png") {
        if (!allowed(req)) return plainError(res, 403, "PIN needed");
        return path == "/patches" ? patches(res) : shot(res);
    }
    // Without a backup folder both paths fall through to the 404 below, even for a browser that
    // has access.
    if (!options_.backups.empty() && (path == "/backup" || path == "/restore")) {
        if (!allowed(req)) return seeOther(res, "/");
        return path == "/backup" ? backup(req, res) : restoreUpload(req, res, body);
    }
    if (path == "/") return page(req, res);
    plainError(res, 404, "404 page not found");
}

void Server::pinRedirect(PinResult r, httplib::Response &res) {
    // The token leaves the server only here, after a correct PIN. HttpOnly hides it from page
    // scripts, and SameSite=Strict keeps browsers from sending it with requests that other sites
    // start.
    if (r == PinResult::Ok) res.set_header("Set-Cookie", "vkshare=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
    seeOther(res, pinRedirectTarget(r));
}

void Server::page(const httplib::Request &req, httplib::Response &res) {
    if (allowed(req)) return html(res, 200, viewerPage(options_.geometry.width, options_.geometry.height,
                                                       !options_.backups.empty()));
    const std::string typed = req.get_param_value("pin");
    // A link such as "/?pin=4821" logs in directly, and the redirect then takes the PIN out of the
    // address. An empty "pin=" shows the form and doesn't count as an attempt.
    if (!typed.empty()) return pinRedirect(pins_.checkPIN(trimSpaces(typed)), res);
    html(res, 200, pinPage(pinMessage(req.has_param("wrong"), req.has_param("wait"), req.has_param("locked"))));
}

void Server::login(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader *body) {
    if (req.method != "POST" || options_.pin.empty()) return seeOther(res, "/");
    std::string form;
    // The library reads multipart bodies through another overload, so such a form is left unread
    // and the PIN is taken as empty.
    if (body && !req.is_multipart_form_data())
        (*body)([&](const char *data, size_t size) {
            // Appends no more than the room left: with 60000 bytes held, a chunk of 10000 adds
            // 5536 and returning false ends the reading. The inner min keeps the unsigned
            // subtraction from wrapping around.
            form.append(data, std::min(size, kFormLimit - std::min(form.size(), kFormLimit)));
            return form.size() < kFormLimit;
        });
    // Slows every attempt, but outside the PIN lock.
    std::this_thread::sleep_for(times_.loginPause);
    pinRedirect(pins_.checkPIN(trimSpaces(formValue(form, "pin"))), res);
}

void Server::patches(httplib::Response &res) {
    res.set_header("Cache-Control", "no-store");
    // Asks a proxy such as nginx to pass the packets on at once instead of collecting them.
    res.set_header("X-Accel-Buffering", "no");
    // The library calls the provider again and again, so what must last between calls lives here.
    // The provider and the release callback share it through the shared_ptr.
    struct Stream {
        std::shared_ptr<Viewer> viewer;
        bool started = false;
        std::chrono::steady_clock::time_point nextTick;
    };
    auto stream = std::make_shared<Stream>();
    stream->viewer = viewers_.join();
    const auto write = [](httplib::DataSink &sink, const std::string &bytes) {
        return sink.write(bytes.data(), bytes.size());
    };
    // Each call sends at most one packet and returns; false ends the stream. The release callback
    // at the end takes the viewer off the list, however the stream ended.
    res.set_chunked_content_provider(
        "application/octet-stream",
        [this, stream, write](size_t, httplib::DataSink &sink) {
            Viewer &v = *stream->viewer;
            if (!stream->started) {
                stream->started = true;
                stream->nextTick = std::chrono::steady_clock::now() + times_.keepAlive;
                const auto whole = viewers_.wholeFrame(v);
                // With no frame yet, nothing is written and true keeps the stream open; later
                // calls then wait for packets.
                return !whole || write(sink, **whole);
            }
            for (;;) {
                const auto now = std::chrono::steady_clock::now();
                // Ordinary packets don't move nextTick, so a keep-alive goes out on a busy stream
                // too. On a quiet one, its failing write is what reveals a browser that has gone.
                if (now >= stream->nextTick) {
                    stream->nextTick = now + times_.keepAlive;
                    return write(sink, keepAlive());
                }
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(stream->nextTick - now);
                // A rest below one millisecond is cut to 0 by the cast; raising it to 1 keeps the
                // loop from spinning until the tick is due.
                const auto next = v.next(std::max(wait, std::chrono::milliseconds(1)));
                if (!next) continue;
                // The packet just taken is dropped here, and the whole frame goes out in its
                // place.
                if (viewers_.needsResync(v)) {
                    const auto whole = viewers_.wholeFrame(v);
                    return !whole || write(sink, **whole);
                }
                return write(sink, **next);
            }
        },
        [this, stream](bool) { viewers_.leave(stream->viewer); });
}

void Server::shot(httplib::Response &res) {
    const auto picture = viewers_.picture();
    if (!picture) return plainError(res, 503, "No picture yet");
    const Geometry &g = options_.geometry;
    res.set_header("Content-Disposition",
                   "attachment; filename=\"Vellora-" + localStamp("%Y-%m-%d-%H%M%S") + ".png\"");
    res.set_content(encodePng(decodeRect(g, picture->data(), {0, 0}, {g.width, g.height}), g.width, g.height, -1),
                    "image/png");
}

void Server::backup(const httplib::Request &req, httplib::Response &res) {
    const auto newest = newestBackup(options_.backups);
    if (!newest) {
        res.status = 404;
        res.set_content("No backup yet. On the tablet: Settings › Storage & backup › Back up now.", kText);
        return;
    }
    // The download reads from this descriptor, so renaming or deleting the file meanwhile doesn't
    // disturb it. From here on each way out must close it: the 304 branch does so itself,
    // otherwise the release callback does.
    const int fd = ::open(newest->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return plainError(res, 500, "Couldn't read the backup");
    const std::time_t modified = newest->details.st_mtim.tv_sec;
    const bool vlb = newest->name.size() >= 4 && newest->name.compare(newest->name.size() - 4, 4, ".vlb") == 0;
    res.set_header("Cache-Control", "no-store");
    res.set_header("Last-Modified", httpDate(modified));
    // A range request skips the date check and gets its bytes. Otherwise a file from 08:49:37
    // gives 304 for that same second and is sent in full for 08:49:36. Whole seconds are compared,
    // since HTTP dates have nothing finer.
    if (req.ranges.empty()) {
        if (const auto since = parseHttpDate(req.get_header_value("If-Modified-Since")); since && modified <= *since) {
            ::close(fd);
            res.status = 304;
            return;
        }
    }
    res.set_header("Content-Disposition", "attachment; filename=\"" + attachmentName(newest->name) + "\"");
    res.set_header("Accept-Ranges", "bytes");
    res.set_content_provider(
        size_t(newest->details.st_size), vlb ? "application/octet-stream" : "application/gzip",
        [fd](size_t offset, size_t length, httplib::DataSink &sink) {
            char buffer[64 * 1024];
            while (length > 0) {
                // pread takes the position as an argument, so a range needs no seek: "bytes=4-" of
                // a 10-byte file starts at offset 4 with length 6.
                const ssize_t n = pread(fd, buffer, std::min(length, sizeof buffer), off_t(offset));
                // Zero means the file ended before the announced length. The headers are already
                // out, so breaking off is the only way left to signal it.
                if (n <= 0) return false;
                if (!sink.write(buffer, size_t(n))) return false;
                offset += size_t(n);
                length -= size_t(n);
            }
            return true;
        },
        [fd](bool) { ::close(fd); });
}

void Server::restoreUpload(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader *body) {
    if (req.method != "POST" || !body) return html(res, 200, restorePage(""));
    // Checked before the body is read, so nothing of a refused upload is saved. It matters most
    // without a PIN, when allowed() accepts everyone.
    if (!originAllowed(req.get_header_value("Origin"), req.get_header_value("Host")))
        return html(res, 403, restorePage("Refused: the upload didn't come from this page."));
    // Adapts the library's reader to two plain callbacks. Only the name of the form field is
    // passed on; the file name and type sent by the browser are not.
    Upload upload{req.is_multipart_form_data(), [body](auto header, auto content) {
                      return (*body)([&](const httplib::MultipartFormData &part) { return header(part.name); },
                                     [&](const char *data, size_t size) { return content(data, size); });
                  }};
    const auto saved = saveUpload(upload, place_);
    if (!saved) return html(res, 400, restorePage("Couldn't take the backup: " + saved.error().message()));
    // Reported only once the file is saved, so a refused or broken upload leaves no event line.
    say(events_, "uploaded", *saved);
    html(res, 200, restorePage("Done: “" + *saved + "” is on the tablet. Now on the tablet: Settings › Storage › Restore."));
}

}  // namespace vesk::share
