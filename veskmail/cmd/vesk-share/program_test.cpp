/*
 * Runs the flag parser on argument lists without a program name, and the whole program on
 * arguments that make it stop early. The parser cases compare the resulting values or expect a
 * refusal. The program cases pass in a sink that keeps its lines, so the exit status and the exact
 * event output can be checked together.
 */
#include "veskmail/cmd/vesk-share/flags.h"
#include "veskmail/cmd/vesk-share/program.h"
#include "veskmail/base/line_sink.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vesk::share {
namespace {

TEST(ParseFlags, ReadsEveryFlagInBothForms) {
    // One or two dashes, and a value after "=" or in the next argument, mean the same. "-backups="
    // gives an empty value, unlike leaving the flag out, which keeps the default path.
    const auto o = parseFlags({"-port", "9000", "-pin=4821", "--w", "1620", "-h=2160", "-shm", "/tmp/fb", "-backups="});
    ASSERT_TRUE(o) << o.error().message();
    EXPECT_EQ(o->port, 9000);
    EXPECT_EQ(o->pin, "4821");
    EXPECT_EQ(o->geometry.width, 1620);
    EXPECT_EQ(o->geometry.height, 2160);
    EXPECT_EQ(o->shm, "/tmp/fb");
    EXPECT_EQ(o->backups, "");
    const auto d = parseFlags({});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->port, 8090);
    EXPECT_EQ(d->geometry.width, 954);
    EXPECT_EQ(d->geometry.height, 1696);
    EXPECT_EQ(d->shm, "/dev/shm/swtfb");
    EXPECT_EQ(d->backups, "/home/root/vellora-backups");
}

TEST(ParseFlags, RefusesWhatItDoesNotKnow) {
    // 70000 is above 65535, the highest TCP port, and "12x" must fail as a whole instead of being
    // read as 12.
    const std::vector<std::vector<std::string>> bad = {
        {"-colour", "red"}, {"-port", "eighty"}, {"-port"}, {"-w", "0"}, {"-h", "-5"}, {"stray"}, {"-port", "70000"},
        {"-w", "12x"},
    };
    for (const auto &args : bad) EXPECT_FALSE(parseFlags(args)) << args[0];
}

using Lines = base::KeptLines;

TEST(RunProgram, BadFlagsEndWithStatusTwoAndNoEventLine) {
    Lines out;
    EXPECT_EQ(runProgram({"-nope"}, out), 2);
    EXPECT_TRUE(out.lines.empty());
}

TEST(RunProgram, APortInUseIsTheOnlyEventLineAndStatusOne) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // The port is still zero here, so the kernel picks a free one and getsockname reads it back.
    // The socket stays open during the run, which keeps that port taken.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    const std::string port = std::to_string(ntohs(a.sin_port));
    Lines out;
    EXPECT_EQ(runProgram({"-port", port, "-shm", "/nonexistent/fb", "-backups", ""}, out), 1);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0],
              R"({"error":"Can't share the screen: listen tcp :)" + port + R"(: bind: Address already in use"})");
    close(fd);
}

}  // namespace
}  // namespace vesk::share
