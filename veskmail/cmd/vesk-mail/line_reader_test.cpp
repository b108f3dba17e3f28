/*
 * Checks how the reader splits, grows and gives up, with buffers of 4 to 64 bytes in place of the
 * large defaults so that short texts reach the limits.
 */
#include "veskmail/cmd/vesk-mail/line_reader.h"

#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vesk::mail {
namespace {

// Feeds text through a pipe from a writer thread and collects the lines.
std::vector<std::string> readAll(const std::string &text, std::size_t initial, std::size_t max) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        (void)!::write(fds[1], text.data(), text.size());
        ::close(fds[1]);
    });
    LineReader reader(fds[0], initial, max);
    std::vector<std::string> lines;
    while (auto line = reader.next())
        lines.emplace_back(*line);
    // The read end stays open until the writer is done; closing it earlier could kill the process
    // with SIGPIPE.
    writer.join();
    ::close(fds[0]);
    return lines;
}

TEST(LineReader, SplitsLinesDropsCarriageReturnsAndKeepsALastLine) {
    EXPECT_EQ(readAll("a\r\n\nb\nlast\r", 4, 64), (std::vector<std::string>{"a", "", "b", "last"}));
    EXPECT_TRUE(readAll("", 4, 64).empty());
}

TEST(LineReader, GrowsForLongLinesUpToTheCap) {
    // The buffer doubles from 4 through 8, 16 and 32 to 64, where the 40 characters and their line
    // feed fit.
    std::string longLine(40, 'x');
    EXPECT_EQ(readAll(longLine + "\nnext\n", 4, 64), (std::vector<std::string>{longLine, "next"}));
}

TEST(LineReader, ALineLongerThanTheCapEndsTheInput) {
    std::string tooLong(100, 'x');
    EXPECT_EQ(readAll("first\n" + tooLong + "\nnever\n", 4, 64), (std::vector<std::string>{"first"}));
}

}  // namespace
}  // namespace vesk::mail
