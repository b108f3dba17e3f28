// vesk-update itself against a loopback update service: the test build
// trusts the tests' key, names are answered by a fake name server, the
// service's certificate by the test root, and systemd by the fakes.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "testing/refusing_port.h"
#include "testing/sandbox_guard.h"
#include "testing/test_support.h"
#include "veskmail/base/json.h"
#include "veskmail/cmd/vesk-update/testkit/test_package.h"
#include "veskmail/dnsfix/fake_name_server.h"
#include "veskmail/http/testkit/local_server.h"
#include "veskmail/net/testkit/test_pki.h"
#include "veskmail/signed/testkit/signer.h"

namespace {

// Runs during static initialisation, before main and so before any test can start a program or
// write a file. Only the call matters; the variable exists to trigger it.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace std::chrono_literals;
using vesk::base::Json;
using vesk::signedupdate::testing::Signer;
using vesk::testing::fileExists;
using vesk::testing::makeExecutable;
using vesk::testing::ProcessResult;
using vesk::testing::readFile;
using vesk::testing::TempDir;
using vesk::testing::writeFile;
using vesk::update::testing::release;
using vesk::update::testing::sha256Hex;
using vesk::update::testing::TarEntry;
using vesk::update::testing::tarball;

// The path comes from the build as a macro. This program has the tests' key built in, unlike the
// developer build that one test starts instead.
const char *kTestBuild = VESK_UPDATE_TEST_PROGRAM;

// One request as the service received it. Tests compare the number, order and contents of these to
// prove what the program did or did not ask for.
struct Seen {
    std::string path;
    std::string query;
    std::string userAgent;
};

// Public: the tables of cases arrange the service through it.
class UpdateProgram : public ::testing::Test {
public:
    void SetUp() override {
        // A folder name with a quote, a blank and a dollar: paths are data.
        base = dir.file("it's a $HOME");
        root = base + "/vesk";
        // run() leaves VESK_UPDATE_DIR unset, so the program derives this folder itself from the
        // root. The path here must match that derivation.
        work = base + "/vellora-update";
        writeFile(root + "/VERSION", "1.0\n");
        writeFile(root + "/packages/pro/engine", "1.0\n");
        writeFile(root + "/packages/pro/name", "Pro 1.0\n");
        writeFile(root + "/bin/vesk-shell", "old shell");
        writeFile(root + "/qml/Main.qml", "old page");
        writeFile(root + "/bin/vesk-start",
                  "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/../started.part\"\n"
                  "mv \"$(dirname \"$0\")/../started.part\" \"$(dirname \"$0\")/../started\"\n");
        makeExecutable(root + "/bin/vesk-start");
        // The installation's own vesk-update is the test build too, so whatever is started from
        // that path knows the tests' key.
        std::filesystem::create_symlink(kTestBuild, root + "/bin/vesk-update");
        // The service's name leads to loopback only through the fake name server, whose address
        // run() passes in MAIL_DNS.
        names.addA("update.service.test", "127.0.0.1");
        addRoutes();
        // The install script climbs three folders from work/unpacked/vellora-2.0: to unpacked, to
        // work, to base. From there vesk/VERSION is the installation's file.
        setPackage(tarball(release("vellora-2.0", "echo installing; printf '2.0\\n' > ../../../vesk/VERSION\n")));
    }

    // The handlers capture the fixture and read its fields when a request arrives, not when they
    // are registered. A test can therefore change status or body between two runs without touching
    // the routes.
    void addRoutes() {
        server->routes().Get("/wp-json/vellora/v1/update/latest.json",
                             [this](const httplib::Request &request, httplib::Response &response) {
                                 record(request);
                                 response.status = latestStatus;
                                 response.set_content(latestBody, "application/json");
                             });
        server->routes().Get(R"(/wp-json/vellora/v1/update/files/(.+))",
                             [this](const httplib::Request &request, httplib::Response &response) {
                                 record(request);
                                 serveFile(response);
                             });
    }

    // The new server starts without routes, so they must be added again. Its address differs as
    // well, which is why serviceUrl() asks the current server each time.
    void useUntrustedServer() {
        server = vesk::http::testing::httpsServer(false);
        addRoutes();
    }

    // With a refusing port the host name stays the same, so the lookup still succeeds and only the
    // connection fails.
    std::string serviceUrl() const {
        return refusing ? "https://update.service.test:" + std::to_string(refusing->port()) + "/wp-json/vellora"
                        : server->url("https", "/wp-json/vellora/", "update.service.test");
    }

    // Called on the server's threads while the test thread may read the list, hence the lock.
    void record(const httplib::Request &request) {
        std::lock_guard lock(mutex);
        std::string query;
        for (const auto &[key, value] : request.params)
            query += (query.empty() ? "" : "&") + key + "=" + value;
        seen.push_back({request.path, query, request.get_header_value("User-Agent")});
    }

