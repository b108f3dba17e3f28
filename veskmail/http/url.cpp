#include "veskmail/http/url.h"

#include <curl/curl.h>

#include <memory>

#include "veskmail/base/number.h"

namespace vesk::http {
namespace {

using base::Error;

struct UrlDeleter {
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};

std::string part(CURLU *url, CURLUPart which, unsigned flags = 0) {
    char *text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) {
        return {};
    }
    std::string out(text);
    curl_free(text);
    return out;
}

}  // namespace

base::Result<ParsedUrl> parseUrl(const std::string &text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return Error::other("not a valid URL");
    }
    ParsedUrl parsed;
    parsed.scheme = part(url.get(), CURLUPART_SCHEME);
    if (parsed.scheme != "http" && parsed.scheme != "https") {
        return Error::other("unsupported protocol scheme \"" + parsed.scheme + "\"");
    }
    parsed.host = part(url.get(), CURLUPART_HOST);
    if (parsed.host.size() >= 2 && parsed.host.front() == '[' && parsed.host.back() == ']') {
        parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
    }
    if (parsed.host.empty()) {
        return Error::other("no host in URL");
    }
    // A host that decodes to a control character or a space names no server,
    // and its URL could not be written out again to be read back.
    for (const unsigned char c : parsed.host) {
        if (c <= ' ' || c == 0x7f) {
            return Error::other("not a valid host in URL");
        }
    }
    const std::string port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    parsed.port = base::parseDigits<std::uint16_t>(port).value_or(0);
    // Left out on purpose: user name, password, query and fragment.
    std::unique_ptr<CURLU, UrlDeleter> shown(curl_url());
    curl_url_set(shown.get(), CURLUPART_SCHEME, parsed.scheme.c_str(), 0);
    curl_url_set(shown.get(), CURLUPART_HOST, part(url.get(), CURLUPART_HOST).c_str(), 0);
    if (const auto explicitPort = part(url.get(), CURLUPART_PORT); !explicitPort.empty()) {
        curl_url_set(shown.get(), CURLUPART_PORT, explicitPort.c_str(), 0);
    }
    curl_url_set(shown.get(), CURLUPART_PATH, part(url.get(), CURLUPART_PATH).c_str(), 0);
    parsed.withoutQuery = part(shown.get(), CURLUPART_URL);
    return parsed;
}

base::Result<std::string> resolveReference(const std::string &base, const std::string &reference) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) {
        // Shown without its query and fragment: services put their keys there.
        return Error::other("bad redirect location \"" + reference.substr(0, reference.find_first_of("?#")) + "\"");
    }
    return part(url.get(), CURLUPART_URL);
}

}  // namespace vesk::http
