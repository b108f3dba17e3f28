// The real program in the sandbox: its own network namespace has only
// loopback, and /dev/shm is private.
#include "testing/child_program.h"
#include "testing/sandbox_guard.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using vesk::testing::ChildProgram;

// The initialiser runs before main and so before the first test starts a program or writes to
// /dev/shm; nothing reads the value.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

const std::string kProgram = VESK_SHARE_PROGRAM;

bool onlyEventLines(const std::string &out) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // With exceptions off, a line that isn't JSON parses to a discarded value, which is no
        // object and fails the check below.
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_object() || j.size() != 1) return false;
    }
    return true;
}

TEST(VeskShareProgram, BadFlagsPrintTheUsageAndEndWithTwo) {
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-nope"}, {"-port", "x"}, {"-w"}}) {
        std::vector<std::string> argv = {kProgram};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProgram p(argv);
        EXPECT_EQ(p.waitForExit(10s), std::optional<int>(2)) << args[0];
        EXPECT_EQ(p.out(), "");
        EXPECT_NE(p.err().find("port to listen on"), std::string::npos);
    }
}

TEST(VeskShareProgram, ServesWithNoAddressesAndRefusesABusyPort) {
    // One full frame of two bytes a pixel, 3,235,968 bytes in all, has to be there for the capture
    // thread to map.
    std::ofstream("/dev/shm/swtfb", std::ios::binary) << std::string(954 * 1696 * 2, '\xff');
    std::filesystem::create_directories("/tmp/share-backups");
    ChildProgram share({kProgram, "-port", "18090", "-backups", "/tmp/share-backups"});
    // The first line is written only after bind has succeeded, so from here on the port is taken.
    ASSERT_TRUE(share.waitFor([&] { return share.out().find('\n') != std::string::npos; }, 10s)) << share.err();
    EXPECT_EQ(share.out(), "{\"urls\":null}\n");
    httplib::Client client("127.0.0.1", 18090);
    std::optional<int> status;
    // Capture starts on its own thread after the URL line, so a picture may not be ready at once;
    // 50 tries 100 ms apart give it about five seconds.
    for (int i = 0; i < 50 && status != 200; ++i) {
        if (auto r = client.Get("/shot.png")) status = r->status;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(status, std::optional<int>(200)) << "the capture task maps the framebuffer";
    // The first program still holds the port, so this one fails in bind and prints an error event
    // in place of the URLs.
    ChildProgram second({kProgram, "-port", "18090"});
    EXPECT_EQ(second.waitForExit(10s), std::optional<int>(1));
    EXPECT_EQ(second.out(),
              "{\"error\":\"Can't share the screen: listen tcp :18090: bind: Address already in use\"}\n");
    EXPECT_TRUE(onlyEventLines(share.out())) << share.out();
}

}  // namespace
