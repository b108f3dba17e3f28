#pragma once
// The bridge's socket server: accepts as many clients on the refresh socket
// as the process can spare descriptors for, reassembles their 24-byte requests, copies the named rows out of
// the shared framebuffer and hands each update to the GUI thread.
#include <QRect>
#include <QThread>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "panel/swtfb_wire.h"
#include "common/unique_fd.h"

struct PanelFramebuffer;

class SocketThread : public QThread {
    Q_OBJECT
public:
    explicit SocketThread(PanelFramebuffer &panel, std::string socketPath = swtfb::socketPath,
                          QObject *parent = nullptr);
    ~SocketThread() override;

    // Creates the listening socket (mode 0666) and the stop event; called on
    // the GUI thread before the thread starts. Prints the failed step.
    bool openSocket();

    // Tells the thread to close its clients and end; safe from any thread.
    void stop();

    // At most this many updates wait for the GUI thread; while they do, no
    // client is read, so a flooding client holds back only itself and the
    // memory the queue takes stays bounded.
    static constexpr int maxQueuedUpdates = 64;
    // The receiver of updateRequested calls this once it has handled one;
    // safe from any thread.
    void updateDelivered() { queuedUpdates_.fetch_sub(1, std::memory_order_relaxed); }

signals:
    // One per accepted request, after its pixels were copied; rect is
    // inclusive panel pixels. Emitted on the socket thread, so receivers on
    // the GUI thread get it queued.
    void updateRequested(int mode, QRect rect);

protected:
    void run() override;

private:
    struct SwtfbClient {
        UniqueFd socket;
        swtfb::RequestAssembler pending;
    };

    using Clock = std::chrono::steady_clock;

    // Whether the listening socket is worth polling now: not while the
    // clients already take every descriptor the process may spare, nor for
    // a while after accept ran out of them.
    bool accepting(Clock::time_point now) const;
    void acceptClient(std::vector<pollfd> &fds);
    bool queueFull() const { return queuedUpdates_.load(std::memory_order_relaxed) >= maxQueuedUpdates; }
    // Reads what a client has sent; false when the client is gone.
    bool serveClient(SwtfbClient &client);
    void handleRequest(SwtfbClient &client, const swtfb::SwtfbUpdate &request);

    PanelFramebuffer &panel_;
    std::string socketPath_;
    UniqueFd listener_;
    UniqueFd stopEvent_;
    std::vector<SwtfbClient> clients_;
    std::size_t clientLimit_ = 0;
    Clock::time_point acceptPausedUntil_{};
    Clock::time_point lastAcceptComplaint_{};
    bool acceptComplained_ = false;
    std::atomic<int> queuedUpdates_{0};
};
