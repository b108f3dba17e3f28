/*
 * Fetches the update notice, checks it, caches it and answers questions about it. A fresh notice
 * travels from the HTTP body through JSON to a signed token; its fields are used only after the
 * signature holds, and the token is then cached as it came. Later commands read the cache without
 * the network and verify the token again, so the cached file needs no trust of its own. The
 * comparisons and the JSON description work on a notice that came through one of these two ways.
 * Errors meant for the person are user errors with a finished sentence.
 */
#include "veskmail/cmd/vesk-update/notice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "veskmail/base/context.h"
#include "veskmail/base/fd_io.h"
#include "veskmail/base/regular_file.h"
#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-update/download.h"
#include "veskmail/http/http.h"

namespace vesk::update {

using base::Error;
using base::Json;
using base::Result;
using signedupdate::Update;

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kErrorBodyLimit = 4096;
constexpr std::size_t kNoticeBodyLimit = 64 * 1024;

// The service's own "error" text comes first, if the body is a JSON object with a non-empty one;
// then the wording for 404, then the bare status.
Error statusError(long status, const std::string &body) {
    auto parsed = base::parseJson(body);
    if (parsed && parsed->is_object()) {
        const Json *error = base::findMember(*parsed, "error");
        if (error && error->is_string() && !error->get<std::string>().empty())
            return Error::user(error->get<std::string>());
    }
    if (status == 404)
        return Error::user("no update has been published yet");
    return Error::user("the update service answered " + statusLine(status));
}

// Takes a plain name such as "vellora-2.0.tar.gz"; "a/b.tar.gz" and ".tar.gz" are refused. The
// length test must stay before the compare, as the subtraction would wrap for a name shorter than
// the suffix.
bool safeFileName(const std::string &name) {
    constexpr std::string_view kSuffix = ".tar.gz";
    return !name.empty() && name.find_first_of("/\\") == std::string::npos && name.front() != '.' &&
           name.size() >= kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// The first JSON value of the text; what follows it does not matter.
Result<Json> firstValue(const std::string &text) {
    std::istringstream in(text);
    Json value;
    try {
        in >> value;
    } catch (const Json::exception &e) {
        return Error::other(e.what());
    }
    return value;
}

// Failures are ignored: a notice that could not be cached still holds.
void writeCache(const Settings &settings, const std::string &token) {
    const auto data = settings.dataDir();
    // Only a folder created just now gets its mode set; an existing one keeps what it has.
    if (::mkdir(data.c_str(), 0700) == 0)
        (void)::chmod(data.c_str(), 0700);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto line = base::encodeLine(base::sortedObject(Json{{"checked", seconds}, {"manifest", token}}));
    if (!line)
        return;
    // Written beside the cache and renamed over it, so a reader finds the old notice or the whole
    // new one. A failure on the way removes the part file and leaves the old cache.
    const auto part = settings.cacheFile() + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const bool written = ::fchmod(fd, 0600) == 0 && base::writeAll(fd, *line) == 0;
    if (::close(fd) == 0 && written && std::rename(part.c_str(), settings.cacheFile().c_str()) == 0)
        return;
    (void)::unlink(part.c_str());
}

// The last word, if there are at least two and it starts with a digit: "Vellora 2.1" gives "2.1",
// while "Vellora beta" and a lone "2.1" give nothing.
std::string labelVersion(const std::string &label) {
    const auto words = base::fields(label);
    if (words.size() < 2 || words.back().empty() || words.back()[0] < '0' || words.back()[0] > '9')
        return {};
    return std::string(words.back());
}

}  // namespace

// Hands the body of a 200 answer to onBody piece by piece. onBody returning false ends the
// transfer, and that counts as success: the caller has to know itself that it stopped early.
Result<void> get(const Settings &settings, const std::string &url,
                 const std::function<bool(std::string_view)> &onBody) {
    http::Limits limits;
    limits.timeout = 1200s;
    http::Request request;
    request.url = url;
    request.headers.push_back({"User-Agent", "Vellora/" + settings.currentVersion()});

    bool answered = false;
    bool stopped = false;
    long status = 0;
    std::string errorBody;
    const http::BodySink sink = [&](const http::Response &head, std::string_view piece) {
        answered = true;
        status = head.status;
        if (status != 200) {
            // The transfer ends once the limit is reached, so the subtraction can't wrap. With
            // 4000 bytes held and a piece of 500, 96 are taken and the sink stops.
            errorBody.append(piece.substr(0, kErrorBodyLimit - errorBody.size()));
            stopped = errorBody.size() >= kErrorBodyLimit;
            return !stopped;
        }
        stopped = !onBody(piece);
        return !stopped;
    };
    // A stop of our own is told apart from a broken connection by the flags. Without an answer the
    // service is unreachable; a break during a 200 body is passed on; a break during an error body
    // still reports the status.
    auto response = http::Client(limits).stream(base::Context(), request, sink);
    if (response) {
        // An answer without a body may not have reached the sink, so the status is taken from here
        // as well.
        answered = true;
        status = response->status;
    } else if (!stopped) {
        if (!answered)
            return Error::user(kUnreachable);
        if (status == 200)
            return std::move(response).error();
    }
    if (status != 200)
        return statusError(status, errorBody);
    return {};
}

Result<Update> manifest(const Settings &settings) {
    const auto key = signedupdate::Builtin();
    if (!key || settings.baseUrl.empty())
        return Error::user("this build has no update service (developer build)");
    auto url = settings.baseUrl + "/v1/update/latest.json";
    if (!settings.channel.empty())
        url += "?channel=" + settings.channel;
    std::string body;
    auto fetched = get(settings, url, [&](std::string_view piece) {
        // Keeps at most 64 KiB. A longer body is cut and still parsed, and an incomplete value is
        // then reported as unexpected.
        body.append(piece.substr(0, kNoticeBodyLimit - body.size()));
        return body.size() < kNoticeBodyLimit;
    });
    // User errors already say what happened; others are technical and become the unreachable
    // message.
    if (!fetched)
        return fetched.error().kind() == base::ErrorKind::User ? std::move(fetched).error() : Error::user(kUnreachable);

    const auto value = firstValue(body);
    const Json *token = value && value->is_object() ? base::findMember(*value, "manifest") : nullptr;
    if (!token || !token->is_string())
        return Error::user("the update service sent something unexpected");
    Update notice;
    const std::string keyBytes(key->begin(), key->end());
    // Nothing in notice may be used before this succeeds.
    if (auto verified = signedupdate::Verify(keyBytes, "upd1", token->get<std::string>(), notice); !verified)
        return Error::user("the update notice isn't genuine (" + verified.error().message() + "); not installing it");
    // The name becomes a file on disk, and 64 is the length of a SHA-256 in hex.
    if (!safeFileName(notice.File) || notice.SHA256.size() != 64)
        return Error::user("the update notice is malformed");
    // A genuine signature doesn't settle which channel the notice is for.
    if (notice.Channel != settings.channel)
        return Error::user("the update service offered a different package; not installing it");
    writeCache(settings, token->get<std::string>());
    return notice;
}

// Needs the built-in key but no service address. A file without the expected JSON leaves the token
// empty, which goes through Verify like any other.
Result<Update> cached(const Settings &settings) {
    const auto key = signedupdate::Builtin();
    if (!key)
        return Error::user("no public key built in");
    // The token came from a body of at most 64 KiB; double that leaves room for the time and JSON
    // around it.
    const auto text = base::readRegularFile(settings.cacheFile(), kNoticeBodyLimit * 2);
    if (!text)
        return Error::user("check for updates first");
    std::string token;
    if (auto parsed = base::parseJson(*text); parsed && parsed->is_object()) {
        const Json *member = base::findMember(*parsed, "manifest");
        if (member && member->is_string())
            token = member->get<std::string>();
    }
    Update notice;
    const std::string keyBytes(key->begin(), key->end());
    if (auto verified = signedupdate::Verify(keyBytes, "upd1", token, notice); !verified)
        return Error::user(verified.error().message());
    if (!safeFileName(notice.File) || notice.Channel != settings.channel)
        return Error::user("malformed update notice");
    return notice;
}

std::pair<bool, std::string> compatible(const Settings &settings, const Update &notice) {
    const auto &os = settings.osVersion;
    if (os.empty())
        return {true, ""};
    if (!notice.MinOS.empty() && signedupdate::CompareVersions(os, notice.MinOS) < 0)
        return {false, "Needs reMarkable OS " + notice.MinOS + " or newer (this tablet has " + os + ")."};
    if (!notice.MaxOS.empty() && signedupdate::CompareVersions(os, notice.MaxOS) > 0)
        return {true, "Not yet tested with reMarkable OS " + os + " (tested up to " + notice.MaxOS + ")."};
    return {true, ""};
}

// Compares like with like: the label versions if both sides have one, otherwise the package
// versions. An equal version is not newer.
bool newer(const Settings &settings, const Update &notice) {
    const auto offered = labelVersion(notice.Label);
    const auto installed = labelVersion(settings.installedLabel());
    if (!offered.empty() && !installed.empty())
        return signedupdate::CompareVersions(offered, installed) > 0;
    return signedupdate::CompareVersions(notice.Version, settings.currentVersion()) > 0;
}

Json describe(const Settings &settings, const Update &notice) {
    constexpr std::int64_t kMiB = 1024 * 1024;
    // A size near the top of the range must not overflow the rounding.
    const auto sizeMB = std::int64_t((static_cast<__int128>(notice.Size) + kMiB / 2) / kMiB);
    const auto [fits, warning] = compatible(settings, notice);
    return base::sortedObject(Json{
        {"ok", true},
        {"current", settings.currentVersion()},
        {"latest", notice.Version},
        {"available", newer(settings, notice)},
        {"notes", notice.Notes},
        {"installed", settings.installedLabel()},
        {"sizeMB", sizeMB},
        {"compatible", fits},
        {"warning", warning},
        {"downloaded", !downloaded(settings, notice).empty()},
        {"published", notice.Published},
        {"label", notice.Label},
    });
}

}  // namespace vesk::update
