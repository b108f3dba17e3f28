#pragma once
// The HTTP client every companion program uses: libcurl underneath, names
// resolved by the process-wide resolver of dnsfix and pinned for libcurl,
// redirects followed here so that every hop is resolved (and checked) the
// same way, per-request limits, and bodies either collected or streamed.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/x509_vfy.h>

#include "veskmail/base/context.h"
#include "veskmail/base/result.h"
#include "veskmail/netaddr/address.h"

namespace vesk::http {

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::string body;
};

struct Response {
    long status = 0;
    std::vector<Header> headers;
    std::string body;  // empty when the body was streamed
    std::string url;   // where the response came from, after redirects

    // The first header of that name, in any letter case.
    std::optional<std::string> header(std::string_view name) const;
};

// Receives the final response's head and each piece of its body as it
// arrives; returning false stops the transfer.
using BodySink = std::function<bool(const Response &head, std::string_view piece)>;

// Run on every address just before it is connected to (redirects and
// proxies included); an error refuses the connection and becomes the
// request's error.
using AddressCheck = std::function<base::Result<void>(const netaddr::IpAddress &address)>;

struct Limits {
    std::chrono::milliseconds timeout{0};         // the whole request, redirects and body included; 0: none
    std::chrono::milliseconds connectTimeout{0};  // each connection set-up; 0: libcurl's own
    std::size_t maxBodyBytes = 0;                 // 0: no limit; a longer body fails the request
    int maxRedirects = 10;
    AddressCheck checkAddress;
};

// One exchange without redirects.
struct Exchange {
    const Request &request;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    const Limits &limits;
    // Streams the body unless the response turns out to be a redirect.
    const BodySink *sink = nullptr;
};

class Transport {
public:
    virtual ~Transport() = default;
    virtual base::Result<Response> roundTrip(const base::Context &context, const Exchange &exchange) = 0;
};

struct TlsSettings {
    X509_STORE *roots = nullptr;  // trusted roots; null: libcurl's default bundle
    long minVersion = 0;          // a CURL_SSLVERSION_* value; 0: libcurl's default
};

// The standard transport, on libcurl.
class CurlTransport : public Transport {
public:
    CurlTransport();
    base::Result<Response> roundTrip(const base::Context &context, const Exchange &exchange) override;

    std::optional<TlsSettings> tls() const;
    void setTls(std::optional<TlsSettings> settings);

private:
    mutable std::mutex mutex_;
    std::optional<TlsSettings> tls_;
};

// The transport of every client that is given none of its own. It starts as
// a CurlTransport without TLS settings; replace it only at start-up.
std::shared_ptr<Transport> defaultTransport();
void setDefaultTransport(std::shared_ptr<Transport> transport);
// Makes the default transport verify servers against roots (the programs
// hand it the pool of certs at start-up) while it is still the standard
// CurlTransport; its other TLS settings stay. A transport of another kind
// keeps its own TLS.
void setDefaultRoots(X509_STORE *roots);

class Client {
public:
    explicit Client(Limits limits = {}, std::shared_ptr<Transport> transport = nullptr);

    base::Result<Response> get(const base::Context &context, const std::string &url,
                               std::vector<Header> headers = {}) const;
    // The whole body in Response::body.
    base::Result<Response> send(const base::Context &context, Request request) const;
    // The body through the sink; the returned response has an empty body.
    base::Result<Response> stream(const base::Context &context, Request request, const BodySink &sink) const;

private:
    base::Result<Response> run(const base::Context &context, Request request, const BodySink *sink) const;

    Limits limits_;
    std::shared_ptr<Transport> transport_;
};

// "GET https://host/path": the request as error texts name it. The query is
// left out, since services put their keys there.
std::string describe(const std::string &method, const std::string &url);

}  // namespace vesk::http
