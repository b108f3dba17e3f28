/*
 * Holds the app's end of a Unix socket to the host and a mapping of the screen file they share.
 * Connect works in a fixed order: Init out, reply in, screen file opened, its size checked, then
 * mapped, and last the reader thread started. From then on updates and refresh wishes go out on
 * the caller's thread, while the reader alone receives and fills the event queue. Close takes it
 * all down again and waits for the reader before it gives up the socket.
 */
#include "newsleaf/qtfb/client.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <variant>

#include <fmt/format.h>

#include "newsleaf/base/log.h"
#include "newsleaf/qtfb/server_message.h"
#include "veskmail/base/number.h"

namespace newsleaf::qtfb {
namespace {

using vesk::base::Error;

// "<what>: <the system's reason>", keeping the reason as the cause.
Error systemError(const std::string &what, int error)
{
    return Error::other(std::strerror(error)).wrap(what);
}

}  // namespace

// Null, and any text parseDigits refuses, gives the lowest key. The cast wraps the upper half of
// the unsigned range to negative numbers: 4294967295 becomes -1.
std::int32_t keyFromText(const char *text)
{
    const auto key = text ? vesk::base::parseDigits<std::uint32_t>(text) : std::nullopt;
    return static_cast<std::int32_t>(key.value_or(::qtfb::lowestKey));
}

std::int32_t KeyFromEnv() { return keyFromText(std::getenv(::qtfb::keyVariable)); }

Result<std::unique_ptr<Client>> Client::Connect(std::int32_t key, std::uint8_t format, const Paths &paths)
{
    UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        return systemError("socket", errno);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The closing zero has to fit as well, so a path exactly as long as sun_path is refused too.
    if (paths.socketPath.size() >= sizeof address.sun_path)
        return systemError("connect " + paths.socketPath, ENAMETOOLONG);
    std::memcpy(address.sun_path, paths.socketPath.c_str(), paths.socketPath.size() + 1);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return systemError("connect " + paths.socketPath, errno);

    const ::qtfb::ClientBytes init = ::qtfb::encodeInit(key, format);
    if (::send(socket.get(), init.data(), init.size(), MSG_NOSIGNAL) < 0)
        return systemError("send init", errno);

    ::qtfb::ServerBytes reply{};
    ssize_t received;
    do {
        received = ::recv(socket.get(), reply.data(), reply.size(), 0);
    } while (received < 0 && errno == EINTR);
    if (received < ssize_t(reply.size())) {
        // Taken before the message is formatted, as later calls may change errno. Zero marks a
        // reply that did come but was too short, for example 31 bytes, or a closed connection with
        // n=0.
        const int error = received < 0 ? errno : 0;
        const long long count = received < 0 ? 0 : received;
        const std::string what = fmt::format("recv init response (n={})", count);
        if (error)
            return systemError(what, error);
        return Error::other("short message").wrap(what);
    }
    // Whatever came is read as the reply: a refusal (Terminate) gives key 0
    // and size 0, which the checks below turn into an error.
    reply[0] = static_cast<unsigned char>(::qtfb::MessageType::Init);
    const auto answer = std::get<::qtfb::InitReply>(::qtfb::decodeServerMessage(reply.data(), reply.size()));

    // The key in the reply names the file, not the key that was asked for. After a refusal this is
    // the path for key 0, and the open below normally fails there.
    const std::string screenPath = ::qtfb::screenPath(static_cast<std::uint32_t>(answer.key), paths.screenPathPrefix);
    UniqueFd screen(::open(screenPath.c_str(), O_RDWR | O_CLOEXEC));
    if (!screen.valid())
        return systemError("open " + screenPath, errno);

    // Mapping more than the file holds would end the program with SIGBUS at
    // the first write; a size that is not positive cannot be mapped at all.
    if (answer.screenBytes <= 0)
        return Error::other(fmt::format("the host announced a screen of {} bytes", answer.screenBytes)).wrap("mmap");
    struct stat status {};
    if (::fstat(screen.get(), &status) != 0)
        return systemError("stat " + screenPath, errno);
    if (status.st_size < answer.screenBytes)
        return Error::other(fmt::format("{} holds {} bytes, the host announced {}", screenPath,
                                        static_cast<long long>(status.st_size), answer.screenBytes))
            .wrap("mmap");

    const auto size = static_cast<std::size_t>(answer.screenBytes);
    void *mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, screen.get(), 0);
    if (mapped == MAP_FAILED)
        return systemError("mmap", errno);

    // From here the client owns both descriptors and the mapping, and its destructor releases
    // them.
    std::unique_ptr<Client> client(
        new Client(std::move(socket), std::move(screen), static_cast<std::uint8_t *>(mapped), size));
    // Started last, when the object is complete. The thread holds a plain pointer to the client,
    // which stays valid because Close, also run by the destructor, joins it first.
    client->reader_ = std::thread([raw = client.get()] { raw->read(); });
    return client;
}

Client::Client(UniqueFd socket, UniqueFd screen, std::uint8_t *shm, std::size_t size)
    : fd_(std::move(socket)), shmFD_(std::move(screen)), shm_(shm), shmSize_(size)
{
}

Client::~Client()
{
    Close();
}

void Client::Close()
{
    // The destructor calls Close again after an explicit one; without this check the screen would
    // be unmapped twice.
    if (closed_)
        return;
    closed_ = true;
    ::munmap(shm_, shmSize_);
    // Shm() gives an empty span from now on, but a span taken earlier still points at the unmapped
    // memory and must not be used.
    shm_ = nullptr;
    shmSize_ = 0;
    shmFD_.reset();
    // Closing alone would not wake a receive in progress; the shutdown does,
    // and the reader ends before the descriptor goes.
    ::shutdown(fd_.get(), SHUT_RDWR);
    if (reader_.joinable())
        reader_.join();
    fd_.reset();
}

Result<void> Client::send(const ::qtfb::ClientBytes &bytes)
{
    // Without MSG_NOSIGNAL, sending after the host hung up would raise SIGPIPE, which by default
    // ends the program.
    if (::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0)
        return systemError("send", errno);
    return {};
}

Result<void> Client::FullUpdate() { return send(::qtfb::encodeFullScreenUpdate()); }

Result<void> Client::PartialUpdate(int x, int y, int w, int h) { return send(::qtfb::encodeScreenUpdate(x, y, w, h)); }

Result<void> Client::SetRefreshMode(int mode) { return send(::qtfb::encodeSetRefreshMode(mode)); }

Result<void> Client::RequestFullRefresh() { return send(::qtfb::encodeRequestFullRefresh()); }

void Client::read()
{
    while (true) {
        unsigned char message[::qtfb::serverMessageSize];
        // A sequenced-packet socket keeps message boundaries, so one receive takes one message.
        const ssize_t received = ::recv(fd_.get(), message, sizeof message, 0);
        if (received < 0 && errno == EINTR)
            continue;
        // Zero is the end of the connection, whether the host hung up or Close shut the socket
        // down. Closing the queue wakes a caller blocked in next().
        if (received <= 0) {
            events_.closeTerminated();
            return;
        }
        const Delivery delivery = deliver(message, std::size_t(received), events_);
        if (delivery.logLine)
            log::line(*delivery.logLine);
        if (!delivery.keepReading) {
            events_.closeTerminated();
            return;
        }
    }
}

}  // namespace newsleaf::qtfb