    // Picks how the package is sent: without end, broken off, or whole. The providers run after
    // this function has returned, so they capture only the fixture and no locals.
    void serveFile(httplib::Response &response) {
        response.status = fileStatus;
        if (endless) {
            response.set_chunked_content_provider("application/gzip", [this](size_t, httplib::DataSink &sink) {
                const std::string chunk(64 * 1024, 'z');
                for (int i = 0; i < 4096; ++i) {  // bounded: 256 MiB
                    // A failed write means the client has hung up; returning false ends the
                    // transfer instead of producing the rest.
                    if (!sink.write(chunk.data(), chunk.size()))
                        return false;
                    // Counts only chunks the sink accepted. The counter is atomic because the test
                    // reads it from another thread.
                    endlessSent += chunk.size();
                }
                sink.done();
                return true;
            });
            return;
        }
        if (cutOff) {
            // Promises the whole package, sends half, and hangs up.
            response.set_content_provider(fileBody.size(), "application/gzip",
                                          [this](size_t, size_t, httplib::DataSink &sink) {
                                              // The length announced is the full size, so stopping
                                              // at half makes the body incomplete for the client,
                                              // rather than a shorter but complete file.
                                              sink.write(fileBody.data(), fileBody.size() / 2);
                                              return false;
                                          });
            return;
        }
        response.set_content(fileBody, "application/gzip");
    }

    // The notice's fields; served signed by the test key unless a test
    // serves a token of its own.
    Json notice(const std::string &version = "2.0") const {
        // Hash and size come from package, not from fileBody, so altering fileBody alone makes the
        // service send something the notice does not vouch for. The OS range 3.10 to 3.20 encloses
        // the 3.16 that run() reports. The notes hold characters that the program's JSON escapes.
        // The file name stays the same whatever version is asked for.
        return Json{{"version", version},     {"file", "vellora-2.0.tar.gz"}, {"sha256", sha256Hex(package)},
                    {"size", package.size()}, {"notes", "Faster <ink> & more"}, {"published", 1765000000},
                    {"minOS", "3.10"},        {"maxOS", "3.20"},                {"channel", "pro"},
                    {"label", "Pro 2.0"}};
    }
    // Signer and kind can be replaced to make tokens that are well formed but must be refused.
    void serveNotice(const Json &fields, const Signer &by = Signer::testKey(), const std::string &kind = "upd1") {
        serveToken(by.token(kind, fields.dump()));
    }
    void serveToken(const std::string &token) {
        // Resets the status too, so serving a notice after an arranged failure makes the service
        // answer normally again.
        latestStatus = 200;
        latestBody = Json{{"manifest", token}}.dump();
    }
    // The package must be set before notice() is called, since the notice takes its hash and size
    // from it. This also replaces any notice served earlier, so a test wanting its own fields
    // calls serveNotice() afterwards.
    void setPackage(const std::string &bytes) {
        package = bytes;
        fileBody = bytes;
        serveNotice(notice());
    }

    // Starts the real program as a separate process with a controlled environment. The service's
    // address is worked out at each call, so a server swapped or a port refused since the last run
    // takes effect.
    ProcessResult run(const std::vector<std::string> &args, std::map<std::string, std::string> env = {},
                      const std::string &program = kTestBuild) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        vesk::testing::ProcessOptions options;
        // Certificates are trusted through the test root file alone: the certificate folder named
        // here is never created, so it adds none.
        options.env = {
            {"VESK_ROOT", root},
            {"VESK_UPDATE_URL", serviceUrl()},
            {"MAIL_DNS", names.address()},
            {"SSL_CERT_FILE", vesk::net::testing::testPki().rootFile},
            {"SSL_CERT_DIR", dir.file("no-certs")},
            {"VESK_OS_VERSION", "3.16"},
            {"FAKEBIN_LOG", dir.file("fakebin.log")},
        };
        // Removed so that values in the environment of whoever runs the tests cannot change paths,
        // channel or mode.
        options.unsetEnv = {"VESK_UPDATE_DIR", "VESK_PACKAGE", "VESK_ONLY", "VESK_UPDATE_DRYRUN"};
        // Applied last, so a test's own values win over the defaults above.
        for (auto &[key, value] : env)
            options.env[key] = value;
        options.timeout = 120s;
        return vesk::testing::runProcess(argv, options);
    }

    // The failure line of a run that must not have changed the installation.
    void expectFailure(const ProcessResult &r, const std::string &sentence, const std::string &current = "1.0") {
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const Json line{{"current", current}, {"error", sentence}, {"ok", false}};
        EXPECT_EQ(r.out, line.dump() + "\n");
    }

    // Looks at each trace an install would leave: version, program file, the start script's record
    // and the call to systemd-run. The log is searched for that one name, not required to be
    // empty.
    void expectInstallationUntouched() {
        EXPECT_EQ(readFile(root + "/VERSION"), "1.0\n");
        EXPECT_EQ(readFile(root + "/bin/vesk-shell"), "old shell");
        EXPECT_FALSE(fileExists(root + "/started"));
        EXPECT_EQ(readFile(dir.file("fakebin.log")).find("systemd-run"), std::string::npos);
    }

    mode_t modeOf(const std::string &path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        // The mask drops the file type and keeps the permission bits with setuid, setgid and
        // sticky, so a folder of mode 0700 compares equal to 0700.
        return info.st_mode & 07777;
    }

