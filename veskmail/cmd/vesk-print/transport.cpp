/*
 * Sends an IPP message and an optional document with one libcurl transfer and decodes the reply.
 * An Exchange on post's stack is the state that curl's callbacks share: readBody supplies the
 * request, writeBody collects the reply up to a limit, and header and progress watch for a reply
 * head that is too long in coming. A callback can only tell curl to stop, so it leaves the reason
 * in a flag, and post and transportError read those flags once the transfer is over.
 */
#include "veskmail/cmd/vesk-print/transport.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "veskmail/cmd/vesk-print/address.h"

namespace vesk::print {
namespace {

using clock = std::chrono::steady_clock;

// State of a single transfer. It borrows the message and the document from post's caller and frees
// neither.
struct Exchange {
    const std::string *message = nullptr;
    std::size_t sent = 0;
    const document *doc = nullptr;
    // Bytes of the document that were announced in the request's length and not yet read.
    std::uint64_t docLeft = 0;
    bool readFailed = false;
    std::string body;
    std::size_t maxReply = 0;
    // Tells a reply stopped on purpose at maxReply from a genuine write error.
    bool cut = false;
    bool headSeen = false;
    bool uploaded = false;
    // Meaningful only once uploaded is true.
    clock::time_point uploadedAt;
    std::chrono::milliseconds replyHead{0};
    bool headTimedOut = false;
};

// Gives out the message first and the document after it, never both in one call; curl accepts
// short reads. With a 300-byte message, a document of 100000 bytes and room for 65536, and full
// reads from the file, the calls return 300, 65536, 34464 and then 0, which ends the body.
size_t readBody(char *buffer, size_t size, size_t count, void *user) {
    auto &x = *static_cast<Exchange *>(user);
    size_t room = size * count;
    size_t given = 0;
    if (x.sent < x.message->size()) {
        given = std::min(room, x.message->size() - x.sent);
        std::memcpy(buffer, x.message->data() + x.sent, given);
        x.sent += given;
        return given;
    }
    if (!x.doc || x.docLeft == 0)
        return 0;
    // Capped at docLeft, so a file that has grown since its size was taken can't exceed the
    // announced length.
    size_t want = static_cast<size_t>(std::min<std::uint64_t>(room, x.docLeft));
    ssize_t n;
    do
        n = ::read(x.doc->fd, buffer, want);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        // A file that shrank would leave the promised length unmet.
        x.readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    x.docLeft -= static_cast<std::uint64_t>(n);
    return static_cast<size_t>(n);
}

// The body never grows past maxReply, so room can't wrap. With 4190000 bytes held and a limit of
// 4194304, a 16384-byte chunk adds 4304 bytes and sets cut. Returning less than n makes curl stop
// with CURLE_WRITE_ERROR. A reply of exactly maxReply bytes isn't cut.
size_t writeBody(char *data, size_t size, size_t count, void *user) {
    auto &x = *static_cast<Exchange *>(user);
    size_t n = size * count;
    size_t room = x.maxReply - x.body.size();
    if (n > room) {
        x.body.append(data, room);
        x.cut = true;
        return 0;
    }
    x.body.append(data, n);
    return n;
}

// Called for each header line; the first one is enough to end the wait that progress measures.
size_t header(char *, size_t size, size_t count, void *user) {
    static_cast<Exchange *>(user)->headSeen = true;
    return size * count;
}

// A return other than 0 makes curl abort the transfer. Once a header has arrived, this wait is
// over and just the overall deadline still applies.
int progress(void *user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto &x = *static_cast<Exchange *>(user);
    if (x.headSeen)
        return 0;
    if (!x.uploaded) {
        if (ulnow < ultotal)
            return 0;
        x.uploaded = true;
        x.uploadedAt = clock::now();
    }
    if (clock::now() - x.uploadedAt >= x.replyHead) {
        x.headTimedOut = true;
        return 1;
    }
    return 0;
}

struct EasyDeleter {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// The flags matter because curl reports a stop by progress or readBody merely as an abort by
// callback. The system's error number is looked at only for a failed connect, and one not listed
// falls through to curl's own text.
base::Error transportError(CURLcode code, long osErrno, const Exchange &x, const char *detail) {
    if (x.headTimedOut || code == CURLE_OPERATION_TIMEDOUT)
        return base::Error::timeout("the printer did not answer in time: i/o timeout");
    if (code == CURLE_COULDNT_RESOLVE_HOST)
        return base::Error::network("no such host");
    if (code == CURLE_COULDNT_CONNECT) {
        switch (osErrno) {
        case ECONNREFUSED:
            return base::Error::network("connection refused");
        case EHOSTUNREACH:
            return base::Error::network("no route to host");
        case ENETUNREACH:
            return base::Error::network("network is unreachable");
        default:
            break;
        }
    }
    if (x.readFailed)
        return base::Error::other("the document could not be read to its end");
    // curl doesn't fill the error buffer for every failure; the general text for the code stands
    // in.
    std::string text = *detail ? detail : curl_easy_strerror(code);
    return base::Error::network(text);
}

}  // namespace

const char *reasonPhrase(long status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 426: return "Upgrade Required";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
    }
}

// The document is read from the descriptor's current position, and the descriptor stays open. A
// null doc sends the message alone. The deadline covers the whole transfer, connecting included.
base::Result<response> post(const std::string &address, const std::string &message, const document *doc,
                            std::chrono::milliseconds deadline, const transportLimits &limits) {
    auto url = httpURL(address);
    if (!url)
        return url.error();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Content-Type: application/ipp"));
    if (!easy || !headers)
        return base::Error::other("out of memory");
    // An empty Expect header keeps curl from asking for 100 Continue and holding the body back
    // until the printer answers.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    Exchange x;
    x.message = &message;
    x.doc = doc;
    x.docLeft = doc ? doc->size : 0;
    x.maxReply = limits.maxReply;
    x.replyHead = limits.replyHead;
    char detail[CURL_ERROR_SIZE] = {};

    CURL *e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url->c_str());
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // The length is announced before the body is sent, 100300 for a 300-byte message and a
    // 100000-byte document, so readBody has to deliver that many bytes or abort.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(message.size() + x.docLeft));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(e, CURLOPT_READDATA, &x);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &x);
    // Without this curl never calls progress.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
    // Together with the empty proxy below, this keeps proxy settings in the environment from
    // diverting the request.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    // Keeps curl from using signals for its timeouts, which would affect the whole process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);

    CURLcode code = curl_easy_perform(e);
    // A reply cut at maxReply isn't a failure here: its status is still checked and the part that
    // was kept goes to parse.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && x.cut)) {
        long osErrno = 0;
        curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &osErrno);
        return transportError(code, osErrno, x, detail);
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    // Redirects end here too, since curl doesn't follow them unless told to. A status without a
    // known phrase is given by number alone.
    if (status != 200) {
        std::string text = std::to_string(status);
        if (const char *phrase = reasonPhrase(status); *phrase)
            text += std::string(" ") + phrase;
        return base::Error::other("the printer answered " + text);
    }
    return parse(x.body);
}

}  // namespace vesk::print
