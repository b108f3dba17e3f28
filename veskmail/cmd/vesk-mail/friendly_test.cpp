/*
 * Runs one table of errors through friendly and compares whole sentences. Many rows hold the
 * trigger words of two rules at once, so they pin down which rule wins as well as what it says.
 * Moving a rule in friendly should therefore be checked against these rows first.
 */
#include "veskmail/cmd/vesk-mail/friendly.h"

#include <gtest/gtest.h>

namespace vesk::mail {
namespace {

using base::Error;

// Examples of the order: "AADSTS50059: no tenant; timeout" gets the account sentence because that
// rule comes before the timeout one, and the DNS row names its host although the text contains
// "certificate". In "wait 15350 ms: timeout" the digits 535 follow a 1, so they are no reply code
// and the timeout rule answers. An empty message matches no rule and comes back empty.
TEST(Friendly, RulesInOrder) {
    struct Case {
        const char *why;
        // Only the user and DNS kinds change the outcome. For refused, timeout, tls and other
        // errors the message text alone decides, so those rows would give the same sentence under
        // another of these kinds.
        Error error;
        // The full expected text, including the server's own words where the rule quotes them, in
        // their original letter case.
        std::string sentence;
    } cases[] = {
        {"a user sentence passes unchanged", Error::user("Type what to look for."), "Type what to look for."},
        {"a wrapped user sentence wins even over timeout",
         Error::user("The login timeout setting is wrong.").wrap("add"), "The login timeout setting is wrong."},
        {"public client flows off", Error::other("AADSTS7000218: the request body must contain client_secret"),
         "Microsoft sign-in is turned off for Vellora (\"Allow public client flows\" is off in its app registration)."},
        {"account type not served, before timeout",
         Error::other("AADSTS50059: no tenant; timeout"),
         "Microsoft doesn't accept Vellora for this kind of account: AADSTS50059: no tenant; timeout"},
        {"tenant code 700016", Error::other("AADSTS700016: app not found"),
         "Microsoft doesn't accept Vellora for this kind of account: AADSTS700016: app not found"},
        {"dns failure names the host even with certificate in it",
         Error::dns("certificate.example.org", "lookup certificate.example.org: no such host").wrap("dial"),
         "Couldn't reach certificate.example.org. Is Wi-Fi connected?"},
        {"imap refusal in any case",
         Error::refused("a2 NO [authenticationFailed] Invalid credentials (failure)"),
         "The address or password wasn't accepted. a2 NO [authenticationFailed] Invalid credentials (failure)"},
        {"smtp 535", Error::refused("535 5.7.8 Username and Password not accepted"),
         "The address or password wasn't accepted. 535 5.7.8 Username and Password not accepted"},
        {"smtp 535 after what was sent", Error::refused("AUTH PLAIN: 535 Authentication credentials invalid"),
         "The address or password wasn't accepted. AUTH PLAIN: 535 Authentication credentials invalid"},
        {"smtp 535 opening a reply of many lines", Error::refused("535-5.7.8 Username and Password not accepted."),
         "The address or password wasn't accepted. 535-5.7.8 Username and Password not accepted."},
        {"535 inside a port is no reply code", Error::timeout("dial tcp 127.0.0.1:53537: i/o timeout"),
         "The mail server didn't answer in time. Try again, or check Wi-Fi."},
        {"535 as a port is no reply code", Error::timeout("read 127.0.0.1:535: deadline exceeded"),
         "The mail server didn't answer in time. Try again, or check Wi-Fi."},
        {"535 ending a longer number is no reply code", Error::timeout("wait 15350 ms: timeout"),
         "The mail server didn't answer in time. Try again, or check Wi-Fi."},
        {"a timed-out dial", Error::timeout("dial tcp 127.0.0.1:993: i/o timeout"),
         "The mail server didn't answer in time. Try again, or check Wi-Fi."},
        {"an ended deadline", Error::timeout("context deadline exceeded").wrap("sync"),
         "The mail server didn't answer in time. Try again, or check Wi-Fi."},
        {"an untrusted certificate", Error::tls("tls: certificate verify failed: self-signed certificate"),
         "The mail server's security certificate couldn't be checked (tls: certificate verify failed: self-signed "
         "certificate). Is the tablet's date and time right?"},
        {"x509 texts", Error::tls("x509: certificate has expired"),
         "The mail server's security certificate couldn't be checked (x509: certificate has expired). Is the "
         "tablet's date and time right?"},
        {"refused connection",
         Error::other("dial tcp 127.0.0.1:1: connect: Connection refused"),
         "The mail server refused the connection (dial tcp 127.0.0.1:1: connect: Connection refused). The server "
         "settings may be wrong."},
        {"no account passes unchanged", Error::other("no account \"nosuch\""), "no account \"nosuch\""},
        {"an empty message gives the empty sentence", Error::other(""), ""},
    };
    // EXPECT rather than ASSERT, so one failing rule doesn't hide the results of the rows after
    // it; why names the row.
    for (const auto &c : cases)
        EXPECT_EQ(friendly(c.error), c.sentence) << c.why;
}

}  // namespace
}  // namespace vesk::mail
