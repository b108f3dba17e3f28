/*
 * Plays the server side of the app-screen protocol from one background thread, which polls a
 * wake-up descriptor, the listening socket and the current connection. A message read there is
 * decoded and recorded; the Init that is accepted also gets a shared screen file and a reply, and
 * an update can lead to a PNG. Test threads see the results through copies taken under mutex_ and
 * send through sendRaw(), which takes the same lock. That mutex is not recursive, so methods that
 * lock it must not be called while it is held.
 */
#include "newsleaf/qtfb/testkit/fake_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "newsleaf/png/png_encode.h"

namespace newsleaf::qtfb::testing {

// A socket file left at the path would make bind fail, so it is removed first. The thread starts
// last because serve() reads listener_ and wake_ without the lock.
FakeHost::FakeHost(Options options) : options_(std::move(options))
{
    ::unlink(options_.socketPath.c_str());
    // A sequenced-packet socket keeps message boundaries, so one recv gives one message and
    // nothing has to be reassembled.
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, which the copy below includes; hence >= and
    // not >.
    if (listener_ < 0 || options_.socketPath.size() >= sizeof address.sun_path)
        throw std::runtime_error("fake host: no socket");
    std::memcpy(address.sun_path, options_.socketPath.c_str(), options_.socketPath.size() + 1);
    if (::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, 2) != 0) {
        ::close(listener_);
        throw std::runtime_error("fake host: cannot listen at " + options_.socketPath + ": " + std::strerror(errno));
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
}

// The write makes wake_ readable and so ends serve(). The join has to come before the closing,
// because the thread polls these descriptors until then; after it, screenPath_ can be read without
// the lock.
FakeHost::~FakeHost()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    thread_.join();
    dropConnection();
    ::close(listener_);
    ::close(wake_);
    ::unlink(options_.socketPath.c_str());
    if (!screenPath_.empty())
        ::unlink(screenPath_.c_str());
}

void FakeHost::serve()
{
    while (true) {
        int connection;
        {
            std::lock_guard lock(mutex_);
            connection = connection_;
        }
        // The connection is a snapshot from the start of the round, as a test may drop it at any
        // time. One accepted in this round is first polled in the next.
        pollfd fds[3] = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}, {connection, POLLIN, 0}};
        // An interrupted poll leaves revents at the zeros set above, so the round does nothing and
        // the loop tries again.
        if (::poll(fds, connection >= 0 ? 3 : 2, 1000) < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
            return;
        if (fds[1].revents)
            accept();
        if (connection >= 0 && fds[2].revents)
            receive(connection);
    }
}

void FakeHost::accept()
{
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    std::lock_guard lock(mutex_);
    // One app at a time, as the shell takes them.
    if (connection_ >= 0) {
        ::close(fd);
        return;
    }
    connection_ = fd;
    // Cleared so that a hang-up of an earlier app is not taken for one of this connection.
    appHungUp_ = false;
}

void FakeHost::receive(int connection)
{
    unsigned char buffer[::qtfb::receiveBufferSize];
    {
        // Dropped meanwhile by the test.
        std::lock_guard lock(mutex_);
        if (connection != connection_)
            return;
    }
    // Not waiting here keeps the thread able to notice wake_ even if the readiness that poll
    // reported is gone.
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Zero is the end of the stream; errors other than the two above are treated like it.
    if (got <= 0) {
        std::lock_guard lock(mutex_);
        appHungUp_ = true;
        ::close(connection_);
        connection_ = -1;
        return;
    }
    Message message{std::vector<unsigned char>(buffer, buffer + got),
                    ::qtfb::decodeClientMessage(buffer, std::size_t(got))};
    // An Init is recorded before its reply and an update after its frame,
    // so what the app has been answered, and what a test sees, is recorded.
    const auto decoded = message.decoded;
    // Moves the message away, so it can run once per message; what follows works on the copy in
    // decoded.
    const auto record = [&] {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
    };
    // An Init is answered while no key is accepted yet. A later one is just recorded, also on a
    // new connection, since key_ outlives the old one; a refused Init leaves key_ empty.
    if (const auto *init = std::get_if<::qtfb::Init>(&decoded); init && !key()) {
        record();
        answerInit(*init);
        return;
    }
    if (std::holds_alternative<::qtfb::ScreenUpdate>(decoded) && !options_.frameFolder.empty())
        dumpFrame();
    record();
}

void FakeHost::answerInit(const ::qtfb::Init &init)
{
    const auto format = init.format ? ::qtfb::screenFormat(*init.format) : std::nullopt;
    // A missing key, a missing format and an unknown format are refused alike. Terminate has to go
    // out before the drop, as sendRaw() needs the connection.
    if (!init.key || !format) {
        sendTerminate();
        dropConnection();
        return;
    }
    const std::string path = ::qtfb::screenPath(static_cast<std::uint32_t>(*init.key), options_.screenPathPrefix);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    const std::int64_t size = format->bytes();
    const std::int64_t fileSize = options_.reply == Reply::ShortFile ? size / 2 : size;
    if (fd < 0 || ::ftruncate(fd, fileSize) != 0)
        throw std::runtime_error("fake host: cannot make " + path);
    // The mapping covers fileSize and not size: with ShortFile, writing past the file's end would
    // raise SIGBUS. Bytes of 0xFF make RGB565 pixels of 0xFFFF, which is white.
    void *mapped = ::mmap(nullptr, std::size_t(fileSize), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped != MAP_FAILED) {
        std::memset(mapped, 0xFF, std::size_t(fileSize));
        ::munmap(mapped, std::size_t(fileSize));
    }
    ::close(fd);
    {
        // Set before the reply goes out, so a test that sees the app answered can already read the
        // key and the path.
        std::lock_guard lock(mutex_);
        key_ = *init.key;
        screenPath_ = path;
        format_ = format;
    }
    const auto reply = ::qtfb::encodeInitReply(*init.key, options_.reply == Reply::ZeroSize ? 0 : size);
    std::vector<unsigned char> bytes(reply.begin(), reply.end());
    if (options_.reply == Reply::ShortReply)
        bytes.pop_back();
    sendRaw(bytes);
}

