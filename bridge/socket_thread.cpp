#include "bridge/socket_thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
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

// Descriptors the clients never take, whatever their number: the scene's
// image loading, Qt's event dispatchers and the debug picture need some, and
// the GUI thread aborts when it finds none.
constexpr rlim_t reservedDescriptors = 64;
// After accept ran out of descriptors or memory the listener rests this long
// instead of reporting readable again at once, and the failure is printed
// at most once per complaint interval.
constexpr auto acceptPause = std::chrono::milliseconds(250);
constexpr auto complaintInterval = std::chrono::seconds(10);
// While the update queue is full the thread looks again this often.
constexpr int queueFullPollMs = 5;

std::size_t clientLimitFromDescriptors()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::size_t>::max();
    if (limit.rlim_cur > 2 * reservedDescriptors)
        return std::size_t(limit.rlim_cur - reservedDescriptors);
    return std::max<std::size_t>(1, std::size_t(limit.rlim_cur / 2));
}

bool outOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

int msUntil(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point then)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
    return int(std::clamp<long long>(left, 1, std::numeric_limits<int>::max()));
}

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
    clientLimit_ = clientLimitFromDescriptors();
    std::vector<pollfd> fds = {{listener_.get(), POLLIN, 0}, {stopEvent_.get(), POLLIN, 0}};
    for (;;) {
        const Clock::time_point now = Clock::now();
        const bool listening = accepting(now);
        const bool full = queueFull();
        // Entries with a negative descriptor are skipped by poll, so a
        // listener that stays readable or a client that hung up with data
        // left cannot wake the thread while it has to wait.
        fds[0].fd = listening ? listener_.get() : -1;
        for (std::size_t i = 2; i < fds.size(); ++i)
            fds[i].fd = full ? -1 : clients_[i - 2].socket.get();
        int timeout = -1;
        if (full)
            timeout = queueFullPollMs;
        else if (!listening && now < acceptPausedUntil_)
            timeout = msUntil(now, acceptPausedUntil_);

        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::perror("poll");
            break;
        }
        if (ready == 0)
            continue;
        if (fds[1].revents)
            break;
        if (fds[0].revents & POLLIN)
            acceptClient(fds);
        for (std::size_t i = 2; i < fds.size();) {
            const bool readable = fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLERR | POLLHUP));
            if (readable && !serveClient(clients_[i - 2])) {
                clients_.erase(clients_.begin() + std::ptrdiff_t(i - 2));
                fds.erase(fds.begin() + std::ptrdiff_t(i));
                continue;
            }
            if (queueFull()) {
                // The clients behind the one that filled the queue come
                // first once there is room, so a flooding client cannot
                // take every free place.
                std::rotate(clients_.begin(), clients_.begin() + std::ptrdiff_t(i - 1), clients_.end());
                break;
            }
            ++i;
        }
    }
    clients_.clear();
}

bool SocketThread::accepting(Clock::time_point now) const
{
    return clients_.size() < clientLimit_ && now >= acceptPausedUntil_;
}

void SocketThread::acceptClient(std::vector<pollfd> &fds)
{
    const int accepted = ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted >= 0) {
        clients_.push_back({UniqueFd(accepted), {}});
        fds.push_back({accepted, POLLIN, 0});
        return;
    }
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
        return;
    const Clock::time_point now = Clock::now();
    if (outOfResources(error))
        acceptPausedUntil_ = now + acceptPause;
    // A listener that keeps failing would fill the log; one line per
    // interval says why connections wait in the listen queue.
    if (!acceptComplained_ || now - lastAcceptComplaint_ >= complaintInterval) {
        acceptComplained_ = true;
        lastAcceptComplaint_ = now;
        errno = error;
        std::perror("accept");
    }
}

bool SocketThread::serveClient(SwtfbClient &client)
{
    for (int call = 0; call < maxReceivesPerWakeUp && !queueFull(); ++call) {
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
    queuedUpdates_.fetch_add(1, std::memory_order_relaxed);
    emit updateRequested(int(update.mode), rect);
    if (request.flags & swtfb::wantAck) {
        const char ack = 0;
        ::send(client.socket.get(), &ack, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
}
