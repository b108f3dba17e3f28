#pragma once
// The bridge's socket server: accepts any number of clients on the refresh
// socket, reassembles their 24-byte requests, copies the named rows out of
// the shared framebuffer and hands each update to the GUI thread.
#include <QRect>
#include <QThread>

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

    // Reads what a client has sent; false when the client is gone.
    bool serveClient(SwtfbClient &client);
    void handleRequest(SwtfbClient &client, const swtfb::SwtfbUpdate &request);

    PanelFramebuffer &panel_;
    std::string socketPath_;
    UniqueFd listener_;
    UniqueFd stopEvent_;
    std::vector<SwtfbClient> clients_;
};