void FakeHost::dumpFrame()
{
    std::string path;
    std::optional<::qtfb::ScreenFormat> format;
    int number;
    {
        // Just the copying is done under the lock; reading and encoding the screen would otherwise
        // hold up the test's calls.
        std::lock_guard lock(mutex_);
        path = screenPath_;
        format = format_;
        number = ++frames_;
    }
    if (!format || format->layout != ::qtfb::PixelLayout::RGB565)
        return;
    const auto screen = readScreen(path);
    // A file shorter than the format asks for, as ShortFile makes it, has too few pixels for the
    // picture.
    if (screen.size() < std::size_t(format->bytes()))
        return;
    const auto png = png::encodeRgba(rgbaFromRgb565(screen), format->width, format->height);
    if (!png)
        return;
    char name[32];
    // Frame 7 becomes /frame-007.png. The slash is part of the name, so frameFolder needs none at
    // its end.
    std::snprintf(name, sizeof name, "/frame-%03d.png", number);
    std::ofstream(options_.frameFolder + name, std::ios::binary) << *png;
}

std::vector<FakeHost::Message> FakeHost::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

bool FakeHost::waitFor(const std::function<bool(const std::vector<Message> &)> &done,
                       std::chrono::milliseconds timeout) const
{
    // done() runs on a copy and without the lock, so it may call the other accessors. It is tried
    // before the deadline is looked at, so even a time-out of zero checks once.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(messages())) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool FakeHost::waitForHangUp(std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            // Also true before an app has connected, as connection_ starts at -1; a test that
            // means a real hang-up has to see the connection first.
            if (appHungUp_ || connection_ < 0)
                return true;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool FakeHost::connected() const
{
    std::lock_guard lock(mutex_);
    return connection_ >= 0;
}

std::optional<std::int32_t> FakeHost::key() const
{
    std::lock_guard lock(mutex_);
    return key_;
}

std::string FakeHost::screenPath() const
{
    std::lock_guard lock(mutex_);
    return screenPath_;
}

int FakeHost::framesDumped() const
{
    std::lock_guard lock(mutex_);
    return frames_;
}

bool FakeHost::sendRaw(const std::vector<unsigned char> &bytes)
{
    std::lock_guard lock(mutex_);
    // The lock is held through the send so that the descriptor cannot be closed meanwhile.
    // MSG_NOSIGNAL turns a vanished peer into a false return in place of a SIGPIPE that would end
    // the process.
    return connection_ >= 0 && ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

bool FakeHost::sendInput(std::int32_t type, std::int32_t x, std::int32_t y, std::int32_t pressure)
{
    const auto bytes = ::qtfb::encodeInputEvent(type, x, y, pressure);
    return sendRaw({bytes.begin(), bytes.end()});
}

bool FakeHost::sendOrientation(std::uint8_t type, std::int32_t marker, std::int32_t rotation)
{
    // The shell never sends these, so the shared encoders have none.
    std::vector<unsigned char> bytes(::qtfb::serverMessageSize, 0);
    bytes[0] = type;
    for (int i = 0; i < 4; ++i) {
        bytes[8 + i] = static_cast<unsigned char>(std::uint32_t(marker) >> (8 * i));
        bytes[12 + i] = static_cast<unsigned char>(std::uint32_t(rotation) >> (8 * i));
    }
    return sendRaw(bytes);
}

bool FakeHost::sendTerminate()
{
    const auto bytes = ::qtfb::encodeServerTerminate();
    return sendRaw({bytes.begin(), bytes.end()});
}

void FakeHost::hangUp() { dropConnection(); }

void FakeHost::dropConnection()
{
    std::lock_guard lock(mutex_);
    if (connection_ >= 0) {
        // The serving thread may be polling it: the shutdown ends the stream
        // for the app at once, the close alone would wait for that poll.
        ::shutdown(connection_, SHUT_RDWR);
        ::close(connection_);
    }
    // With -1 set, a second drop does nothing, so hangUp() followed by the destructor closes the
    // descriptor once.
    connection_ = -1;
}

std::vector<std::uint8_t> rgbaFromRgb565(const std::vector<std::uint8_t> &screen)
{
    std::vector<std::uint8_t> rgba(screen.size() / 2 * 4);
    for (std::size_t p = 0; p < screen.size() / 2; ++p) {
        // Pixels are stored low byte first: bytes 00 F8 give the word 0xF800, full red. An odd
        // last byte is ignored.
        const unsigned word = unsigned(screen[2 * p]) | unsigned(screen[2 * p + 1]) << 8;
        const unsigned red = word >> 11, green = (word >> 5) & 0x3F, blue = word & 0x1F;
        // The top bits are repeated at the bottom so that the full range is reached: red 31 gives
        // 248 | 7 = 255 and red 16 gives 128 | 4 = 132, where a plain shift would end at 248.
        rgba[4 * p] = std::uint8_t(red << 3 | red >> 2);
        rgba[4 * p + 1] = std::uint8_t(green << 2 | green >> 4);
        rgba[4 * p + 2] = std::uint8_t(blue << 3 | blue >> 2);
        rgba[4 * p + 3] = 0xFF;
    }
    return rgba;
}

std::vector<std::uint8_t> readScreen(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which dumpFrame() then rejects by its
    // size.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace newsleaf::qtfb::testing
