#include "bridge/socket_thread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "bridge/panel_framebuffer.h"

namespace {

// A flooding client gets at most this many receive calls per wake-up, so it
// cannot starve the others or the stop event.
constexpr int maxReceivesPerWakeUp = 64;
constexpr int listenBacklog = 8;

}  // namespace

SocketThread::SocketThread(PanelFramebuffer &panel, std::string socketPath, QObject *parent)
    : QThread(parent), panel_(panel), socketPath_(std::move(socketPath))
{
}

SocketThread::~SocketThread()
{
    if (isRunning()) {
        stop();
        wait();
    }
}

bool SocketThread::openSocket()
{
    ::unlink(socketPath_.c_str());
    listener_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener_.valid()) {
        std::perror("socket");
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath_.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        std::perror("bind");
        return false;
    }
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    // Every local client may connect, so the file is made 0666.
    const mode_t oldMask = ::umask(0111);
    const int bound = ::bind(listener_.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int bindError = errno;
    ::umask(oldMask);
    if (bound != 0) {
        errno = bindError;
        std::perror("bind");
        return false;
    }
    if (::listen(listener_.get(), listenBacklog) != 0) {
        std::perror("listen");
        return false;
    }
    stopEvent_ = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!stopEvent_.valid()) {
        std::perror("eventfd");
        return false;
    }
    return true;
}

void SocketThread::stop()
{
    if (!stopEvent_.valid())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stopEvent_.get(), &one, sizeof one);
}

void SocketThread::run()
{
    std::fprintf(stderr, "[bridge] socket listening on %s\n", socketPath_.c_str());
    std::vector<pollfd> fds = {{listener_.get(), POLLIN, 0}, {stopEvent_.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("poll");
            break;
        }
        if (fds[1].revents)
            break;
        if (fds[0].revents & POLLIN) {
            const int accepted = ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (accepted >= 0) {
                clients_.push_back({UniqueFd(accepted), {}});
                fds.push_back({accepted, POLLIN, 0});
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                std::perror("accept");
            }
        }
        for (std::size_t i = 2; i < fds.size();) {
            const bool ready = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
            if (ready && !serveClient(clients_[i - 2])) {
                clients_.erase(clients_.begin() + std::ptrdiff_t(i - 2));
                fds.erase(fds.begin() + std::ptrdiff_t(i));
                continue;
            }
            ++i;
        }
    }
    clients_.clear();
}

bool SocketThread::serveClient(SwtfbClient &client)
{
    for (int call = 0; call < maxReceivesPerWakeUp; ++call) {
        const ssize_t got = ::recv(client.socket.get(), client.pending.space(), client.pending.spaceLeft(), 0);
        if (got == 0)
            return false;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (const auto request = client.pending.received(std::size_t(got)))
            handleRequest(client, *request);
    }
    return true;
}

void SocketThread::handleRequest(SwtfbClient &client, const swtfb::SwtfbUpdate &request)
{
    const swtfb::ClampedUpdate update = swtfb::clampUpdate(request, std::uint32_t(panel_.width),
                                                           std::uint32_t(panel_.height));
    const QRect rect(int(update.left), int(update.top), int(update.width), int(update.height));
    panel_.copyFromSharedFile(rect);
    emit updateRequested(int(update.mode), rect);
    if (request.flags & swtfb::wantAck) {
        const char ack = 0;
        ::send(client.socket.get(), &ack, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
}
