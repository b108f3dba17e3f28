// A stand-in for a hosted app, driven by its arguments: each argument is one
// step, done in order, and the app ends with code 0 after the last one.
// What it receives and does is written to standard output, one line each
// ("done STEP" after each step), which the shell sends to the app log.
//
//   connect                 connect to the app-screen socket (without Init)
//   init:F                  Init with QTFB_KEY (or 245209899) and format F,
//                           then wait for the reply or a Terminate
//   init-key:K:F            the same with key K
//   init-bytes:N:F          send only the first N bytes of the Init
//   draw                    draw the pattern: red, green, blue and black
//                           quarters (top left, top right, bottom left,
//                           bottom right) in the screen's own layout
//   update / update:X,Y,W,H a full / a partial ScreenUpdate
//   mode:M, full-refresh, terminate   SetRefreshMode, RequestFullRefresh,
//                           Terminate
//   send-short              a message of 3 bytes
//   inputs:FILE:N           wait for N InputEvents (at most 20 s) and append
//                           "type device x y pressure" lines to FILE
//   wait-terminate          read until the shell sends Terminate
//   close                   close the connection
//   truncate:BYTES          shrink the shared screen to BYTES bytes
//   sleep:MS                wait MS milliseconds
//   ignore-term             ignore SIGTERM from now on
//   exit:C, crash, signal:S end with code C, by abort(), by signal S
//   hold                    wait until killed
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "appscreen/qtfb_protocol.h"

namespace {

int connection = -1;
std::uint32_t key = qtfb::lowestKey;
std::optional<qtfb::ScreenFormat> format;
std::int64_t screenBytes = 0;

[[noreturn]] void fail(const std::string &why)
{
    std::printf("fake-app: %s\n", why.c_str());
    std::fflush(stdout);
    std::exit(70);
}

void say(const std::string &line)
{
    std::printf("fake-app: %s\n", line.c_str());
    std::fflush(stdout);
}

void connectOnce()
{
    if (connection >= 0)
        return;
    connection = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, qtfb::socketPath, sizeof address.sun_path - 1);
    if (connection < 0 || ::connect(connection, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        fail(std::string("cannot connect: ") + std::strerror(errno));
    say("connected");
}

template <std::size_t N>
void sendBytes(const std::array<unsigned char, N> &bytes, std::size_t count = N)
{
    connectOnce();
    if (::send(connection, bytes.data(), count, MSG_NOSIGNAL) != ssize_t(count))
        fail(std::string("cannot send: ") + std::strerror(errno));
}

// The next message of the shell within timeoutMs; nothing on time-out, and
// the app ends when the shell closed the connection.
std::optional<qtfb::ServerMessage> receive(int timeoutMs)
{
    pollfd poller{connection, POLLIN, 0};
    if (::poll(&poller, 1, timeoutMs) <= 0)
        return std::nullopt;
    unsigned char buffer[64];
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) {
        say("connection closed");
        std::exit(0);
    }
    return qtfb::decodeServerMessage(buffer, std::size_t(got));
}

void recordInput(const qtfb::InputEvent &event, const std::string &file)
{
    FILE *out = std::fopen(file.c_str(), "a");
    if (!out)
        fail("cannot write " + file);
    std::fprintf(out, "%d %d %d %d %d\n", event.inputType, event.deviceId, event.x, event.y, event.pressure);
    std::fclose(out);
}

void init(std::uint32_t initKey, unsigned formatNumber, std::size_t bytes)
{
    sendBytes(qtfb::encodeInit(std::int32_t(initKey), std::uint8_t(formatNumber)), bytes);
    for (;;) {
        const auto message = receive(20000);
        if (!message)
            fail("no reply to Init");
        if (std::holds_alternative<qtfb::Terminate>(*message)) {
            say("terminated");
            std::exit(0);
        }
        if (std::holds_alternative<qtfb::InputEvent>(*message))
            say("input before the reply");
        if (const auto *reply = std::get_if<qtfb::InitReply>(&*message)) {
            say("reply key " + std::to_string(reply->key) + " size " + std::to_string(reply->screenBytes));
            format = qtfb::screenFormat(formatNumber);
            screenBytes = reply->screenBytes;
            return;
        }
    }
}

struct Mapping {
    unsigned char *bytes = nullptr;
    int fd = -1;
};

Mapping mapScreen()
{
    if (!format)
        fail("no screen to draw on");
    const std::string path = qtfb::screenPath(key);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    void *memory = fd < 0 ? MAP_FAILED
                          : ::mmap(nullptr, std::size_t(screenBytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED)
        fail("cannot map " + path);
    return {static_cast<unsigned char *>(memory), fd};
}

void draw()
{
    const Mapping screen = mapScreen();
    const int width = format->width, height = format->height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            const unsigned char red = !right && !bottom ? 255 : 0, green = right && !bottom ? 255 : 0,
                                blue = !right && bottom ? 255 : 0;
            unsigned char *pixel = screen.bytes + (std::int64_t(y) * width + x) * format->bytesPerPixel;
            switch (format->layout) {
            case qtfb::PixelLayout::RGBA8888:
                pixel[3] = 255;
                [[fallthrough]];
            case qtfb::PixelLayout::RGB888:
                pixel[0] = red;
                pixel[1] = green;
                pixel[2] = blue;
                break;
            case qtfb::PixelLayout::RGB565: {
                const unsigned word = (red >> 3) << 11 | (green >> 2) << 5 | blue >> 3;
                pixel[0] = static_cast<unsigned char>(word);
                pixel[1] = static_cast<unsigned char>(word >> 8);
                break;
            }
            }
        }
    }
    ::munmap(screen.bytes, std::size_t(screenBytes));
    ::close(screen.fd);
    say("drawn");
}

