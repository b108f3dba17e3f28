/*
 * Answers DNS queries on a UDP socket from a thread of its own. The constructor binds the socket
 * and learns its port before it starts the thread, so port needs no lock. The thread adds to
 * questions_ while the test may be reading it, which is why both sides take mutex_. The destructor
 * joins the thread before it closes the socket that the thread uses.
 */
#include "veskmail/cmd/vesk-print/testkit/fake_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vesk::print::testing {

FakeResponder::FakeResponder(std::string ptrReply, std::string aReply, bool multicast)
    : ptrReply_(std::move(ptrReply)), aReply_(std::move(aReply)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(multicast ? INADDR_ANY : INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below.
    self.sin_port = htons(multicast ? 5353 : 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0)
        throw std::runtime_error("the responder's socket could not be bound");
    if (multicast) {
        ip_mreq group{};
        inet_pton(AF_INET, "224.0.0.251", &group.imr_multiaddr);
        group.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        if (::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0)
            throw std::runtime_error("the responder could not join 224.0.0.251 on loopback");
    }
    socklen_t length = sizeof self;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&self), &length);
    port_ = ntohs(self.sin_port);
    // Started last, because serve uses the socket and the replies at once.
    thread_ = std::thread([this] { serve(); });
}

FakeResponder::~FakeResponder() {
    // serve looks at stop_ at least after each 50 ms poll, so the join is short even when no query
    // comes.
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

std::vector<std::string> FakeResponder::questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

void FakeResponder::serve() {
    char buffer[2048];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        // A header takes 12 bytes and a question's type and class 4. The test also drops a failed
        // receive, where n is -1.
        if (n < 16)
            continue;
        // A query ends with type and class, two bytes each, so n - 3 is the low byte of the type:
        // 1 for A, 12 for PTR. Any other type is treated as PTR.
        bool asksA = buffer[n - 3] == 1;  // the type of the last question
        {
            std::lock_guard lock(mutex_);
            questions_.push_back(asksA ? "A" : "PTR");
        }
        const std::string &answer = asksA ? aReply_ : ptrReply_;
        ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
    }
}

}  // namespace vesk::print::testing
