// The initial sync of a 10 000-message INBOX from a local dovecot: the
// engine (its window of the newest 50, and widened to 1000) beside mbsync
// pulling the whole box, and the engine's peak memory while it syncs one
// 17 MiB message.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "testing/test_support.h"
#include "veskmail/base/json.h"
#include "veskmail/certs/certs.h"
#include "veskmail/imap/imap.h"
#include "veskmail/imap/testing/dovecot.h"
#include "veskmail/net/testkit/test_pki.h"

namespace {

using vesk::base::Json;
using vesk::imap::testing::Dovecot;

constexpr int kMessages = 10000;

// Starts and fills the server on the first call and hands out the same one afterwards. It is never
// deleted, so no destructor runs at exit. A failed connection throws, as there would be nothing to
// measure.
Dovecot &server() {
    static Dovecot *shared = [] {
        vesk::net::testing::trustTestRoot();
        auto *started = new Dovecot();
        auto conn = vesk::imap::connect(vesk::base::Context(),
                                        {"Ann", started->address(), Dovecot::kUser, Dovecot::kPassword, "", ""},
                                        vesk::certs::Pool());
        if (!conn)
            throw std::runtime_error(conn.error().message());
        for (int i = 1; i <= kMessages; ++i)
            (void)(*conn)->Append("INBOX", vesk::imap::testing::message("Message " + std::to_string(i),
                                                                        "Body of message " + std::to_string(i)),
                                  false);
        (void)(*conn)->Create("Big");
        std::string big = "From: Bob <bob@example.test>\r\nSubject: Scans\r\n\r\n";
        // Each line is 998 characters and a line break, 1000 bytes in all, which is the longest
        // line a mail may have. After the 48 bytes of header it takes 17826 lines to reach 17 MiB.
        while (big.size() < 17 * 1024 * 1024)
            big += std::string(998, 'x') + "\r\n";
        (void)(*conn)->Append("Big", big, false);
        (*conn)->Logout();
        return started;
    }();
    return *shared;
}

// Runs a program to its end; its peak resident memory in KiB.
long run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Set after the fork, so the variables reach the program but leave the benchmark's own
        // environment alone.
        for (const auto &[name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        // execvp finds the end of the arguments by this null pointer. If it can't start the
        // program it returns, and the exit status 127 makes the parent throw.
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // wait4 reports the usage of this one child. The totals that getrusage keeps for children
    // would carry the largest peak of earlier runs into later ones.
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    // Linux gives this value in KiB.
    return usage.ru_maxrss;
}

// A fresh store with the one account; keep widens the first window.
std::string freshStore(const vesk::testing::TempDir &dir, int keep) {
    const std::string mail = dir.file("mail");
    // Without this a second run would find the messages of the first and measure an update instead
    // of an initial sync.
    std::filesystem::remove_all(mail);
    vesk::testing::writeFile(mail + "/accounts.json",
                             Json::array({Json{{"id", "aaaaaaaaaa"}, {"name", "Ann"}, {"email", Dovecot::kUser},
                                               {"kind", "password"}, {"imapHost", "127.0.0.1"},
                                               {"imapPort", server().port()}, {"user", Dovecot::kUser}}})
                                 .dump());
    vesk::testing::writeFile(mail + "/secrets.json", Json{{"aaaaaaaaaa", Dovecot::kPassword}}.dump());
    // With keep 0 no index is written and the engine starts with its own window; otherwise an
    // index without items sets the window before the first sync.
    if (keep > 0)
        vesk::testing::writeFile(mail + "/aaaaaaaaaa/inbox/index.json", Json{{"box", "INBOX"}, {"keep", keep}}.dump());
    return mail;
}

long engineSync(const vesk::testing::TempDir &dir, const std::string &box, int keep) {
    const std::string mail = freshStore(dir, keep);
    return run({VESK_MAIL_PROGRAM, "sync", "aaaaaaaaaa", box},
               {{"VESK_MAIL_DIR", mail}, {"MAIL_DNS", "system"}, {"SSL_CERT_FILE", std::getenv("SSL_CERT_FILE")}});
}

void BM_EngineInitialSync(benchmark::State &state) {
    // Called before the loop so that starting the server and appending the messages stay out of
    // the measured time.
    server();
    vesk::testing::TempDir dir;
    // Clearing and writing the small store files is part of the measured time, as is the start of
    // the process.
    for (auto _ : state)
        engineSync(dir, "INBOX", int(state.range(0)));
    state.SetLabel("baseline=BM_MbsyncInitialSync");
}
// Real time is needed because the work happens in a child process, which the CPU time of this one
// doesn't show.
BENCHMARK(BM_EngineInitialSync)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MbsyncInitialSync(benchmark::State &state) {
    server();
    vesk::testing::TempDir dir;
    // The configuration pulls INBOX alone into a local maildir. "SyncState *" keeps mbsync's
    // record of what it has fetched inside that maildir.
    const std::string config = dir.file("mbsyncrc");
    std::ofstream(config) << "IMAPAccount t\nHost localhost\nPort " << server().port() << "\nUser " << Dovecot::kUser
                          << "\nPass " << Dovecot::kPassword << "\nSSLType IMAPS\nCertificateFile "
                          << vesk::net::testing::testPki().rootFile
                          << "\n\nIMAPStore t-far\nAccount t\n\nMaildirStore t-near\nPath " << dir.file("maildir/")
                          << "\nInbox " << dir.file("maildir/INBOX")
                          << "\n\nChannel t\nFar :t-far:\nNear :t-near:\nPatterns INBOX\nCreate Near\nSync Pull\n"
                             "SyncState *\n";
    for (auto _ : state) {
        // Removing the maildir also removes the sync state in it, so each pass pulls the whole box
        // again.
        std::filesystem::remove_all(dir.file("maildir"));
        std::filesystem::create_directories(dir.file("maildir"));
        run({"mbsync", "-q", "-c", config, "-a"}, {});
    }
}
BENCHMARK(BM_MbsyncInitialSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnginePeakMemorySyncingA17MiBMessage(benchmark::State &state) {
    server();
    vesk::testing::TempDir dir;
    long peak = 0;
    // Keeps the highest peak of the runs, since a single run may happen to stay lower.
    for (auto _ : state)
        peak = std::max(peak, engineSync(dir, "Big", 0));
    state.counters["peak_rss_MiB"] = double(peak) / 1024.0;
}
// The number of runs is fixed because the result is the memory counter, which more repetitions
// don't refine as they do a time.
BENCHMARK(BM_EnginePeakMemorySyncingA17MiBMessage)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
