#include "testing/ipp_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace vesk::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Ends a process that is not our child (the daemons fork away) and waits
// until it is gone.
void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    if (::kill(pid, 0) == 0)
        ::kill(pid, SIGKILL);
}

}  // namespace

std::string commandOutput(const std::string &command)
{
    std::string out;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

PrivateBuses::PrivateBuses()
{
    fs::create_directories("/run/dbus");
    fs::create_directories("/run/avahi-daemon");
    dbus_ = std::atoi(commandOutput("dbus-daemon --system --fork --nopidfile --print-pid").c_str());
    if (dbus_ <= 0) {
        fault_ = "dbus-daemon did not start";
        return;
    }
    if (std::system("avahi-daemon --no-drop-root --no-chroot -D") != 0) {
        fault_ = "avahi-daemon did not start";
        return;
    }
    std::ifstream pidFile("/run/avahi-daemon/pid");
    pidFile >> avahi_;
}

PrivateBuses::~PrivateBuses()
{
    stop(avahi_);
    stop(dbus_);
}

namespace {

class BusesEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        buses_ = std::make_unique<PrivateBuses>();
        ASSERT_EQ(buses_->fault(), "");
    }
    void TearDown() override { buses_.reset(); }

private:
    std::unique_ptr<PrivateBuses> buses_;
};

}  // namespace

::testing::Environment *privateBusesEnvironment() { return new BusesEnvironment; }

IppPrinter::IppPrinter(const std::string &command, const std::string &formats, int port)
    : port_(port > 0 ? port : freePort())
{
    spool_ = fs::temp_directory_path() / ("spool-" + std::to_string(port_));
    fs::create_directories(spool_);
    pid_ = ::fork();
    if (pid_ == 0) {
        const std::string portText = std::to_string(port_);
        ::execlp("ippeveprinter", "ippeveprinter", "-r", "off", "-p", portText.c_str(), "-f", formats.c_str(), "-2",
                 "-k", "-d", spool_.c_str(), "-c", command.c_str(), "Test Printer", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 300 && !ready_; ++i) {
        ready_ = commandOutput("ipptool -q " + uri() + " get-printer-attributes.test; echo $?") == "0\n";
        if (!ready_)
            std::this_thread::sleep_for(100ms);
    }
}

IppPrinter::~IppPrinter()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace vesk::testing
