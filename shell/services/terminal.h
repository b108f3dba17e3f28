#pragma once
// An interactive command shell on a pseudo-terminal, for the terminal page:
// what the shell prints becomes a list of lines, what the page sends is
// typed into it.
#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

#include <sys/types.h>

#include "shell/services/terminal_screen.h"

class Terminal : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QStringList lines READ lines NOTIFY linesChanged)
public:
    explicit Terminal(QObject *parent = nullptr);
    ~Terminal() override;

    bool running() const { return shellPid_ > 0; }
    QStringList lines() const { return screen_.lines(); }

    Q_INVOKABLE void start(int columns, int rows);
    Q_INVOKABLE void send(const QString &text);
    Q_INVOKABLE void interrupt();
    Q_INVOKABLE void endOfInput();
    Q_INVOKABLE void clear();
    Q_INVOKABLE void stop();

    // Input the terminal has not taken yet waits up to this many bytes;
    // the rest of a larger send is dropped.
    static constexpr qsizetype kMaxQueuedInput = 1 << 20;

signals:
    void runningChanged();
    void linesChanged();
    void exited(int code);

private:
    // A shell that has left the screen but may not have been reaped yet:
    // shared with the late SIGKILL of stop(), so a pid the system has
    // handed to another process is never signalled.
    struct Child {
        pid_t pid;
        bool reaped = false;
    };

    void readAvailable();
    void flushInput();
    void shellEnded();
    void statusLine(const QString &line);
    bool reap(Child &child, int *code = nullptr);
    void reapLater();

    int master_ = -1;
    std::shared_ptr<Child> shell_;
    pid_t shellPid_ = 0;
    QSocketNotifier *readNotifier_ = nullptr;
    QSocketNotifier *writeNotifier_ = nullptr;
    TerminalScreen screen_;
    QTimer changeTimer_;
    QTimer reapTimer_;
    QByteArray queuedInput_;
    std::vector<std::shared_ptr<Child>> unreaped_;
};
