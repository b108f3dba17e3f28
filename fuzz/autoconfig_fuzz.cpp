// Reading an autoconfig document. Properties: nothing crashes; usable
// settings always name an IMAP host in lower case and sign in by password;
// an SMTP host comes with the choice of TLS it was given.
#include "fuzz/support/fuzz_support.h"
#include "veskmail/config/detect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text = vesk::fuzz::asText(data, size);
    const auto settings = vesk::config::internal::fromXML(text, "ann@example.test", "the domain's own settings");
    if (!settings)
        return 0;
    VESK_FUZZ_CHECK(!settings->imapHost.empty(), "usable settings without an IMAP host");
    for (const char c : settings->imapHost + settings->smtpHost)
        VESK_FUZZ_CHECK(!(c >= 'A' && c <= 'Z'), "host name not lower-cased");
    VESK_FUZZ_CHECK(settings->kind == "password", "autoconfig settings must sign in by password");
    VESK_FUZZ_CHECK(settings->imapPort != 0, "IMAP port left at 0");
    VESK_FUZZ_CHECK(!settings->smtpStartTLS || !settings->smtpHost.empty(), "STARTTLS without an SMTP host");
    return 0;
}
