// The location lookup through wget against a local HTTPS stand-in of the
// location service, on 127.0.0.1 with a test root made by openssl: the
// default command line through the address seam (the root trusted through
// a WGETRC file) and a configured command with --ca-certificate.
#include <gtest/gtest.h>

#include <httplib.h>

#include <QSignalSpy>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "shell/services/region.h"
#include "testing/qt_test_support.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

const std::string lisbon =
    R"({"status":"success","country":"Portugal","city":"Lisbon","lat":38.7223,"lon":-9.1393,"timezone":"Europe/Lisbon"})";
const QString notFound = "Couldn't find the location. Is Wi-Fi connected?";

// Certificates of the network tests' own making: the root and a server
// certificate for 127.0.0.1.
struct Pki {
    // The script has to leave files of these three names in folder. A failure is only noted, as a
    // constructor cannot use ASSERT.
    explicit Pki(const std::string &folder) : root(folder + "/ca.pem"), cert(folder + "/server.pem"), key(folder + "/server.key")
    {
        const ProcessResult made = runProcess({"sh", sourcePath("veskmail/net/testkit/make_test_pki.sh"), folder});
        EXPECT_EQ(made.exitCode, 0) << made.err;
    }
    std::string root, cert, key;
};

// The location service's stand-in: answers GET /json/ with what the test
// set, and notes the query it was asked.
class LocationService {
public:
    explicit LocationService(const Pki &pki) : server_(pki.cert.c_str(), pki.key.c_str())
    {
        // Runs on the server's own threads while the test sets and reads the same fields, hence
        // the lock.
        server_.Get("/json/", [this](const httplib::Request &request, httplib::Response &response) {
            const std::lock_guard lock(mutex_);
            ++requests_;
            fields_ = request.get_param_value("fields");
            response.status = status_;
            response.set_content(body_, "application/json");
        });
        // The system picks a free port, so parallel runs do not collide. The port is stored before
        // the thread starts and does not change afterwards, so address() needs no lock.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already, so a request waits in the backlog.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LocationService()
    {
        // Stopping makes the listen call return; the thread must then be joined, as destroying a
        // joinable one ends the program.
        server_.stop();
        thread_.join();
    }

    void answer(std::string body, int status = 200)
    {
        const std::lock_guard lock(mutex_);
        body_ = std::move(body);
        status_ = status;
    }
    QString address() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }
    int requests() const
    {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    std::string fields() const
    {
        const std::lock_guard lock(mutex_);
        return fields_;
    }

private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    std::string body_;
    int status_ = 200;
    // Guards the body, status, request count and fields; mutable so that the const getters can
    // lock it.
    mutable std::mutex mutex_;
    int requests_ = 0;
    std::string fields_;
};

class RegionLookupTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared: the folder first, then the certificates in
    // it, then the server that loads them. Moving service_ above pki_ would break this.
    RegionLookupTest() : pki_(dir_.path() + "/pki"), service_(pki_)
    {
        // Two wget configurations, one trusting the test root and one empty; a test chooses
        // between them through WGETRC.
        writeFile(dir_.file("wgetrc"), "ca_certificate = " + pki_.root + "\n");
        writeFile(dir_.file("empty-wgetrc"), "");
    }

    // Runs one lookup to its end; the signal's arguments.
    QList<QVariant> detect(Region &region)
    {
        // Attached before the lookup starts, so that even an immediate failure is recorded.
        QSignalSpy detected(&region, &Region::detected);
        region.detect();
        // Longer than the 15 s that wget is given, so its own timeout is seen as a result first.
        EXPECT_TRUE(waitUntil([&] { return detected.size() == 1; }, 30000));
        // Empty when no signal came, so callers check for the two arguments, ok and message,
        // before reading them.
        return detected.isEmpty() ? QList<QVariant>{} : detected.at(0);
    }

    QString settingsPath() const { return QString::fromStdString(dir_.file("settings.ini")); }

    TempDir dir_;
    // Differs from the zone in the good reply, so a change to Europe/Lisbon can only come from the
    // lookup.
    ScopedEnv tz_{"TZ", "Europe/Berlin"};
    ScopedEnv geo_{"VESK_GEO_CMD", nullptr};
    // Keeps the user's own wget configuration out of the tests. It takes its path from dir_, so it
    // has to stay declared after it.
    ScopedEnv wgetrc_{"WGETRC", dir_.file("empty-wgetrc")};
    // A proxy from the environment could otherwise stand between wget and 127.0.0.1.
    ScopedEnv proxies_[4]{{"http_proxy", nullptr}, {"https_proxy", nullptr}, {"HTTPS_PROXY", nullptr}, {"all_proxy", nullptr}};
    Pki pki_;
    LocationService service_;
};

