#pragma once
// Wi-Fi networks through NetworkManager's command-line client: every step is
// one nmcli run, started per call and read when it ends, so nothing blocks
// the interface.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <functional>

class Wifi : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString connected READ connected NOTIFY changed)
    Q_PROPERTY(QVariantList networks READ networks NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    // Test seam: the nmcli time-outs (30 s to 60 s) scaled down, so a hung
    // program is killed within a test.
    struct Seams {
        double timeoutScale = 1.0;
    };

    Wifi();
    explicit Wifi(Seams seams);
    ~Wifi() override;
    Wifi(const Wifi &) = delete;
    Wifi &operator=(const Wifi &) = delete;

    bool available() const { return !program_.isEmpty(); }
    bool enabled() const { return enabled_; }
    QString connected() const { return connected_; }
    QVariantList networks() const { return networks_; }
    bool busy() const { return running_ > 0; }
    QString message() const { return message_; }

    Q_INVOKABLE void refresh(bool rescan);
    Q_INVOKABLE void refresh() { refresh(false); }
    Q_INVOKABLE void setEnabled(bool on);
    Q_INVOKABLE void join(const QString &ssid, const QString &password);
    Q_INVOKABLE void disconnectNow();
    Q_INVOKABLE void forget(const QString &ssid);

signals:
    void changed();
    void joined(const QString &ssid, bool ok, const QString &error);

private:
    using Done = std::function<void(int code, const QString &output, const QString &error)>;
    void runNmcli(const QStringList &arguments, Done done, int timeoutMs);

    Seams seams_;
    QString program_;
    bool enabled_ = false;
    QString connected_;
    QVariantList networks_;
    QStringList savedNames_;
    qint32 running_ = 0;
    QString message_;
    QTimer refreshTimer_;
};
