#pragma once
// A stand-in for the shell's app-screen server, for tests and the developer
// tool: it listens on a sequenced-packet socket, answers an Init as the shell
// does (a shared screen made and filled white, the reply; Terminate for a
// format outside 1-6), records every message the app sends, sends input,
// orientation reports and Terminate on request, and can dump the screen as
// a PNG at each update. Answers can be spoiled on purpose to show how the
// app copes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appscreen/qtfb_protocol.h"

namespace newsleaf::qtfb::testing {

class FakeHost {
public:
    enum class Reply {
        AsTheShell,
        // A reply one byte short of the protocol's 32.
        ShortReply,
        // The screen file holds half of the announced size.
        ShortFile,
        // The reply announces a screen of 0 bytes.
        ZeroSize,
    };

    struct Options {
        std::string socketPath;
        std::string screenPathPrefix;
        // Not empty: every ScreenUpdate dumps the screen to frame-NNN.png here.
        std::string frameFolder;
        Reply reply = Reply::AsTheShell;
    };

    struct Message {
        std::vector<unsigned char> bytes;
        ::qtfb::ClientMessage decoded;
    };

    // Listens at once; throws std::runtime_error when it cannot.
    explicit FakeHost(Options options);
    ~FakeHost();
    FakeHost(const FakeHost &) = delete;
    FakeHost &operator=(const FakeHost &) = delete;

    std::vector<Message> messages() const;
    // Waits until done(messages) holds; false after the time-out.
    bool waitFor(const std::function<bool(const std::vector<Message> &)> &done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until the connection is gone: closed by the app, or dropped by
    // the host after a refusal.
    bool waitForHangUp(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool connected() const;

    // The key of the accepted Init, and the screen made for it.
    std::optional<std::int32_t> key() const;
    std::string screenPath() const;
    int framesDumped() const;

    // false when there is no connection or the send failed.
    bool sendInput(std::int32_t type, std::int32_t x, std::int32_t y, std::int32_t pressure = 0);
    bool sendOrientation(std::uint8_t type, std::int32_t marker, std::int32_t rotation);
    bool sendTerminate();
    bool sendRaw(const std::vector<unsigned char> &bytes);
    // Ends the connection: the app reads the end of the stream.
    void hangUp();

private:
    void serve();
    void accept();
    void receive(int connection);
    void answerInit(const ::qtfb::Init &init);
    void dumpFrame();
    void dropConnection();

    const Options options_;
    int listener_ = -1;
    int wake_ = -1;
    mutable std::mutex mutex_;
    int connection_ = -1;
    bool appHungUp_ = false;
    std::vector<Message> messages_;
    std::optional<std::int32_t> key_;
    std::string screenPath_;
    std::optional<::qtfb::ScreenFormat> format_;
    int frames_ = 0;
    std::thread thread_;
};

// The screen's RGB565 pixels as RGBA, for pictures and comparisons.
std::vector<std::uint8_t> rgbaFromRgb565(const std::vector<std::uint8_t> &screen);
// The whole content of a screen file.
std::vector<std::uint8_t> readScreen(const std::string &path);

}  // namespace newsleaf::qtfb::testing
