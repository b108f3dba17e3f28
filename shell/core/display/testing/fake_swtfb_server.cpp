/*
 * Serves a Unix socket from one thread, which cuts the incoming bytes into fixed-size requests,
 * copies the pixels each one names out of the framebuffer file, records the result and then
 * answers if asked. Test-side calls first wait until no connection or byte is left unread in the
 * sockets, then work on the shared lists. One mutex guards the clients, their buffers and the
 * recorded requests; the condition variable wakes waiting tests after each round of the thread.
 */
#include "shell/core/display/testing/fake_swtfb_server.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A request whose rectangle was clamped to nothing has no pixels and is uniform in no value, so an
// empty record cannot pass a test by accident.
bool FakeSwtfbServer::Request::uniform(std::uint16_t value) const
{
    for (std::uint16_t word : pixels) {
        if (word != value)
            return false;
    }
    return !pixels.empty();
}

FakeSwtfbServer::FakeSwtfbServer(QSize panel, std::size_t framebufferBytes)
    : panel_(panel), framebufferPath_(dir_.file("swtfb")), socketPath_(dir_.file("swtfb.ipc"))
{
    const std::size_t bytes = framebufferBytes ? framebufferBytes
                                               : swtfb::framebufferBytes(panel.width(), panel.height());
    framebuffer_ = ::open(framebufferPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Two 0xFF bytes make the RGB565 word 0xFFFF, so the panel starts out white.
    const std::string white(bytes, '\xFF');
    if (framebuffer_ < 0 || ::pwrite(framebuffer_, white.data(), white.size(), 0) != ssize_t(white.size()))
        throw std::runtime_error("cannot create the fake shared framebuffer");

    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal length is refused too, because the terminating zero is copied along with the path.
    if (socketPath_.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + socketPath_);
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener_, 8) != 0)
        throw std::runtime_error("cannot listen on the fake refresh socket");
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last: the thread uses the listener, the stop descriptor and the framebuffer, and a
    // client can connect as soon as the constructor returns.
    thread_ = std::thread([this] { run(); });
}

FakeSwtfbServer::~FakeSwtfbServer()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
    // The thread has to be gone before the descriptors it polls are closed; after the join the
    // client list needs no lock either.
    thread_.join();
    for (int client : clients_)
        ::close(client);
    for (int fd : {listener_, stop_, framebuffer_})
        ::close(fd);
}

void FakeSwtfbServer::run()
{
    for (;;) {
        std::vector<pollfd> entries{{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
        {
            // Held only while the list is copied. The poll below runs unlocked, so tests can get
            // in, and its 50 ms limit keeps rounds and wake-ups coming when nothing arrives.
            std::lock_guard lock(mutex_);
            for (int client : clients_)
                entries.push_back({client, POLLIN, 0});
        }
        if (::poll(entries.data(), entries.size(), 50) < 0 && errno != EINTR)
            return;
        if (entries[1].revents)
            return;
        // Reading and recording happen under one lock, so a test never sees bytes gone from a
        // socket while their complete request is still missing from the list.
        std::lock_guard lock(mutex_);
        if (entries[0].revents & POLLIN) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client >= 0) {
                clients_.push_back(client);
                buffers_.emplace_back();
            }
        }
        for (std::size_t i = 2; i < entries.size(); ++i) {
            if (!entries[i].revents)
                continue;
            const int client = entries[i].fd;
            std::size_t index = 0;
            while (index < clients_.size() && clients_[index] != client)
                ++index;
            if (index == clients_.size())
                continue;  // closed by closeClients meanwhile
            unsigned char chunk[240];
            const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
            if (got <= 0) {
                if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    ::close(client);
                    clients_.erase(clients_.begin() + long(index));
                    // Clients and buffers are matched by index and must shrink together.
                    buffers_.erase(buffers_.begin() + long(index));
                }
                continue;
            }
            auto &buffer = buffers_[index];
            buffer.insert(buffer.end(), chunk, chunk + got);
            // A read may end in the middle of a request or hold several; the incomplete rest stays
            // buffered until more bytes come.
            while (buffer.size() >= swtfb::requestSize) {
                swtfb::RequestBytes bytes;
                std::copy_n(buffer.begin(), swtfb::requestSize, bytes.begin());
                buffer.erase(buffer.begin(), buffer.begin() + swtfb::requestSize);
                handle(client, bytes);
            }
        }
        handled_.notify_all();
    }
}