std::vector<std::string> fields(const std::string &step, char separator)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = step.find(separator, from)) != std::string::npos; from = at + 1)
        parts.push_back(step.substr(from, at - from));
    parts.push_back(step.substr(from));
    return parts;
}

int number(const std::string &text) { return int(std::strtol(text.c_str(), nullptr, 10)); }

void run(const std::string &step)
{
    const std::vector<std::string> parts = fields(step, ':');
    const std::string &name = parts[0];
    if (name == "connect") {
        connectOnce();
    } else if (name == "init" && parts.size() == 2) {
        init(key, unsigned(number(parts[1])), qtfb::clientMessageSize);
    } else if (name == "init-key" && parts.size() == 3) {
        init(std::uint32_t(std::strtoul(parts[1].c_str(), nullptr, 10)), unsigned(number(parts[2])),
             qtfb::clientMessageSize);
    } else if (name == "init-bytes" && parts.size() == 3) {
        init(key, unsigned(number(parts[2])), std::size_t(number(parts[1])));
    } else if (name == "draw") {
        draw();
    } else if (name == "update" && parts.size() == 1) {
        sendBytes(qtfb::encodeFullScreenUpdate());
    } else if (name == "update" && parts.size() == 2) {
        const auto r = fields(parts[1], ',');
        if (r.size() != 4)
            fail("bad rectangle " + parts[1]);
        sendBytes(qtfb::encodeScreenUpdate(number(r[0]), number(r[1]), number(r[2]), number(r[3])));
    } else if (name == "mode" && parts.size() == 2) {
        sendBytes(qtfb::encodeSetRefreshMode(number(parts[1])));
    } else if (name == "full-refresh") {
        sendBytes(qtfb::encodeRequestFullRefresh());
    } else if (name == "terminate") {
        sendBytes(qtfb::encodeClientTerminate());
    } else if (name == "send-short") {
        sendBytes(qtfb::encodeRequestFullRefresh(), 3);
    } else if (name == "inputs" && parts.size() == 3) {
        for (int left = number(parts[2]); left > 0;) {
            const auto message = receive(20000);
            if (!message)
                fail("input did not come");
            if (const auto *event = std::get_if<qtfb::InputEvent>(&*message)) {
                recordInput(*event, parts[1]);
                --left;
            }
        }
        say("inputs received");
    } else if (name == "wait-terminate") {
        for (;;) {
            const auto message = receive(60000);
            if (message && std::holds_alternative<qtfb::Terminate>(*message))
                break;
        }
        say("terminated");
    } else if (name == "close") {
        ::close(connection);
        connection = -1;
        say("closed");
    } else if (name == "truncate" && parts.size() == 2) {
        if (::truncate(qtfb::screenPath(key).c_str(), number(parts[1])) != 0)
            fail("cannot truncate the screen");
        say("truncated");
    } else if (name == "sleep" && parts.size() == 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(number(parts[1])));
    } else if (name == "ignore-term") {
        std::signal(SIGTERM, SIG_IGN);
    } else if (name == "exit" && parts.size() == 2) {
        std::exit(number(parts[1]));
    } else if (name == "crash") {
        std::abort();
    } else if (name == "signal" && parts.size() == 2) {
        std::raise(number(parts[1]));
    } else if (name == "hold") {
        for (;;)
            ::pause();
    } else {
        fail("unknown step " + step);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (const char *value = std::getenv(qtfb::keyVariable))
        key = std::uint32_t(std::strtoul(value, nullptr, 10));
    const char *home = std::getenv("HOME");
    say("key " + std::to_string(key) + " pid " + std::to_string(::getpid()) + " home " + (home ? home : ""));
    for (int i = 1; i < argc; ++i) {
        run(argv[i]);
        say(std::string("done ") + argv[i]);
    }
    return 0;
}
