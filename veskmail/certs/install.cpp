#include <typeinfo>

#include "veskmail/certs/certs.h"
#include "veskmail/http/http.h"

namespace vesk::certs {

void Install() {
    const auto transport = http::defaultTransport();
    // Someone put another transport in place: its TLS is its own business.
    if (!transport || typeid(*transport) != typeid(http::CurlTransport)) {
        return;
    }
    auto &standard = static_cast<http::CurlTransport &>(*transport);
    auto settings = standard.tls().value_or(http::TlsSettings{});
    settings.roots = Pool();
    standard.setTls(settings);
}

}  // namespace vesk::certs