    // Returns a copy made under the lock, which stays steady even if the server records more.
    std::vector<Seen> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }

    std::string describeLine(bool downloaded, const std::string &warning = "", bool compatible = true) const {
        return "{\"available\":true,\"compatible\":" + std::string(compatible ? "true" : "false") +
               ",\"current\":\"1.0\",\"downloaded\":" + (downloaded ? "true" : "false") +
               ",\"installed\":\"Pro 1.0\",\"label\":\"Pro 2.0\",\"latest\":\"2.0\","
               "\"notes\":\"Faster \\u003cink\\u003e \\u0026 more\",\"ok\":true,\"published\":1765000000,"
               "\"sizeMB\":0,\"warning\":\"" + warning + "\"}\n";
    }

    TempDir dir;
    std::string base, root, work;
    vesk::dnsfix::testing::FakeNameServer names{vesk::dnsfix::testing::FakeNameServer::Mode::Answer};
    // Presents a certificate the test root vouches for; useUntrustedServer() swaps in one it does
    // not.
    std::unique_ptr<vesk::http::testing::LocalServer> server = vesk::http::testing::httpsServer(true);
    std::mutex mutex;
    std::vector<Seen> seen;
    // What the notice promises. fileBody below is what the service really sends; the two are equal
    // until a test changes one.
    std::string package;
    int latestStatus = 200;
    std::string latestBody;
    int fileStatus = 200;
    std::string fileBody;
    // If both this and cutOff were set, this one would win, because serveFile() tests it first.
    bool endless = false;
    bool cutOff = false;
    // While this is set, serviceUrl() points at its port and the real server gets no requests.
    std::unique_ptr<vesk::testing::RefusingPort> refusing;
    std::atomic<std::size_t> endlessSent{0};
};

