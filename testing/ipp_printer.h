#pragma once
// A real IPP printer for the tests: ippeveprinter on loopback, inside the
// sandbox. It does not start without DNS-SD, so a test program first brings
// up a private system bus and avahi in the sandbox's own /run. Everything
// started here is stopped by the process id it was started with.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vesk::testing {

// dbus-daemon --system and avahi-daemon for the whole test program.
class PrivateBuses {
public:
    PrivateBuses();
    ~PrivateBuses();
    PrivateBuses(const PrivateBuses &) = delete;
    PrivateBuses &operator=(const PrivateBuses &) = delete;

    // Empty when both run; else what went wrong.
    const std::string &fault() const { return fault_; }

private:
    pid_t dbus_ = -1;
    pid_t avahi_ = -1;
    std::string fault_;
};

// A test environment that holds PrivateBuses for the whole program; use at
// namespace scope:
//   [[maybe_unused]] auto *const buses =
//       ::testing::AddGlobalTestEnvironment(vesk::testing::privateBusesEnvironment());
::testing::Environment *privateBusesEnvironment();

class IppPrinter {
public:
    static constexpr const char *allFormats = "application/pdf,image/pwg-raster,image/jpeg";

    // Runs command for each job (it gets the document's path; a non-zero
    // exit aborts the job). Port 0 takes a free one.
    explicit IppPrinter(const std::string &command, const std::string &formats = allFormats, int port = 0);
    ~IppPrinter();
    IppPrinter(const IppPrinter &) = delete;
    IppPrinter &operator=(const IppPrinter &) = delete;

    // Whether the printer answered before the time limit.
    bool ready() const { return ready_; }
    std::string uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }
    // Where the printer keeps the documents it was sent.
    const std::filesystem::path &spool() const { return spool_; }

private:
    int port_;
    std::filesystem::path spool_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// What the command prints on its standard output.
std::string commandOutput(const std::string &command);

}  // namespace vesk::testing
