/*
 * Carries out one HTTP exchange on libcurl and holds the process-wide default transport. roundTrip
 * resolves the host, pins the addresses, sets up an easy handle and gives it to perform, which
 * drives it through a multi handle so that the context can end it early. Meanwhile the callbacks
 * fill one Transfer: onHeader collects the head, onBody settles the status and takes the body,
 * onOpenSocket may refuse an address. On an error, failure reads the flags left there before
 * libcurl's code. TLS settings and the default slot each sit behind their own mutex.
 */
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include <fmt/format.h>

#include "veskmail/dnsfix/resolver.h"
#include "veskmail/http/http.h"
#include "veskmail/http/url.h"

namespace vesk::http {
namespace {

using base::Error;
using Clock = std::chrono::steady_clock;

// Runs from the CurlTransport constructor, so libcurl's global state is ready before a transport
// makes its first handle; call_once lets several threads construct transports at the same time.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// What the callbacks of one exchange share.
struct Transfer {
    const Exchange *exchange = nullptr;
    CURL *easy = nullptr;
    Response head;
    bool headDone = false;
    bool redirect = false;
    // Counts streamed bytes as well as collected ones, so the size limit holds with a sink too;
    // redirect bodies are not counted.
    std::size_t received = 0;
    bool tooLarge = false;
    bool stoppedBySink = false;
    // Holds the first refusal only; later ones in the same exchange leave it as it is.
    std::optional<Error> refusedAddress;
    X509_STORE *roots = nullptr;
};

// Other 3xx codes, such as 304, count as ordinary responses, and their bodies are delivered.
bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Takes one header line per call: "Content-Type: text/html\r\n" loses its line end, splits at the
// first colon and is stored as "Content-Type" and "text/html". The blank line that ends a head has
// no colon and adds nothing. Returning less than the full length would make libcurl abort the
// transfer.
size_t onHeader(char *data, size_t size, size_t count, void *user) {
    auto &transfer = *static_cast<Transfer *>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.substr(0, 5) == "HTTP/") {
        // A new status line (after 100 Continue, or a proxy's answer) starts a new head.
        transfer.head.headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        transfer.head.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    return size * count;
}

// Called at the first piece of body and again after the transfer; headDone makes the second call
// do nothing. A redirect needs both a redirect status and a Location header, so a 302 without one
// is handled as a final response.
void completeHead(Transfer &transfer) {
    if (transfer.headDone) {
        return;
    }
    transfer.headDone = true;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &transfer.head.status);
    transfer.redirect = isRedirect(transfer.head.status) && transfer.head.header("Location").has_value();
}

size_t onBody(char *data, size_t size, size_t count, void *user) {
    auto &transfer = *static_cast<Transfer *>(user);
    const size_t length = size * count;
    completeHead(transfer);
    if (transfer.redirect) {
        return length;  // the body of a redirect is not wanted
    }
    const auto limit = transfer.exchange->limits.maxBodyBytes;
    transfer.received += length;
    // Tested before the piece is passed on, so no byte beyond the limit is delivered: with a limit
    // of 100, pieces of 60 and 50 make 110, and the second is dropped. A body of exactly 100
    // passes.
    if (limit && transfer.received > limit) {
        transfer.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (transfer.exchange->sink) {
        if (!(*transfer.exchange->sink)(transfer.head, std::string_view(data, length))) {
            transfer.stoppedBySink = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } else {
        transfer.head.body.append(data, length);
    }
    return length;
}

// Checks the very address libcurl is about to connect to. After CURL_SOCKET_BAD libcurl may still
// try another address of the host; if that one succeeds, the exchange does too and the stored
// refusal goes unused.
curl_socket_t onOpenSocket(void *user, curlsocktype, curl_sockaddr *address) {
    auto &transfer = *static_cast<Transfer *>(user);
    if (const auto &check = transfer.exchange->limits.checkAddress) {
        const auto ip = netaddr::ipFromSockaddr(&address->addr);
        auto verdict = ip ? check(*ip) : base::Result<void>(Error::other("not an IP address"));
        if (!verdict) {
            if (!transfer.refusedAddress) {
                transfer.refusedAddress = std::move(verdict).error();
            }
            return CURL_SOCKET_BAD;
        }
    }
    // SOCK_CLOEXEC sets the flag as the socket is created, so a fork and exec on another thread
    // cannot inherit it.
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

CURLcode onSslContext(CURL *, void *sslContext, void *user) {
    auto &transfer = *static_cast<Transfer *>(user);
    // The set1 form takes a reference of its own, so freeing the SSL_CTX does not free the
    // caller's store.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX *>(sslContext), transfer.roots);
    return CURLE_OK;
}

// Drives the transfer until it ends, waking at once when the context ends.
CURLcode perform(const base::Context &context, CURL *easy, bool *canceled) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    curl_multi_add_handle(multi.get(), easy);
    // The hook captures the bare multi handle, so it must not run once that handle is cleaned up.
    // curl_multi_wakeup may be called from another thread, and a wakeup sent before the poll
    // starts makes that poll return at once.
    auto hook = context.onDone([raw = multi.get()] { curl_multi_wakeup(raw); });
    CURLcode result = CURLE_OK;
    int running = 1;
    while (true) {
        // Tested before the first curl_multi_perform, so a context that has already ended opens no
        // connection.
        if (context.done()) {
            *canceled = true;
            break;
        }
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            // The multi interface reports a transfer's own outcome only through this message;
            // curl_multi_perform returning CURLM_OK says nothing about it.
            while (CURLMsg *message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE) {
                    result = message->data.result;
                }
            }
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    hook.release();
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

std::string hostPortOf(const ParsedUrl &url) { return netaddr::joinHostPort(url.host, std::to_string(url.port)); }

// Turns a failed transfer into an Error. The flags go first because libcurl sees only their
// effects: a refused address looks like a failed connection, and a body stopped by onBody like a
// write error.
Error failure(const base::Context &context, CURLcode code, const Transfer &transfer, const ParsedUrl &url,
              const char *detail) {
    const auto &request = transfer.exchange->request;
    const std::string prefix = describe(request.method, request.url);
    if (transfer.refusedAddress) {
        return transfer.refusedAddress->wrap(prefix);
    }
    if (transfer.tooLarge) {
        return Error::other(
            fmt::format("{}: response body is larger than {} bytes", prefix, transfer.exchange->limits.maxBodyBytes));
    }
    if (transfer.stoppedBySink) {
        return Error::other(prefix + ": body reading stopped");
    }
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        // If the context has an error by now, its kind and message win over the plain timeout.
        if (auto why = context.err()) {
            return why->wrapAs(why->kind(), prefix + ": " + why->message());
        }
        return Error::timeout(prefix + ": i/o timeout");
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &osError);
        const std::string reason = osError ? std::strerror(int(osError)) : detail;
        return Error::network(fmt::format("{}: dial tcp {}: {}", prefix, hostPortOf(url), reason));
    }
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return Error::network(prefix + ": " + detail);
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verify = X509_V_OK;
        curl_easy_getinfo(transfer.easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        const std::string reason = verify != X509_V_OK ? X509_verify_cert_error_string(verify) : detail;
        return Error::tls(prefix + ": certificate verify failed: " + reason);
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return Error::tls(prefix + ": tls: " + detail);
    default:
        return Error::other(prefix + ": " + detail);
    }
}

}  // namespace

CurlTransport::CurlTransport() { initCurlOnce(); }

std::optional<TlsSettings> CurlTransport::tls() const {
    std::lock_guard lock(mutex_);
    return tls_;
}

void CurlTransport::setTls(std::optional<TlsSettings> settings) {
    std::lock_guard lock(mutex_);
    tls_ = settings;
}

base::Result<Response> CurlTransport::roundTrip(const base::Context &context, const Exchange &exchange) {
    const auto &request = exchange.request;
    auto url = parseUrl(request.url);
    if (!url) {
        return Error::other(describe(request.method, request.url) + ": " + url.error().message());
    }
    // Resolve here, so the process's resolver decides, and pin the answer.
    std::unique_ptr<curl_slist, ListDeleter> pinned;
    // A host that is already an IP address needs neither lookup nor pinning.
    if (!netaddr::parseIp(url->host)) {
        auto addresses = dnsfix::resolver()->lookupHost(context, url->host);
        if (!addresses) {
            return addresses.error().wrap(describe(request.method, request.url));
        }
        std::string entry = url->host + ":" + std::to_string(url->port) + ":";
        for (std::size_t i = 0; i < addresses->size(); ++i) {
            const auto &ip = (*addresses)[i];
            entry += (i ? "," : "") + (ip.family == AF_INET6 ? "[" + ip.text() + "]" : ip.text());
        }
        pinned.reset(curl_slist_append(nullptr, entry.c_str()));
    }

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    Transfer transfer;
    transfer.exchange = &exchange;
    transfer.easy = easy.get();
    transfer.head.url = request.url;  // a sink reading a redirected body needs its base
    char detail[CURL_ERROR_SIZE] = {};
    CURL *e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_RESOLVE, pinned.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &transfer);
    if (request.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        // Replaces only the verb; whether a body is sent is decided by the POSTFIELDS options
        // below.
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // POST, PUT and PATCH come here even with an empty body, so that they announce a length of 0.
    // libcurl does not copy the data, so request.body must stay unchanged until the transfer ends;
    // the explicit size lets it contain NUL bytes.
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    }
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto &header : request.headers) {
        // libcurl reads "Name:" as an order to drop that header; "Name;" sends it with an empty
        // value.
        const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (exchange.limits.connectTimeout.count() > 0) {
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(exchange.limits.connectTimeout.count()));
    }
    if (exchange.deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*exchange.deadline - Clock::now());
        // A timeout of 0 would mean none to libcurl, so it must not get that far. The cast cuts to
        // whole milliseconds: with 0.4 ms left, the count is 0 and the request times out here. The
        // time spent on the lookup above has already been used up.
        if (left.count() <= 0) {
            return Error::timeout(describe(request.method, request.url) + ": i/o timeout");
        }
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(left.count()));
    }
    // Works on a copy, so a setTls during the transfer affects later exchanges only.
    if (const auto settings = tls()) {
        if (settings->roots) {
            transfer.roots = settings->roots;
            curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
            curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &transfer);
        }
        if (settings->minVersion) {
            curl_easy_setopt(e, CURLOPT_SSLVERSION, settings->minVersion);
        }
    }

    bool canceled = false;
    const CURLcode code = perform(context, e, &canceled);
    // Must come before the test of code, since perform leaves it at CURLE_OK when the context ends
    // the loop.
    if (canceled) {
        const auto why = context.err().value_or(Error::canceled("context canceled"));
        return why.wrapAs(why.kind(), describe(request.method, request.url) + ": " + why.message());
    }
    if (code != CURLE_OK) {
        return failure(context, code, transfer, *url, detail[0] ? detail : curl_easy_strerror(code));
    }
    // Without a body onBody never ran, as after HEAD or a 204, and the status would still be 0.
    completeHead(transfer);
    transfer.head.url = request.url;
    return std::move(transfer.head);
}

