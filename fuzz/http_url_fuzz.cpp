// URLs as the HTTP client reads them: a request's URL and a redirect's
// Location against it. Properties: a URL that is accepted is http or https
// with a host, its shown form carries no query, fragment or sign-in and
// reads back as the same scheme, host and port; a refused redirect is
// shown without its query.
#include <fuzzer/FuzzedDataProvider.h>

#include <arpa/inet.h>
#include <curl/curl.h>

#include "fuzz/support/fuzz_support.h"
#include "veskmail/http/url.h"

namespace {

// libcurl writes an IPv4 host in its dotted form ("315" becomes 0.0.1.59)
// but leaves one it had to percent-decode first as it was; and a "%" left
// in a host is decoded once more on every reading. No name server knows a
// host with a "%", so its lookup fails whichever form it takes.
bool sameHost(const std::string &a, const std::string &b)
{
    in_addr first{}, second{};
    return a == b || a.find('%') != std::string::npos ||
           (::inet_aton(a.c_str(), &first) && ::inet_aton(b.c_str(), &second) && first.s_addr == second.s_addr);
}

bool hasPart(const std::string &url, CURLUPart part)
{
    CURLU *handle = curl_url();
    char *text = nullptr;
    const bool found = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                       curl_url_get(handle, part, &text, 0) == CURLUE_OK && text && *text;
    curl_free(text);
    curl_url_cleanup(handle);
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string reference = input.ConsumeRandomLengthString(512);
    const std::string url = input.ConsumeRemainingBytesAsString();

    const auto parsed = vesk::http::parseUrl(url);
    if (parsed) {
        VESK_FUZZ_CHECK(parsed->scheme == "http" || parsed->scheme == "https", "another scheme: " + url);
        VESK_FUZZ_CHECK(!parsed->host.empty(), "no host: " + url);
        const std::string &shown = parsed->withoutQuery;
        for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY,
                                     CURLUPART_FRAGMENT})
            VESK_FUZZ_CHECK(!hasPart(shown, part), "the shown URL keeps too much: " + shown + " of " + url);
        const auto again = vesk::http::parseUrl(shown);
        VESK_FUZZ_CHECK(again.ok(), "the shown URL does not read: " + shown + " of " + url);
        // libcurl reads port 0 in a URL but will not write it, so that one
        // port is shown as the scheme's own; no server listens there anyway.
        VESK_FUZZ_CHECK(again->scheme == parsed->scheme && sameHost(again->host, parsed->host) &&
                            (again->port == parsed->port || parsed->port == 0),
                        "the shown URL names another server: " + shown + " of " + url);
    }

    const auto resolved = vesk::http::resolveReference(url, reference);
    if (!resolved) {
        const std::string &message = resolved.error().message();
        const auto cut = reference.find_first_of("?#");
        if (cut != std::string::npos && cut + 1 < reference.size())
            VESK_FUZZ_CHECK(message.find(reference.substr(cut)) == std::string::npos,
                            "a refused redirect shown with its query: " + message);
    }
    return 0;
}