TEST_F(UpdateProgram, AnUnknownCommandWritesOnlyTheUsage) {
    // A wrong word, a known command in the wrong case and an option: matching is exact, and there
    // is no special help option. The usage goes to standard error, leaving standard output empty
    // for callers that expect JSON there.
    for (const char *command : {"bogus", "Status", "--help"}) {
        const auto r = run({command});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "usage: vesk-update check | download | install | rollback | status\n");
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(UpdateProgram, TheDeveloperBuildSaysSoAndStatusStillWorks) {
    const auto developer = vesk::testing::builtProgram("vesk-update");
    // No arguments at all means status. The missing key shows as configured false, yet the command
    // succeeds.
    const auto status = run({}, {}, developer);
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_EQ(status.out, "{\"configured\":false,\"current\":\"1.0\",\"ok\":true}\n");
    expectFailure(run({"check"}, {}, developer), "this build has no update service (developer build)");
    expectFailure(run({"download"}, {}, developer), "this build has no update service (developer build)");
    // The missing key is reported before the missing cache: nothing has been checked yet, but the
    // sentence is not "check for updates first".
    expectFailure(run({"install"}, {}, developer), "no public key built in");
    // The test build has a key but, without VESK_UPDATE_URL, no service.
    expectFailure(run({"check"}, {{"VESK_UPDATE_URL", ""}}), "this build has no update service (developer build)");
    EXPECT_TRUE(requests().empty());
}

TEST_F(UpdateProgram, StatusIsOfflineWithoutWithAndWithATamperedCache) {
    const auto bare = run({"status"});
    EXPECT_EQ(bare.out, "{\"configured\":true,\"current\":\"1.0\",\"ok\":true}\n");
    writeFile(base + "/vellora-previous/VERSION", "0.9\n");
    writeFile(work + "/result", "failed\n");
    // The kept version and the last result are each reported once their file exists, trimmed of
    // the newline. No arguments and "status" are the same command, so both forms are used here.
    const auto withFiles = run({});
    EXPECT_EQ(withFiles.out,
              "{\"configured\":true,\"current\":\"1.0\",\"lastResult\":\"failed\",\"ok\":true,\"previous\":\"0.9\"}\n");

    ASSERT_EQ(run({"check"}).exitCode, 0);
    // From here the service cannot be reached, so a status that tried the network could not hide
    // it behind a good answer.
    refusing = std::make_unique<vesk::testing::RefusingPort>(vesk::testing::RefusingPort::Kind::Tcp);
    const auto cachedLine = run({"status"}).out;
    const auto describe = describeLine(false);
    // Takes the opening with available and compatible from the check line, then spells out the
    // merged rest in sorted order: configured comes before current, and lastResult falls between
    // label and latest.
    EXPECT_EQ(cachedLine, describe.substr(0, describe.find("\"current\"")) +
                              "\"configured\":true,\"current\":\"1.0\",\"downloaded\":false,\"installed\":\"Pro 1.0\","
                              "\"label\":\"Pro 2.0\",\"lastResult\":\"failed\",\"latest\":\"2.0\",\"notes\":"
                              "\"Faster \\u003cink\\u003e \\u0026 more\",\"ok\":true,\"previous\":\"0.9\","
                              "\"published\":1765000000,\"sizeMB\":0,\"warning\":\"\"}\n");

    // A cache altered on the tablet is verified again and ignored.
    auto cache = vesk::base::parseJson(readFile(root + "/data/update.json")).value();
    const auto token = cache["manifest"].get<std::string>();
    // Well formed and of the right kind, but signed by a key the program does not know. Version
    // 9.9 would show in the output if it were believed.
    const auto forged = Signer::fresh().token("upd1", notice("9.9").dump());
    // Three ways to spoil the cache: a foreign signature, a token two characters short, and a file
    // that is not JSON. The first two are wrapped in a proper cache object, so that only the token
    // is wrong.
    for (const std::string &bad : {forged, token.substr(0, token.size() - 2), std::string("not json")}) {
        writeFile(root + "/data/update.json", bad == "not json" ? bad : Json{{"checked", 1}, {"manifest", bad}}.dump());
        // The line equals the one from before any check: no key of a rejected notice may remain,
        // and the command does not fail.
        EXPECT_EQ(run({"status"}).out, withFiles.out);
    }
}

TEST_F(UpdateProgram, CheckDescribesTheNoticeAndCachesIt) {
    const auto r = run({"check"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, describeLine(false));
    const auto got = requests();
    // Exactly one request: a check must not start fetching the package.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "/wp-json/vellora/v1/update/latest.json");
    EXPECT_EQ(got[0].query, "channel=pro");
    // The version in the user agent is the installed one, not the one offered.
    EXPECT_EQ(got[0].userAgent, "Vellora/1.0");
    EXPECT_GT(names.udpQueries(), 0) << "the service's name was not looked up through MAIL_DNS";
    // Folder and file are for the owner alone, whatever the umask of the test run would have
    // given.
    EXPECT_EQ(modeOf(root + "/data"), 0700u);
    EXPECT_EQ(modeOf(root + "/data/update.json"), 0600u);
    const auto cache = vesk::base::parseJson(readFile(root + "/data/update.json")).value();
    // The signed token itself is kept, not its decoded fields; that is what lets later runs verify
    // it again.
    EXPECT_EQ(cache["manifest"], Json::parse(latestBody)["manifest"]);
    EXPECT_GT(cache["checked"].get<std::int64_t>(), 1700000000);
}

TEST_F(UpdateProgram, CompatibilityRoundingAndLabelsShowInTheLine) {
    auto fields = notice();
    // 1.5 times 1048576 bytes, which rounds up to 2 MB. The real package is still tiny, but check
    // never fetches it, so the mismatch does not matter here.
    fields["size"] = 1572864;
    serveNotice(fields);
    // Above the tested maximum the notice remains compatible; only the warning changes.
    auto r = run({"check"}, {{"VESK_OS_VERSION", "3.22.1"}});
    EXPECT_EQ(r.exitCode, 0);
    auto line = describeLine(false, "Not yet tested with reMarkable OS 3.22.1 (tested up to 3.20).");
    // The ten characters replaced are the quoted key, the colon and the single digit 0.
    line.replace(line.find("\"sizeMB\":0"), 10, "\"sizeMB\":2");
    EXPECT_EQ(r.out, line);

    // A minimum that is not met is still a successful check, because the person must be told why.
    // Only download turns the same sentence into an error, before fetching any file.
    r = run({"check"}, {{"VESK_OS_VERSION", "3.9"}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("\"compatible\":false"), std::string::npos);
    EXPECT_NE(r.out.find("\"warning\":\"Needs reMarkable OS 3.10 or newer (this tablet has 3.9).\""), std::string::npos);
    expectFailure(run({"download"}, {{"VESK_OS_VERSION", "3.9"}}), "Needs reMarkable OS 3.10 or newer (this tablet has 3.9).");
    EXPECT_FALSE(fileExists(work + "/vellora-2.0.tar.gz"));

    // Labels decide over version numbers: Pro 1.10 installed, Pro 1.4 offered.
    writeFile(root + "/packages/pro/name", "Pro 1.10\n");
    // Version 7.0 is above the installed 1.0, but the labels compare as 1.4 against 1.10, and 4 is
    // less than 10. So nothing is available, and install refuses by the same judgement on the
    // notice this check caches.
    fields = notice("7.0");
    fields["label"] = "Pro 1.4";
    serveNotice(fields);
    r = run({"check"});
    EXPECT_NE(r.out.find("\"available\":false"), std::string::npos) << r.out;
    expectFailure(run({"install"}), "Pro 1.10 is already up to date");
}

// One way the service can fail: arrange changes the fixture after SetUp, and the sentence is the
// error expected from both check and download.
struct ServiceFailure {
    const char *name;
    std::function<void(UpdateProgram &)> arrange;
    std::string sentence;
};

class UpdateServiceFailures : public UpdateProgram, public ::testing::WithParamInterface<ServiceFailure> {};

TEST_P(UpdateServiceFailures, CheckFailsWithItsSentenceAndCachesNothing) {
    GetParam().arrange(*this);
    const auto r = run({"check"});
    expectFailure(r, GetParam().sentence);
    // A refused answer must not reach the cache, since status and install work from there.
    EXPECT_FALSE(fileExists(root + "/data/update.json"));
    // download fetches the notice anew and stops at the same place.
    expectFailure(run({"download"}), GetParam().sentence);
    EXPECT_FALSE(fileExists(work + "/vellora-2.0.tar.gz"));
    // No request may go to the files route: the package is not asked for unless the notice has
    // passed.
    for (const auto &request : requests())
        EXPECT_EQ(request.path.find("/files/"), std::string::npos) << request.path;
}

// Takes the fields by value, so the caller's notice is not changed. Signing happens afterwards,
// which gives a genuine signature over the altered field.
Json with(Json fields, const char *key, Json value) {
    fields[key] = std::move(value);
    return fields;
}

// The table runs in stages: the answer's status and shape, the signature, the kind, the channel,
// the fields, the connection. An error sentence from the service is shown as it is; an empty one
// is passed over, so the 503 names its status. A 404 without a sentence has its own wording. The
// channel and field cases are correctly signed, which proves that a good signature does not excuse
// them.
const ServiceFailure kServiceFailures[] = {
    {"404", [](UpdateProgram &t) { t.latestStatus = 404, t.latestBody = "<html>nothing</html>"; },
     "no update has been published yet"},
    {"404 with the service's sentence", [](UpdateProgram &t) { t.latestStatus = 404, t.latestBody = R"({"error":"Unknown channel."})"; },
     "Unknown channel."},
    {"503", [](UpdateProgram &t) { t.latestStatus = 503, t.latestBody = R"({"error":""})"; },
     "the update service answered 503 Service Unavailable"},
    {"not JSON", [](UpdateProgram &t) { t.latestBody = "<html>maintenance</html>"; },
     "the update service sent something unexpected"},
    {"no manifest member", [](UpdateProgram &t) { t.latestBody = R"({"notice":"x"})"; },
     "the update service sent something unexpected"},
    {"signed by another key", [](UpdateProgram &t) { t.serveNotice(t.notice(), Signer::fresh()); },
     "the update notice isn't genuine (signature doesn't match); not installing it"},
    {"altered after signing",
     [](UpdateProgram &t) {
         // Both tokens are signed by the right key, so only the pairing is wrong. Everything up to
         // the last dot comes from the 9.0 token and the signature after it from the 2.0 token.
         auto token = Signer::testKey().token("upd1", t.notice().dump());
         const auto forged = Signer::testKey().token("upd1", t.notice("9.0").dump());
         // The genuine signature on a payload of the attacker's choosing.
         token = forged.substr(0, forged.rfind('.')) + token.substr(token.rfind('.'));
         t.serveToken(token);
     },
     "the update notice isn't genuine (signature doesn't match); not installing it"},
    {"another kind", [](UpdateProgram &t) { t.serveNotice(t.notice(), Signer::testKey(), "lic1"); },
     "the update notice isn't genuine (not a upd1 item); not installing it"},
    {"another channel", [](UpdateProgram &t) { t.serveNotice(with(t.notice(), "channel", "games")); },
     "the update service offered a different package; not installing it"},
    {"no channel", [](UpdateProgram &t) { t.serveNotice(with(t.notice(), "channel", "")); },
     "the update service offered a different package; not installing it"},
    {"file name with a path", [](UpdateProgram &t) { t.serveNotice(with(t.notice(), "file", "../../vesk/bin/x.tar.gz")); },
     "the update notice is malformed"},
    {"hidden file name", [](UpdateProgram &t) { t.serveNotice(with(t.notice(), "file", ".x.tar.gz")); },
     "the update notice is malformed"},
    {"backslash in the name", [](UpdateProgram &t) { t.serveNotice(with(t.notice(), "file", "a\\b.tar.gz")); },
     "the update notice is malformed"},
    {"not a tar.gz", [](UpdateProgram &t) { t.serveNotice(with(t.notice(), "file", "vellora-2.0.sh")); },
     "the update notice is malformed"},
    {"short hash", [](UpdateProgram &t) { t.serveNotice(with(t.notice(), "sha256", "abc")); },
     "the update notice is malformed"},
    {"closed port",
     [](UpdateProgram &t) {
         // Only the address changes; notice and package stay in order, so the refused connection
         // is the sole cause.
         t.refusing = std::make_unique<vesk::testing::RefusingPort>(vesk::testing::RefusingPort::Kind::Tcp);
     },
     "couldn't reach the update service. Check Wi-Fi and try again"},
    {"untrusted certificate", [](UpdateProgram &t) { t.useUntrustedServer(); },
     "couldn't reach the update service. Check Wi-Fi and try again"},
};

// GoogleTest takes only letters, digits and underscores in these names, so other characters become
// underscores: "not a tar.gz" turns into "not_a_tar_gz". Two names that differ only in such
// characters would collide.
INSTANTIATE_TEST_SUITE_P(Service, UpdateServiceFailures, ::testing::ValuesIn(kServiceFailures),
                         [](const auto &info) {
                             std::string name;
                             // The cast below matters because isalnum is undefined for negative
                             // char values.
                             for (char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });


TEST_F(UpdateProgram, DownloadVerifiesThePackageAndReusesIt) {
    const auto r = run({"download"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, describeLine(true));
    EXPECT_EQ(readFile(work + "/vellora-2.0.tar.gz"), package);
    EXPECT_EQ(modeOf(work), 0700u);
    EXPECT_EQ(modeOf(work + "/vellora-2.0.tar.gz"), 0600u);
    // The transfer goes through a .part file; after success only the final name may remain.
    EXPECT_FALSE(fileExists(work + "/vellora-2.0.tar.gz.part"));
    const auto got = requests();
    // The notice first, then the package under the file name the notice gives.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].path, "/wp-json/vellora/v1/update/files/vellora-2.0.tar.gz");
    EXPECT_EQ(got[1].userAgent, "Vellora/1.0");

    // If the package were fetched again, the run would fail with this status. Instead the file on
    // disk is found to match the notice and is used.
    fileStatus = 500;  // a second request would fail
    const auto again = run({"download"});
    EXPECT_EQ(again.out, describeLine(true));
    // Two requests from the first download and one for the notice now.
    EXPECT_EQ(requests().size(), 3u) << "only the notice is fetched again";
    // Status finds the file through the cached notice, without a request.
    EXPECT_NE(run({"status"}).out.find("\"downloaded\":true"), std::string::npos);
}

// One way the package can be wrong while the notice is in order, except for the last case, which
// alters the notice's size.
struct BadPackage {
    const char *name;
    std::function<void(UpdateProgram &)> arrange;
    std::string sentence;
};

class UpdateBadPackages : public UpdateProgram, public ::testing::WithParamInterface<BadPackage> {};

TEST_P(UpdateBadPackages, DownloadFailsAndKeepsNoFile) {
    GetParam().arrange(*this);
    expectFailure(run({"download"}), GetParam().sentence);
    EXPECT_FALSE(fileExists(work + "/vellora-2.0.tar.gz"));
    EXPECT_FALSE(fileExists(work + "/vellora-2.0.tar.gz.part"));
    // The notice was accepted and cached, so install gets past the check for one and stops at the
    // missing package.
    expectFailure(run({"install"}), "download the update first");
    expectInstallationUntouched();
}

// A body that ends properly but is a byte short or long is a mismatch; one that breaks off is a
// stopped download, which can be tried again. The flipped bit keeps the size, so only the hash can
// tell. For the last case the size is 2^60 bytes, or 1099511627776 MB; three times that plus 50
// gives the 3298534883378 in the sentence.
const BadPackage kBadPackages[] = {
    {"truncated", [](UpdateProgram &t) { t.fileBody = t.package.substr(0, t.package.size() - 1); },
     "the downloaded file doesn't match the update notice; not installing it"},
    {"one byte too long", [](UpdateProgram &t) { t.fileBody = t.package + "x"; },
     "the downloaded file doesn't match the update notice; not installing it"},
    {"wrong hash", [](UpdateProgram &t) { t.fileBody[t.fileBody.size() / 2] ^= 1; },
     "the downloaded file doesn't match the update notice; not installing it"},
    {"endless", [](UpdateProgram &t) { t.endless = true; },
     "the downloaded file doesn't match the update notice; not installing it"},
    {"cut off", [](UpdateProgram &t) { t.cutOff = true; }, "the download stopped; try again"},
    {"missing on the service", [](UpdateProgram &t) { t.fileStatus = 404; }, "no update has been published yet"},
    {"service error", [](UpdateProgram &t) { t.fileStatus = 502; },
     "the update service answered 502 Bad Gateway"},
    {"no room",
     [](UpdateProgram &t) { t.serveNotice(with(t.notice(), "size", std::int64_t(1) << 60)); },
     "not enough free space: the update needs about 3298534883378 MB"},
};

// Names are made as for the service failures: each character that is no letter or digit becomes an
// underscore.
INSTANTIATE_TEST_SUITE_P(Packages, UpdateBadPackages, ::testing::ValuesIn(kBadPackages), [](const auto &info) {
    std::string name;
    for (char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST_F(UpdateProgram, AnEndlessBodyIsNotReadPastTheSize) {
    endless = true;
    expectFailure(run({"download"}), "the downloaded file doesn't match the update notice; not installing it");
    // The server could push what the socket buffers hold, never the whole
    // 256 MiB it offers.
    EXPECT_LT(endlessSent.load(), std::size_t(64) << 20);
}

TEST_F(UpdateProgram, InstallRefusesWhatIsNotNewerOrNotChecked) {
    // Nothing has been cached yet, and install does not fetch a notice itself.
    expectFailure(run({"install"}), "check for updates first");
    // Each check below succeeds and replaces the cached notice, so the next install judges the new
    // one. Equal counts as up to date, just as older does.
    serveNotice(with(notice("1.0"), "label", "Pro 1.0"));
    ASSERT_EQ(run({"check"}).exitCode, 0);
    expectFailure(run({"install"}), "Pro 1.0 is already up to date");
    // A genuine older release served again (replay, downgrade).
    auto old = notice("0.9");
    old["label"] = "Pro 0.9";
    serveNotice(old);
    ASSERT_EQ(run({"check"}).exitCode, 0);
    expectFailure(run({"install"}), "Pro 1.0 is already up to date");
    // Without a channel there is no label: the version is named.
    std::filesystem::remove_all(root + "/packages");
    serveNotice(with(old, "channel", ""));
    ASSERT_EQ(run({"check"}).exitCode, 0);
    expectFailure(run({"install"}), "Vellora 1.0 is already up to date");
    expectInstallationUntouched();
    // The refusals come before the running version is copied aside.
    EXPECT_FALSE(fileExists(base + "/vellora-previous"));
}

TEST_F(UpdateProgram, InstallTestsTheCachedNoticeAgainstTheInstallationAsItIsNow) {
    // Notice and package are both accepted here under OS 3.16 and channel pro, so each refusal
    // below is due to the changed environment alone.
    ASSERT_EQ(run({"download"}).exitCode, 0);
    // The tablet's OS went back, or the installation changed channel, since the check.
    expectFailure(run({"install"}, {{"VESK_OS_VERSION", "3.9"}}),
                  "Needs reMarkable OS 3.10 or newer (this tablet has 3.9).");
    // The notice is for pro, so under another channel the cached one no longer passes.
    expectFailure(run({"install"}, {{"VESK_PACKAGE", "games"}}), "malformed update notice");
    expectInstallationUntouched();
    EXPECT_FALSE(fileExists(base + "/vellora-previous"));
}

// An archive to refuse, with the sentence expected. Where gzip is false, the tar is served
// uncompressed under its .tar.gz name.
struct HostileArchive {
    const char *name;
    std::vector<TarEntry> entries;
    bool gzip;
    std::string sentence;
};

class UpdateHostileArchives : public UpdateProgram, public ::testing::WithParamInterface<HostileArchive> {};

TEST_P(UpdateHostileArchives, InstallRefusesThemAndChangesNothing) {
    // The notice is made for this very archive, so hash and size match and the download succeeds.
    // Refusing it is left to install, which looks at the contents.
    setPackage(tarball(GetParam().entries, GetParam().gzip));
    ASSERT_EQ(run({"download"}).exitCode, 0);
    expectFailure(run({"install"}), GetParam().sentence);
    expectInstallationUntouched();
    // No kept copy and no script: the archive is judged before anything is prepared for the
    // change.
    EXPECT_FALSE(fileExists(base + "/vellora-previous"));
    // Where the parent path would land: from work/unpacked/vellora-2.0 three steps up is base.
    EXPECT_FALSE(fileExists(base + "/evil"));
    EXPECT_FALSE(fileExists(work + "/run-update.sh"));
}

// Starts from a complete, acceptable release, so the added entry is the only reason to refuse it.
std::vector<TarEntry> releaseWith(std::vector<TarEntry> more) {
    auto entries = release("vellora-2.0");
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

// Paths and links are refused by where they lead, and the sentence names the entry. The "not
// built" case holds an install script and nothing else; the plain tar fails as early as its gzip
// header.
const HostileArchive kHostileArchives[] = {
    {"parent path", releaseWith({{"vellora-2.0/../../../evil", TarEntry::File, "x"}}), true,
     "the package has an unsafe path: vellora-2.0/../../../evil"},
    {"absolute path", releaseWith({{"/evil", TarEntry::File, "x"}}), true, "the package has an unsafe path: /evil"},
    {"escaping link", releaseWith({{"vellora-2.0/bin/sh", TarEntry::Link, "../../../../bin/sh"}}), true,
     "the package has an unsafe link: vellora-2.0/bin/sh"},
    {"second top folder", releaseWith({{"vellora-2.1/x", TarEntry::File, "x"}}), true, "unexpected package layout"},
    {"not built", {{"vellora-2.0/install.sh", TarEntry::File, "exit 0"}}, true, "the package isn't a built release"},
    {"plain tar", release("vellora-2.0"), false, "gzip: invalid header"},
};

// The names follow the same rule as in the two tables above, so "plain tar" becomes "plain_tar".
INSTANTIATE_TEST_SUITE_P(Archives, UpdateHostileArchives, ::testing::ValuesIn(kHostileArchives),
                         [](const auto &info) {
                             std::string name;
                             for (char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST_F(UpdateProgram, ADryRunKeepsTheVersionWritesTheScriptAndStartsNothing) {
    ASSERT_EQ(run({"download"}).exitCode, 0);
    // Left over from an earlier install. It must be gone afterwards, or status would report the
    // old outcome as that of the new run.
    writeFile(work + "/result", "failed\n");
    const auto r = run({"install"}, {{"VESK_UPDATE_DRYRUN", "1"}, {"VESK_ONLY", "Notes"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"current\":\"1.0\",\"installing\":true,\"ok\":true}\n");
    // The kept copy holds the version and the programs but not the packages folder, which matters
    // for what a rollback can restore.
    EXPECT_EQ(readFile(base + "/vellora-previous/VERSION"), "1.0\n");
    EXPECT_EQ(readFile(base + "/vellora-previous/bin/vesk-shell"), "old shell");
    EXPECT_FALSE(fileExists(base + "/vellora-previous/packages"));
    // The script is written and may be executed, and the unpacked release stays for it to work on;
    // the real run removes that folder in the end.
    EXPECT_EQ(modeOf(work + "/run-update.sh"), 0700u);
    EXPECT_TRUE(fileExists(work + "/unpacked/vellora-2.0/vesk/BUILT"));
    EXPECT_FALSE(fileExists(work + "/result"));
    // An empty log means that not even the unit's reset was called.
    EXPECT_EQ(readFile(dir.file("fakebin.log")), "");
    EXPECT_FALSE(fileExists(root + "/started"));
}

TEST_F(UpdateProgram, ASystemdRunFailureIsReported) {
    ASSERT_EQ(run({"download"}).exitCode, 0);
    // The fake ends with status 1 and prints a line; that line, without its newline, becomes the
    // reason in the error.
    const auto r = run({"install"}, {{"FAKE_SYSTEMD_RUN_STATUS", "1"},
                                     {"FAKE_SYSTEMD_RUN_OUT", "Unit vellora-update.service already exists.\n"}});
    expectFailure(r, "couldn't start the installer: Unit vellora-update.service already exists.");
}

// The whole chain on the fake unit: install, the script, install.sh, the
// result, the rollback on failure, clean-up and vesk-start.
TEST_F(UpdateProgram, TheInstallerRunsAsAUnitAndRollsBackWhenItFails) {
    struct Case {
        const char *name;
        std::string installScript;
        std::string result;
        std::string version;  // after the run
    };
    // The failing script damages the shell and raises the version before it exits with 4. Without
    // these changes the rollback would have nothing to undo, and the test would pass even if it
    // did nothing.
    const Case cases[] = {
        {"success",
         "printf '2.0\\n' > ../../../vesk/VERSION\nprintf 'new shell' > ../../../vesk/bin/vesk-shell\n",
         "ok\n", "2.0\n"},
        {"failing install.sh",
         "printf 'broken' > ../../../vesk/bin/vesk-shell\nprintf '2.0\\n' > ../../../vesk/VERSION\nexit 4\n",
         "failed\n", "1.0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both rounds share one installation, so the first round's traces are put back. A leftover
        // "started" would end the wait below at once.
        std::filesystem::remove(root + "/started");
        writeFile(root + "/VERSION", "1.0\n");
        writeFile(root + "/bin/vesk-shell", "old shell");
        // A version only a shell would run: it must stay text.
        setPackage(tarball(release("vellora-2.0", c.installScript)));
        // Command substitution, backticks, a quote and a newline with a further command: each
        // would create its own marker if a shell ran it. The label stays Pro 2.0, so the notice
        // still counts as newer. It is served after setPackage(), which puts out a plain notice of
        // its own.
        auto fields = notice("2.0$(touch ../pwned)`touch ../pwned2`'\n;touch ../pwned3");
        serveNotice(fields);
        ASSERT_EQ(run({"download"}).exitCode, 0);
        // Cleared so that the log compared below holds only what this install calls.
        std::filesystem::remove(dir.file("fakebin.log"));
        const auto r = run({"install"}, {{"VESK_ONLY", "Notes"}, {"FAKE_SYSTEMD_RUN_DETACH", "1"}});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "{\"current\":\"1.0\",\"installing\":true,\"ok\":true}\n");
        // The answer above does not wait for the unit, so files are checked only once the start
        // script has left its record. If that never comes, the installer's log is shown.
        ASSERT_TRUE(vesk::testing::waitForFile(root + "/started", 60s)) << readFile(work + "/install.log");

        // VESK_ONLY passes through the script and arrives as the start script's only argument.
        EXPECT_EQ(readFile(root + "/started"), "Notes|");
        EXPECT_EQ(readFile(work + "/result"), c.result);
        EXPECT_EQ(readFile(root + "/VERSION"), c.version);
        EXPECT_EQ(readFile(root + "/bin/vesk-shell"), c.result == "ok\n" ? "new shell" : "old shell");
        EXPECT_FALSE(fileExists(work + "/unpacked"));
        EXPECT_FALSE(fileExists(work + "/vellora-2.0.tar.gz"));
        // The markers are named relative to the folder a shell would run in, so three places are
        // searched: from unpacked they would land in work, from work in base, and from / in /
        // itself.
        for (const char *marker : {"pwned", "pwned2", "pwned3"}) {
            EXPECT_FALSE(fileExists(work + "/" + marker)) << marker;
            EXPECT_FALSE(fileExists(base + "/" + marker)) << marker;
            EXPECT_FALSE(fileExists("/" + std::string(marker))) << marker;
        }
        const auto script = work + "/run-update.sh";
        // The whole log is compared: a failed unit of that name is cleared first, then the new one
        // is started. The script's path follows /bin/sh as it is, quote, blank and dollar
        // included.
        EXPECT_EQ(readFile(dir.file("fakebin.log")),
                  "systemctl reset-failed vellora-update.service\n"
                  "systemd-run --unit=vellora-update --collect --description=Vellora update /bin/sh " + script + "\n");
        const auto log = readFile(work + "/install.log");
        if (c.result == "ok\n") {
            // After success this file holds the version that was replaced, not the new one.
            EXPECT_EQ(readFile(root + "/data/just-updated"), "1.0\n");
        } else {
            EXPECT_NE(log.find("== install failed: going back to 1.0\n"), std::string::npos) << log;
            // The rollback's own JSON answer lands in the log, which shows that the command ran
            // and reported success.
            EXPECT_NE(log.find("{\"current\":\"1.0\",\"ok\":true}"), std::string::npos) << log;
        }
        const auto status = run({"status"}).out;
        EXPECT_NE(status.find("\"lastResult\":\"" + c.result.substr(0, c.result.size() - 1) + "\""), std::string::npos)
            << status;
        // Removed so that the next round does not start with it. Removing a file that does not
        // exist is no error here.
        std::filesystem::remove(root + "/data/just-updated");
    }
}

TEST_F(UpdateProgram, RollbackCopiesTheKeptVersionBackTwice) {
    expectFailure(run({"rollback"}), "there's no previous version to go back to");
    ASSERT_EQ(run({"download"}).exitCode, 0);
    // The dry run makes the kept copy of 1.0 without starting an installer, so the test can play
    // the new version itself in the next lines.
    ASSERT_EQ(run({"install"}, {{"VESK_UPDATE_DRYRUN", "1"}}).exitCode, 0);
    writeFile(root + "/VERSION", "2.0\n");
    writeFile(root + "/packages/pro/engine", "2.0\n");
    writeFile(root + "/bin/vesk-shell", "new shell");
    // The second round must give the same result: going back copies the kept version and does not
    // use it up.
    for (int round = 0; round < 2; ++round) {
        const auto r = run({"rollback"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        // The package's engine file was not part of the kept entries.
        EXPECT_EQ(r.out, "{\"current\":\"2.0\",\"ok\":true}\n");
        // The root is back at 1.0 although the answer says 2.0, because the channel's engine file
        // takes precedence over this one when the current version is read.
        EXPECT_EQ(readFile(root + "/VERSION"), "1.0\n");
        EXPECT_EQ(readFile(root + "/bin/vesk-shell"), "old shell");
    }
}

}  // namespace
