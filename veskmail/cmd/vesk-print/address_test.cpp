/*
 * Runs httpURL over a table of addresses, covering both the rewritten URLs and the refusals. The
 * rows include an upper-case scheme, a bracketed IPv6 host, explicit ports that must survive, and
 * addresses with a foreign scheme, no host or no scheme at all.
 */
#include "veskmail/cmd/vesk-print/address.h"

#include <gtest/gtest.h>

namespace vesk::print {
namespace {

struct Case {
    const char *address;
    const char *url;  // nullptr: not a printer address
};

TEST(HttpURL, ConvertsPrinterAddresses) {
    const Case cases[] = {
        {"ipp://192.168.1.5/ipp/print", "http://192.168.1.5:631/ipp/print"},
        {"IPP://192.168.1.5/ipp/print", "http://192.168.1.5:631/ipp/print"},
        {"ipps://[fe80::1]/ipp/print", "https://[fe80::1]:631/ipp/print"},
        {"ipp://printer.local:8631/ipp/print?x=1", "http://printer.local:8631/ipp/print?x=1"},
        {"http://10.0.0.2/printers/q", "http://10.0.0.2:631/printers/q"},
        {"https://10.0.0.2:443/ipp", "https://10.0.0.2:443/ipp"},
        {"lpd://10.0.0.2/queue", nullptr},
        {"ipp:///ipp/print", nullptr},
        {"printer", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        auto url = httpURL(c.address);
        if (!c.url) {
            // ASSERT leaves the test at once, so error() below is not asked of a successful
            // result.
            ASSERT_FALSE(url) << c.address;
            // The message must quote the address as it was given, even when empty.
            EXPECT_EQ(url.error().message(), std::string("not a printer address: ") + c.address);
            continue;
        }
        ASSERT_TRUE(url) << c.address << ": " << url.error().message();
        EXPECT_EQ(*url, c.url);
    }
}

}  // namespace
}  // namespace vesk::print