TEST_F(RegionLookupTest, DefaultCommandAsksTheServiceItsQuery)
{
    // Replaces the fixture's empty configuration for this test; wget inherits it when the lookup
    // starts it.
    ScopedEnv wgetrc("WGETRC", dir_.file("wgetrc"));
    service_.answer(lisbon);
    Region region(settingsPath(), Region::Seams{service_.address()});
    EXPECT_EQ(region.lookupAddress(), service_.address() + "/json/?fields=status,country,city,lat,lon,timezone");
    const QList<QVariant> result = detect(region);
    ASSERT_EQ(result.size(), 2);
    EXPECT_TRUE(result.at(0).toBool());
    EXPECT_EQ(result.at(1).toString(), "Lisbon, Portugal");
    EXPECT_EQ(region.timeZone(), "Europe/Lisbon");
    EXPECT_DOUBLE_EQ(region.latitude(), 38.7223);
    // What the server received, which shows that the query reached it whole.
    EXPECT_EQ(service_.fields(), "status,country,city,lat,lon,timezone");
}

TEST_F(RegionLookupTest, DefaultCommandOutcomes)
{
    // A latitude of -300 is dropped to 0 while the city is still accepted, and a reply without a
    // country gives a message ending in a comma and a space. The other failures leave the latitude
    // at its default.
    const struct {
        const char *name;
        bool trusted;
        std::string body;
        int status;
        bool ok;
        QString message;
        double latitude;
    } cases[] = {
        {"untrusted certificate", false, lisbon, 200, false, notFound, 0},
        {"server error", true, lisbon, 500, false, notFound, 0},
        {"oversized reply", true, R"({"status":"success","pad":")" + std::string(100000, 'x') + R"("})", 200, false,
         notFound, 0},
        {"out of range", true, R"({"status":"success","city":"Far","lat":-300,"lon":12.5})", 200, true, "Far, ", 0},
        {"in range", true, R"({"status":"success","city":"Near","lat":-33.9,"lon":18.4})", 200, true, "Near, ", -33.9},
    };
    for (const auto &c : cases) {
        ScopedEnv wgetrc("WGETRC", dir_.file(c.trusted ? "wgetrc" : "empty-wgetrc"));
        service_.answer(c.body, c.status);
        // All rows share one settings file, so their order matters: a stored latitude of -33.9
        // would be loaded again by any failing row placed after the last one.
        Region region(settingsPath(), Region::Seams{service_.address()});
        const QList<QVariant> result = detect(region);
        ASSERT_EQ(result.size(), 2) << c.name;
        EXPECT_EQ(result.at(0).toBool(), c.ok) << c.name;
        EXPECT_EQ(result.at(1).toString(), c.message) << c.name;
        EXPECT_DOUBLE_EQ(region.latitude(), c.latitude) << c.name;
    }
}

TEST_F(RegionLookupTest, ConfiguredWgetCommand)
{
    // The single quotes keep the shell from treating the question mark in the address as a
    // pattern.
    const std::string wget = "wget -q -T 15 --ca-certificate=" + pki_.root + " -O - '" +
                             service_.address().toStdString() + "/json/?fields=status,country,city,lat,lon,timezone'";
    // The 70000 spaces are valid JSON padding before a good reply, so only its length can make
    // that row fail. The row ending in exit 1 delivers the same good reply and fails by its exit
    // code alone.
    const struct {
        const char *name;
        std::string command;
        std::string body;
        bool ok;
        QString message;
    } cases[] = {
        {"Lisbon", wget, lisbon, true, "Lisbon, Portugal"},
        {"no place", wget, R"({"status":"success"})", true, ", "},
        {"exit 1 after a good reply", wget + "; exit 1", lisbon, false, notFound},
        {"oversized", wget, std::string(70000, ' ') + lisbon, false, notFound},
    };
    for (const auto &c : cases) {
        // Has to be set before the Region is built, which reads the variable once in its
        // constructor.
        ScopedEnv geo("VESK_GEO_CMD", c.command);
        service_.answer(c.body);
        Region region(settingsPath());
        // The server counts over all rows, so each one is measured against the count before it.
        const int before = service_.requests();
        const QList<QVariant> result = detect(region);
        ASSERT_EQ(result.size(), 2) << c.name;
        EXPECT_EQ(result.at(0).toBool(), c.ok) << c.name;
        EXPECT_EQ(result.at(1).toString(), c.message) << c.name;
        EXPECT_EQ(service_.requests(), before + 1) << c.name;
    }
}

TEST_F(RegionLookupTest, SecondCallWhileOneRunsAsksNothing)
{
    ScopedEnv wgetrc("WGETRC", dir_.file("wgetrc"));
    // The sleep holds the first lookup open while the second call is made.
    ScopedEnv geo("VESK_GEO_CMD", "sleep 0.3; wget -q -T 15 -O - '" + service_.address().toStdString() + "/json/'");
    service_.answer(lisbon);
    Region region(settingsPath());
    QSignalSpy detected(&region, &Region::detected);
    region.detect();
    region.detect();
    ASSERT_TRUE(waitUntil([&] { return detected.size() == 1; }, 30000));
    // The condition is never true, so this just runs the event loop for 300 ms and lets a wrongly
    // started second lookup show itself; the result is ignored on purpose.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(detected.size(), 1);
    EXPECT_EQ(service_.requests(), 1);
}

}  // namespace
