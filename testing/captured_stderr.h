#pragma once
// Captures what this process writes to standard error while the object
// lives, through a file in the test's scratch folder, so tests can check the
// shell's one-line messages.
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "testing/test_support.h"

class CapturedStderr {
public:
    CapturedStderr() : path_(dir_.file("stderr"))
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~CapturedStderr() { restore(); }
    CapturedStderr(const CapturedStderr &) = delete;
    CapturedStderr &operator=(const CapturedStderr &) = delete;

    // What was written so far; capturing goes on.
    std::string text() const
    {
        std::fflush(stderr);
        return vesk::testing::readFile(path_);
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    vesk::testing::TempDir dir_;
    std::string path_;
    int saved_ = -1;
};
