/*
 * Turns a printer address into the HTTP URL to post to, using libcurl's URL parser. httpURL parses
 * the address, swaps the scheme, adds a port if none is given and reads the whole URL back; a
 * failure at any step gives the same error, which quotes the address.
 */
#include "veskmail/cmd/vesk-print/address.h"

#include <curl/curl.h>

#include <memory>

#include "veskmail/base/text.h"

namespace vesk::print {
namespace {

struct UrlDeleter {
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
    void operator()(char *text) const { curl_free(text); }
};
using Text = std::unique_ptr<char, TextDeleter>;

// Null when the URL lacks the part. libcurl allocates the text, so it is released with curl_free,
// not delete.
Text part(CURLU *url, CURLUPart which) {
    char *out = nullptr;
    if (curl_url_get(url, which, &out, 0) != CURLUE_OK)
        return nullptr;
    return Text(out);
}

}  // namespace

base::Result<std::string> httpURL(const std::string &address) {
    auto bad = base::Error::other("not a printer address: " + address);
    // libcurl reads "ipp:///path" as the host "path"; such an address has none.
    if (auto slashes = address.find("://"); slashes == std::string::npos || address.compare(slashes + 3, 1, "/") == 0)
        return bad;
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    // The flag lets schemes through that libcurl cannot transfer, such as ipp; the scheme check
    // below then narrows them to four.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return bad;
    Text scheme = part(url.get(), CURLUPART_SCHEME);
    Text host = part(url.get(), CURLUPART_HOST);
    if (!scheme || !host || !*host.get())
        return bad;
    std::string s = base::toLower(scheme.get());
    if (s == "ipp")
        s = "http";
    else if (s == "ipps")
        s = "https";
    else if (s != "http" && s != "https")
        return bad;
    if (curl_url_set(url.get(), CURLUPART_SCHEME, s.c_str(), 0) != CURLUE_OK)
        return bad;
    // Without a default-port flag, libcurl reports no port unless the address names one, so an
    // explicit 443 is kept.
    if (!part(url.get(), CURLUPART_PORT) && curl_url_set(url.get(), CURLUPART_PORT, "631", 0) != CURLUE_OK)
        return bad;
    Text whole = part(url.get(), CURLUPART_URL);
    if (!whole)
        return bad;
    return std::string(whole.get());
}

}  // namespace vesk::print
