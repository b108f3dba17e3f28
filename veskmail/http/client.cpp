/*
 * Sends a request through a transport and follows redirects up to a final answer, an error or the
 * redirect limit. The public calls differ only in how the request is made up and whether a sink
 * takes the body; all of them end in run. The transport is asked for one exchange at a time, and
 * each further request is built here from the previous one and its Location header.
 */
#include <fmt/format.h>

#include "veskmail/base/text.h"
#include "veskmail/http/http.h"
#include "veskmail/http/url.h"

namespace vesk::http {
namespace {

using base::Error;

// Where a redirect goes next, and with what: the method becomes GET for 301,
// 302 and 303 (HEAD stays HEAD), and credentials stay behind when the host
// changes.
Request redirected(const Request &previous, long status, std::string location) {
    Request next = previous;
    next.url = std::move(location);
    // The two headers describe the body dropped here. A 307 or 308 skips this block, so a POST is
    // repeated with its body.
    if ((status == 301 || status == 302 || status == 303) && previous.method != "HEAD") {
        next.method = "GET";
        next.body.clear();
        std::erase_if(next.headers, [](const Header &h) {
            return base::equalFoldAscii(h.name, "Content-Type") || base::equalFoldAscii(h.name, "Content-Length");
        });
    }
    const auto from = parseUrl(previous.url);
    const auto to = parseUrl(next.url);
    // A URL that does not parse counts as a change of host, so in doubt the credentials are
    // dropped.
    if (!from || !to || !base::equalFoldAscii(from->host, to->host)) {
        std::erase_if(next.headers, [](const Header &h) {
            return base::equalFoldAscii(h.name, "Authorization") || base::equalFoldAscii(h.name, "Cookie");
        });
    }
    return next;
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto &h : headers) {
        if (base::equalFoldAscii(h.name, name)) {
            return h.value;
        }
    }
    return std::nullopt;
}

// Names a request in error messages. The query is left out because it may carry keys, and a URL
// that does not parse is not shown at all.
std::string describe(const std::string &method, const std::string &url) {
    const auto parsed = parseUrl(url);
    return method + " " + (parsed ? parsed->withoutQuery : std::string("(bad URL)"));
}

Client::Client(Limits limits, std::shared_ptr<Transport> transport)
    : limits_(std::move(limits)), transport_(std::move(transport)) {}

base::Result<Response> Client::get(const base::Context &context, const std::string &url,
                                   std::vector<Header> headers) const {
    return send(context, Request{"GET", url, std::move(headers), {}});
}

base::Result<Response> Client::send(const base::Context &context, Request request) const {
    return run(context, std::move(request), nullptr);
}

base::Result<Response> Client::stream(const base::Context &context, Request request, const BodySink &sink) const {
    return run(context, std::move(request), &sink);
}

base::Result<Response> Client::run(const base::Context &context, Request request, const BodySink *sink) const {
    const auto transport = transport_ ? transport_ : defaultTransport();
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (limits_.timeout.count() > 0) {
        // Fixed once before the first hop, so the whole chain of redirects shares the time. Zero
        // or less sets no deadline here.
        deadline = std::chrono::steady_clock::now() + limits_.timeout;
    }
    for (int hop = 0;; ++hop) {
        auto response = transport->roundTrip(context, Exchange{request, deadline, limits_, sink});
        if (!response) {
            return response;
        }
        const auto location = response->header("Location");
        const long status = response->status;
        // A redirect status without a Location, or another status such as 304, goes to the caller
        // as it is.
        if (!location || (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)) {
            return response;
        }
        // hop counts the redirects already followed. With a limit of 10, the eleventh request is
        // still sent, and only a redirect in its answer is an error; with 0 the first redirect
        // already fails.
        if (hop >= limits_.maxRedirects) {
            return Error::other(fmt::format("{}: stopped after {} redirects", describe(request.method, request.url),
                                            limits_.maxRedirects));
        }
        // A relative location is resolved against the URL of this hop, not against the one first
        // asked for.
        auto next = resolveReference(request.url, *location);
        if (!next) {
            return next.error().wrap(describe(request.method, request.url));
        }
        if (auto checked = parseUrl(*next); !checked) {
            return checked.error().wrap(describe(request.method, request.url));
        }
        request = redirected(request, status, std::move(*next));
    }
}

}  // namespace vesk::http
