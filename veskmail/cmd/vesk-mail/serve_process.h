#pragma once
// Runs `vesk-mail serve` with pipes on both ends, for tests that must keep
// its input open until the answers are in (at the end of its input the
// engine writes nothing more). The process is stopped by its own PID.

#include <chrono>
#include <csignal>
#include <poll.h>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace vesk::mail {

class ServeProcess {
public:
    explicit ServeProcess(const std::string &mailDir, std::vector<std::string> words = {"serve"}) {
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        const std::string program = vesk::testing::builtProgram("vesk-mail");
        const std::string env = "VESK_MAIL_DIR=" + mailDir;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
            ::putenv(const_cast<char *>(env.c_str()));
            std::vector<char *> argv{const_cast<char *>(program.c_str())};
            for (auto &word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~ServeProcess() {
        closeInput();
        if (out_ >= 0)
            ::close(out_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void send(const std::string &text) {
        ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void closeInput() {
        if (in_ >= 0)
            ::close(in_);
        in_ = -1;
    }
    // Reads until `doneLines` done lines arrived, at most for the time given.
    std::string readUntilDone(int doneLines, std::chrono::seconds limit) {
        std::string out;
        auto until = std::chrono::steady_clock::now() + limit;
        int seen = 0;
        while (seen < doneLines && std::chrono::steady_clock::now() < until) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[65536];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(n));
            seen = 0;
            for (std::size_t at = out.find("{\"done\":"); at != std::string::npos; at = out.find("{\"done\":", at + 1))
                ++seen;
        }
        return out;
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
};

}  // namespace vesk::mail