void FakeSwtfbServer::handle(int client, const swtfb::RequestBytes &bytes)
{
    const swtfb::SwtfbUpdate update = swtfb::decodeUpdate(bytes);
    Request request;
    request.rect = QRect(int(update.left), int(update.top), int(update.width), int(update.height));
    request.mode = update.mode;
    request.wantAck = (update.flags & swtfb::wantAck) != 0;
    // The recorded rectangle stays as sent, while the pixels cover only its part on the panel.
    const swtfb::ClampedUpdate clamped = swtfb::clampUpdate(update, panel_.width(), panel_.height());
    std::vector<std::uint16_t> row(clamped.width);
    for (std::uint32_t y = clamped.top; y < clamped.top + clamped.height; ++y) {
        // Two bytes per pixel: on a panel 600 wide, column 10 of row 2 lies at (2 * 600 + 10) * 2
        // = 2420.
        const off_t offset = off_t((std::size_t(y) * panel_.width() + clamped.left) * 2);
        const ssize_t got = ::pread(framebuffer_, row.data(), row.size() * 2, offset);
        // A file smaller than the panel gives a short read; the whole row is then filled with one
        // fixed word instead of partly read data.
        if (got != ssize_t(row.size() * 2))
            std::fill(row.begin(), row.end(), 0xDEAD);
        request.pixels.insert(request.pixels.end(), row.begin(), row.end());
    }
    requests_.push_back(std::move(request));
    if (update.flags & swtfb::wantAck) {
        const char ack = 0;
        ::send(client, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

// Needs the mutex held, as it is inside the wait in requests(). It only looks and never blocks.
bool FakeSwtfbServer::drained()
{
    pollfd pending{listener_, POLLIN, 0};
    if (::poll(&pending, 1, 0) > 0)
        return false;  // a client waits to be accepted
    for (std::size_t i = 0; i < clients_.size(); ++i) {
        int unread = 0;
        if (::ioctl(clients_[i], FIONREAD, &unread) == 0 && unread > 0)
            return false;
    }
    return true;
}

std::vector<FakeSwtfbServer::Request> FakeSwtfbServer::requests()
{
    std::unique_lock lock(mutex_);
    handled_.wait_for(lock, std::chrono::seconds(5), [this] { return drained(); });
    return requests_;
}

std::vector<FakeSwtfbServer::Request> FakeSwtfbServer::take()
{
    std::vector<Request> taken = requests();
    std::lock_guard lock(mutex_);
    // More requests may arrive between the two locks, so only as many as were copied are removed
    // from the front.
    requests_.erase(requests_.begin(), requests_.begin() + long(taken.size()));
    return taken;
}

void FakeSwtfbServer::closeClients()
{
    requests();  // every client accepted
    // Locked only after requests() has returned, since that call takes the same non-recursive
    // mutex.
    std::lock_guard lock(mutex_);
    // Shut down first: the server thread's poll still holds the sockets.
    for (int client : clients_) {
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }
    clients_.clear();
    buffers_.clear();
}

void FakeSwtfbServer::sendToClients(const std::string &bytes)
{
    requests();  // every client accepted
    std::lock_guard lock(mutex_);
    for (int client : clients_)
        ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::uint16_t FakeSwtfbServer::pixel(int x, int y) const
{
    std::uint16_t word = 0;
    [[maybe_unused]] const ssize_t got =
        ::pread(framebuffer_, &word, 2, off_t((std::size_t(y) * panel_.width() + x) * 2));
    // Stays 0 if the position lies beyond the end of the file.
    return word;
}

std::string modeName(std::uint32_t mode)
{
    switch (mode) {
    case swtfb::FAST: return "FAST";
    case swtfb::CLEAN: return "CLEAN";
    case swtfb::COLOR: return "COLOR";
    case swtfb::SLEEP: return "SLEEP";
    }
    return std::to_string(mode);
}