namespace {

// Callers must hold defaultMutex while they use the reference. The CurlTransport is made on first
// use.
std::shared_ptr<Transport> &defaultSlot() {
    static std::shared_ptr<Transport> transport = std::make_shared<CurlTransport>();
    return transport;
}

std::mutex defaultMutex;

}  // namespace

// Hands out a shared copy, so an exchange in progress keeps its transport alive even if the
// default is replaced.
std::shared_ptr<Transport> defaultTransport() {
    std::lock_guard lock(defaultMutex);
    return defaultSlot();
}

void setDefaultTransport(std::shared_ptr<Transport> transport) {
    std::lock_guard lock(defaultMutex);
    defaultSlot() = std::move(transport);
}

void setDefaultRoots(X509_STORE *roots) {
    const auto transport = defaultTransport();
    // Exactly our own type: a derived transport may have TLS rules of its own.
    if (!transport || typeid(*transport) != typeid(CurlTransport)) {
        return;
    }
    auto &standard = static_cast<CurlTransport &>(*transport);
    // Starts from the present settings so that minVersion survives; if there are none, from an
    // empty TlsSettings.
    auto settings = standard.tls().value_or(TlsSettings{});
    settings.roots = roots;
    standard.setTls(settings);
}

}  // namespace vesk::http
