/*
 * Checks settings detection at three levels: the provider table through Known, the autoconfig
 * helpers called directly, and Detect from end to end. The end-to-end tests hand Detect a client
 * and a resolver that lead to a loopback HTTPS server and a fake name server. LoopbackTransport
 * turns the original host into the first part of the path, so a test picks the source that answers
 * by registering a route, and counts the URLs asked for to see how far detection went. What nobody
 * serves or records counts as a failed source, which is how the later sources and the final guess
 * are reached.
 */
#include "veskmail/config/detect.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "veskmail/base/quote.h"
#include "veskmail/base/text.h"
#include "veskmail/certs/certs.h"
#include "veskmail/dnsfix/dead_table.h"
#include "veskmail/dnsfix/fake_name_server.h"
#include "veskmail/dnsfix/stub_resolver.h"
#include "veskmail/http/http.h"
#include "veskmail/http/testkit/local_server.h"
#include "veskmail/net/testkit/test_pki.h"

namespace vesk::config {
namespace {

using internal::fromXML;

// The addresses sit on the edges of the matching rule. "yahoo.co.uk.fake" matches because a listed
// domain may be followed by "." and more, while "gmail.community" does not, since "gmail.com" is
// followed there by a letter. "notyahoo.com" fails because a match has to begin at the start of
// the domain.
TEST(Known, ProviderTable) {
    struct Case {
        const char *address;
        const char *provider;  // nullptr: no row
        const char *kind;
        const char *imapHost;
        int smtpPort;
        bool startTls;
        bool appPassword;
        bool savesSent;
    } cases[] = {
        {"  Ann.Lee@GMail.com ", "Gmail", "password", "imap.gmail.com", 465, false, true, true},
        {"x@googlemail.com", "Gmail", "password", "imap.gmail.com", 465, false, true, true},
        {"x@hotmail.com", "Outlook", "microsoft", kMicrosoft365Imap, 587, true, false, true},
        {"x@outlook.com.br", "Outlook", "microsoft", kMicrosoft365Imap, 587, true, false, true},
        {"x@hotmail.es", "Outlook", "microsoft", kMicrosoft365Imap, 587, true, false, true},
        {"x@yahoo.com", "Yahoo", "password", "imap.mail.yahoo.com", 465, false, true, true},
        {"x@yahoo.co.uk.fake", "Yahoo", "password", "imap.mail.yahoo.com", 465, false, true, true},
        {"x@yahoo.es", "Yahoo", "password", "imap.mail.yahoo.com", 465, false, true, true},
        {"x@icloud.com", "iCloud", "password", "imap.mail.me.com", 587, true, true, false},
        {"x@fastmail.fm", "Fastmail", "password", "imap.fastmail.com", 465, false, true, false},
        {"x@mail.com", "mail.com", "password", "imap.mail.com", 465, false, false, false},
        {"x@proton.me", "Proton Mail", "", "", 0, false, false, false},
        {"x@tutanota.com", "Tuta", "", "", 0, false, false, false},
        {"x@gmail.community", nullptr, "", "", 0, false, false, false},
        {"x@notyahoo.com", nullptr, "", "", 0, false, false, false},
        {"x@example.test", nullptr, "", "", 0, false, false, false},
        {"no-at-sign", nullptr, "", "", 0, false, false, false},
    };
    for (const auto &c : cases) {
        const auto got = Known(c.address);
        // A row without a provider expects no match at all; its other columns are filler and are
        // not compared.
        if (!c.provider) {
            EXPECT_FALSE(got) << c.address;
            continue;
        }
        // Has to be an ASSERT: the lines below dereference the optional, which is undefined when
        // it is empty.
        ASSERT_TRUE(got) << c.address;
        EXPECT_EQ(got->provider, c.provider) << c.address;
        EXPECT_EQ(got->kind, c.kind) << c.address;
        EXPECT_EQ(got->imapHost, c.imapHost) << c.address;
        // Holds for unsupported providers too: the table code sets 993 for every row, even where
        // the SMTP port is 0.
        EXPECT_EQ(got->imapPort, 993) << c.address;
        EXPECT_EQ(got->smtpPort, c.smtpPort) << c.address;
        EXPECT_EQ(got->smtpStartTLS, c.startTls) << c.address;
        EXPECT_EQ(got->appPassword, c.appPassword) << c.address;
        EXPECT_EQ(got->savesSent, c.savesSent) << c.address;
        // For the providers listed here, an app password and a text explaining it come together or
        // not at all.
        EXPECT_EQ(got->appPassword, !got->help.empty()) << c.address;
        EXPECT_EQ(got->source, "known provider");
        // Only the blanks go. The typed capitals stay in the user name, though the domain is
        // matched in lower case.
        EXPECT_EQ(got->user, std::string(base::trimSpace(c.address)));
        // A matched row has either a way to sign in or a reason why it is unsupported, never both
        // and never neither.
        EXPECT_EQ(got->unsupported.empty(), !got->kind.empty()) << c.address;
    }
}

TEST(Known, Texts) {
    EXPECT_EQ(Known("a@proton.me")->unsupported,
              "Proton Mail only works with other mail apps through Proton Mail Bridge on a computer, which a tablet "
              "can't run.");
    EXPECT_EQ(Known("a@tuta.com")->unsupported, "Tuta mail can only be read in Tuta's own apps.");
    EXPECT_EQ(Known("a@aol.com")->help, "AOL needs an app password: Account Security > Generate app password");
    // rfind with position 0 can only match at the very start, so this is a prefix test; the
    // address that ends the text is left unchecked.
    EXPECT_EQ(Known("a@gmail.com")->help.rfind("Gmail needs an app password: turn on 2-Step Verification, then "
                                               "create one at ", 0),
              0u);
}

// Covers a missing "@", an empty domain, a second "@" and blank input. The message quotes the
// trimmed text, so "  @" is reported as "@", and the error is of the User kind.
TEST(Detect, NotAnAddress) {
    for (const char *typed : {"ann", "ann@", "a@b@c", "  @", ""}) {
        auto got = Detect(base::Context(), typed);
        ASSERT_FALSE(got) << typed;
        EXPECT_EQ(got.error().message(), base::quote(base::trimSpace(typed)) + " is not an email address");
        EXPECT_TRUE(got.error().is(base::ErrorKind::User));
    }
}

TEST(Autoconfig, UserTemplates) {
    struct Case {
        const char *pattern;
        const char *user;
    } cases[] = {
        {"", "Ann.Lee@Example.TEST"},
        {"  ", "Ann.Lee@Example.TEST"},
        {"%EMAILADDRESS%", "Ann.Lee@Example.TEST"},
        {"%EMAILLOCALPART%", "Ann.Lee"},
        {"%EMAILLOCALPART%@%EMAILDOMAIN%", "Ann.Lee@example.test"},
        {"mail-%EMAILLOCALPART%", "mail-Ann.Lee"},
        {"fixed", "fixed"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(internal::user(c.pattern, "Ann.Lee@Example.TEST"), c.user) << c.pattern;
}

// The rule counts labels and knows nothing of public suffixes, which is why "mx.example.co.uk"
// gives "co.uk". A trailing dot is dropped before counting, and a name of a single label comes
// back unchanged.
TEST(Autoconfig, Registrable) {
    struct Case {
        const char *host;
        const char *domain;
    } cases[] = {{"MX1.Mail.Example.COM.", "example.com"}, {"example.com", "example.com"}, {"localhost", "localhost"},
                 {"mx.example.co.uk", "co.uk"}, {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(internal::registrable(c.host), c.domain) << c.host;
}

// The refused characters are those that would end the host part of a URL or change its meaning: a
// slash, a question mark, "#", a port's colon, a user's "@". Empty labels are refused as well,
// while letters outside ASCII pass.
TEST(Autoconfig, PlainHostNames) {
    struct Case {
        const char *domain;
        bool plain;
    } cases[] = {{"example.test", true},       {"bücher.example", true},  {"a-b.c", true},
                 {"evil.test/x", false},       {"evil.test?x=", false},   {"evil.test#", false},
                 {"evil.test:8080", false},    {"user@evil.test", false}, {"evil test", false},
                 {"", false},                  {".test", false},          {"a..b", false},
                 {"evil.test\\x", false},      {"[::1]", false},          {"evil.test%2f", false}};
    for (const auto &c : cases)
        EXPECT_EQ(internal::plainHostName(c.domain), c.plain) << c.domain;
}

// Wraps server entries in a minimal autoconfig document. An empty name still writes the
// displayName element, which is how the fallback to the domain is tested.
std::string document(const std::string &servers, const std::string &name = "Example Mail") {
    return "<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"example.test\">"
           "<displayName>" + name + "</displayName>" + servers + "</emailProvider></clientConfig>";
}

// The arguments are pasted in without XML escaping, so they must not contain "<" or "&".
std::string entry(const std::string &element, const std::string &type, const std::string &host,
                   const std::string &port, const std::string &socket, const std::string &user = "%EMAILADDRESS%") {
    return "<" + element + " type=\"" + type + "\"><hostname>" + host + "</hostname><port>" + port +
           "</port><socketType>" + socket + "</socketType><username>" + user + "</username></" + element + ">";
}

// A document is usable only with an IMAP server on SSL; the outgoing server is optional. In the
// second case the POP3 and plain entries are passed over and "imap2" wins, its empty port becoming
// 993; among the outgoing ones the plain entry and the one without a host are skipped. A port such
// as "465x" rejects the whole document rather than just that server.
TEST(Autoconfig, Documents) {
    // The capitals are deliberate: the expected host is "imap.example.test", so host names must
    // come back lower-cased.
    const std::string imapSsl = entry("incomingServer", "imap", "IMAP.Example.test", "993", "SSL");
    struct Case {
        const char *name;
        std::string xml;
        bool usable;
        // The defaults let unusable rows stop early, and they equal what a document without a
        // qualifying outgoing server must give: an empty host and port 0.
        const char *imapHost = "";
        int imapPort = 0;
        const char *smtpHost = "";
        int smtpPort = 0;
        bool startTls = false;
    } cases[] = {
        {"ssl imap and starttls smtp",
         document(imapSsl + entry("outgoingServer", "smtp", "SMTP.example.test", "587", "STARTTLS")), true,
         "imap.example.test", 993, "smtp.example.test", 587, true},
        {"first qualifying servers win",
         document(entry("incomingServer", "pop3", "pop.example.test", "995", "SSL") +
                  entry("incomingServer", "imap", "plain.example.test", "143", "plain") +
                  entry("incomingServer", "IMAP", "imap2.example.test", "", "ssl") + imapSsl +
                  entry("outgoingServer", "smtp", "open.example.test", "25", "plain") +
                  entry("outgoingServer", "smtp", "", "465", "SSL") +
                  entry("outgoingServer", "SMTP", "out.example.test", "465", "ssl")),
         true, "imap2.example.test", 993, "out.example.test", 465, false},
        {"starttls imap only", document(entry("incomingServer", "imap", "imap.example.test", "143", "STARTTLS")),
         false},
        {"plain smtp only", document(imapSsl + entry("outgoingServer", "smtp", "smtp.example.test", "25", "plain")),
         true, "imap.example.test", 993, "", 0, false},
        {"port not a number", document(imapSsl + entry("outgoingServer", "smtp", "s.example.test", "465x", "SSL")),
         false},
        {"any root element",
         "<whatever><emailProvider>" + imapSsl + "</emailProvider></whatever>", true, "imap.example.test", 993},
        {"not xml", "<clientConfig><emailProvider>", false},
        {"empty", "", false},
    };
    for (const auto &c : cases) {
        const auto got = fromXML(c.xml, "ann@example.test", "the domain's own settings");
        ASSERT_EQ(got.has_value(), c.usable) << c.name;
        if (!got)
            continue;
        EXPECT_EQ(got->imapHost, c.imapHost) << c.name;
        EXPECT_EQ(got->imapPort, c.imapPort) << c.name;
        EXPECT_EQ(got->smtpHost, c.smtpHost) << c.name;
        EXPECT_EQ(got->smtpPort, c.smtpPort) << c.name;
        EXPECT_EQ(got->smtpStartTLS, c.startTls) << c.name;
        EXPECT_EQ(got->kind, "password");
        EXPECT_EQ(got->user, "ann@example.test");
        EXPECT_EQ(got->source, "the domain's own settings");
    }
    // An empty display name falls back to the address's domain, lower-cased.
    EXPECT_EQ(fromXML(document(imapSsl, ""), "ann@Example.TEST", "s")->provider, "example.test");
    EXPECT_EQ(fromXML(document(imapSsl), "ann@example.test", "s")->provider, "Example Mail");
}

// Sends every request to the loopback server, the original host moved into
// the path ("https://host/p?q" to "https://127.0.0.1:port/host/p?q"), and
// keeps the URLs asked for.
class LoopbackTransport : public http::Transport {
public:
    explicit LoopbackTransport(int port) : port_(port) {}
    base::Result<http::Response> roundTrip(const base::Context &context, const http::Exchange &exchange) override {
        const std::string &url = exchange.request.url;
        {
            // The lock covers only the list, not the request, so concurrent requests do not wait
            // for each other. The URL is noted before sending, which means that requests that fail
            // are counted too.
            std::lock_guard lock(mutex_);
            asked_.push_back(url);
        }
        http::Request request = exchange.request;
        const auto rest = url.find("://") + 3;
        request.url = "https://127.0.0.1:" + std::to_string(port_) + "/" + url.substr(rest);
        // The caller's deadline, limits and sink go along unchanged, so the client's own bounds,
        // such as the size of a document, are still in force in these tests.
        return inner_->roundTrip(context, {request, exchange.deadline, exchange.limits, exchange.sink});
    }
    // Returns a copy made under the lock, which stays valid while further requests are recorded.
    std::vector<std::string> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    int port_;
    std::shared_ptr<http::Transport> inner_ = http::defaultTransport();
    std::mutex mutex_;
    std::vector<std::string> asked_;
};

class Detection : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The loopback server speaks HTTPS, so its root
    // has to be trusted before a client connects.
    static void SetUpTestSuite() {
        net::testing::trustTestRoot();
        http::setDefaultRoots(certs::Pool());
    }
    // Each step needs the one before: the transport takes the server's port and the client takes
    // the transport. EachSourceInTurn calls this again by hand to get a server without routes and
    // an empty list of URLs; the name server and the dead table are not renewed by that.
    void SetUp() override {
        server = http::testing::httpsServer(true);
        transport = std::make_shared<LoopbackTransport>(server->port());
        http::Limits limits;
        limits.timeout = std::chrono::seconds(5);
        client.emplace(limits, transport);
        resolver = dnsfix::makeStubResolver({names.address()}, table, {.tryTimeout = std::chrono::milliseconds(500)});
    }
    // The path starts with the original host, as in
    // "/autoconfig.example.test/mail/config-v1.1.xml". Routes are matched without the query, so an
    // added "?emailaddress=" still arrives here. The body is captured by value because the handler
    // outlives this call.
    void serve(const std::string &path, const std::string &body) {
        server->routes().Get(path, [body](const httplib::Request &, httplib::Response &response) {
            response.set_content(body, "application/xml");
        });
    }
    // A failure is recorded and then turned into empty Settings, so the caller's comparisons can
    // run on without touching a missing value.
    Settings detect(const std::string &address) {
        auto got = Detect(base::Context(), address, &*client, resolver.get());
        EXPECT_TRUE(got) << got.error().message();
        return got.value_or(Settings{});
    }

    std::unique_ptr<http::testing::LocalServer> server;
    std::shared_ptr<LoopbackTransport> transport;
    std::optional<http::Client> client;
    dnsfix::testing::FakeNameServer names{dnsfix::testing::FakeNameServer::Mode::Answer};
    dnsfix::DeadTable table;
    // Declared after the name server and the dead table, so the fixture lets go of the resolver
    // before those two are destroyed.
    std::shared_ptr<dnsfix::Resolver> resolver;
};

// The outgoing server asks for the local part only and the incoming one for the whole address.
// MailServerRecords expects the whole address, so this pins that the incoming server's template
// decides the user name.
const std::string kDocument =
    document(entry("incomingServer", "imap", "imap.example.test", "993", "SSL") +
             entry("outgoingServer", "smtp", "smtp.example.test", "465", "SSL", "%EMAILLOCALPART%"));

// Each case serves a single path, so every source before it fails, and the number of requests
// equals its place in the order: database, autoconfig host, well-known path.
TEST_F(Detection, EachSourceInTurn) {
    struct Case {
        const char *path;
        const char *source;
        std::size_t requests;
    } cases[] = {
        {"/autoconfig.thunderbird.net/v1.1/example.test", "Thunderbird settings database", 1},
        {"/autoconfig.example.test/mail/config-v1.1.xml", "the domain's own settings", 2},
        {"/example.test/.well-known/autoconfig/mail/config-v1.1.xml", "the domain's own settings", 3},
    };
    for (const auto &c : cases) {
        // Without a new server the previous case's route would still answer first, and the URL
        // counts would add up over the cases.
        SetUp();
        serve(c.path, kDocument);
        const Settings got = detect(" Ann+tag@Example.test ");
        EXPECT_EQ(got.source, c.source) << c.path;
        EXPECT_EQ(got.imapHost, "imap.example.test");
        EXPECT_EQ(got.smtpHost, "smtp.example.test");
        EXPECT_EQ(got.provider, "Example Mail");
        EXPECT_EQ(transport->asked().size(), c.requests) << c.path;
    }
    // The transport is the last case's, where all three sources were asked, so index 1 is the
    // autoconfig host.
    const auto asked = transport->asked();
    ASSERT_EQ(asked.size(), 3u);
    // The address is percent-encoded in the query. A bare "+" could be read as a space by the
    // receiving side, hence "%2B".
    EXPECT_EQ(asked[1], "https://autoconfig.example.test/mail/config-v1.1.xml?emailaddress=Ann%2Btag%40Example.test");
}

// Except for one database entry no autoconfig document is served, so each address gets as far as
// its MX records. "mx.fastmail.com" leads to the Fastmail row, "messagingengine.com" has no row
// and is looked up in the database, and a mail server inside the address's own domain says nothing
// new, so "self.test" ends in a guess, as does a domain without records.
TEST_F(Detection, MailServerRecords) {
    names.addMx("work.test", 10, "work-test.mail.protection.outlook.com");
    names.addMx("shop.test", 5, "aspmx.l.google.com");
    names.addMx("shop.test", 20, "alt1.aspmx.l.google.com");
    names.addMx("self.test", 10, "mx1.self.test");
    names.addMx("hosted.test", 10, "in1-smtp.messagingengine.com");
    names.addMx("fm.test", 10, "mx.fastmail.com");
    // Named after the last two labels of the mail server "in1-smtp.messagingengine.com", not after
    // the address's domain "hosted.test".
    serve("/autoconfig.thunderbird.net/v1.1/messagingengine.com", kDocument);
    struct Case {
        const char *address;
        const char *provider;
        const char *kind;
        const char *smtpHost;
        const char *source;
    } cases[] = {
        {"ann@work.test", "Microsoft 365 (work.test)", "microsoft", kMicrosoft365Smtp, "mail-server records"},
        {"ann@shop.test", "Google Workspace (shop.test)", "password", "smtp.gmail.com", "mail-server records"},
        {"ann@self.test", "self.test", "password", "smtp.self.test", "guess"},
        {"ann@hosted.test", "Example Mail", "password", "smtp.example.test",
         "Thunderbird settings database (by mail server)"},
        {"ann@fm.test", "Fastmail", "password", "smtp.fastmail.com", "mail-server records"},
        {"ann@nomx.test", "nomx.test", "password", "smtp.nomx.test", "guess"},
    };
    for (const auto &c : cases) {
        const Settings got = detect(c.address);
        EXPECT_EQ(got.provider, c.provider) << c.address;
        EXPECT_EQ(got.kind, c.kind) << c.address;
        EXPECT_EQ(got.smtpHost, c.smtpHost) << c.address;
        EXPECT_EQ(got.source, c.source) << c.address;
        EXPECT_EQ(got.user, c.address);
    }
    // A Workspace domain signs in as Gmail does, so it must carry the same app password text as
    // the table's row.
    const Settings workspace = detect("ann@shop.test");
    EXPECT_TRUE(workspace.appPassword);
    EXPECT_EQ(workspace.help, Known("a@gmail.com")->help);
    // The guess puts "imap." and "smtp." before the domain and takes ports 993 and 465, without
    // STARTTLS.
    const Settings guess = detect("ann@self.test");
    EXPECT_EQ(guess.imapHost, "imap.self.test");
    EXPECT_EQ(guess.imapPort, 993);
    EXPECT_EQ(guess.smtpPort, 465);
    EXPECT_FALSE(guess.smtpStartTLS);
}

// Pasted into a URL, such a domain would change its parts: "#x" would turn the rest of the path
// into a fragment, and ":444" would choose the port. Detection still succeeds with a guess, and
// the empty list proves that not one request was sent.
TEST_F(Detection, DomainThatIsNoHostNameNeverReachesAUrl) {
    for (const char *address : {"ann@evil.test/x", "ann@evil.test?a=", "ann@evil.test:444", "ann@evil.test#x"}) {
        const Settings got = detect(address);
        EXPECT_EQ(got.source, "guess") << address;
    }
    EXPECT_TRUE(transport->asked().empty());
}

// Three kinds of bad answer in the order of the sources: an error status, broken XML, and a
// well-formed document whose only server does not qualify. The first one carries a perfectly good
// document, so only its status can rule it out. Three requests show that each failure led on to
// the next source.
TEST_F(Detection, BadAnswersMoveOn) {
    server->routes().Get("/autoconfig.thunderbird.net/v1.1/example.test",
                         [](const httplib::Request &, httplib::Response &response) {
                             response.status = 500;
                             response.set_content(kDocument, "application/xml");
                         });
    serve("/autoconfig.example.test/mail/config-v1.1.xml", "<not xml");
    serve("/example.test/.well-known/autoconfig/mail/config-v1.1.xml",
          document(entry("incomingServer", "imap", "imap.example.test", "143", "STARTTLS")));
    const Settings got = detect("ann@example.test");
    EXPECT_EQ(got.source, "guess");
    EXPECT_EQ(transport->asked().size(), 3u);
}

// The padding alone is 1,048,576 bytes, so the cut falls among the blanks, after the root element
// has closed, and what is left is still well-formed.
TEST_F(Detection, OnlyTheFirstMebibyteOfADocumentCounts) {
    // Past the limit comes what would spoil the document if it were read.
    serve("/autoconfig.thunderbird.net/v1.1/example.test", kDocument + std::string(1 << 20, ' ') + "<broken");
    const Settings got = detect("ann@example.test");
    // The first source has to be the one that answered; had the document been rejected, detection
    // would have gone on to another.
    EXPECT_EQ(got.source, "Thunderbird settings database");
    EXPECT_EQ(got.imapHost, "imap.example.test");
}

}  // namespace
}  // namespace vesk::config
