#pragma once
// Runs the screen-sharing server while sharing is on and shows what it
// announces: the PIN to type in the browser, the addresses, the number of
// viewers and the last error sentence.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QProcess;
class QRandomGenerator;

class ScreenShare : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(QString pin READ pin NOTIFY changed)
    Q_PROPERTY(QStringList urls READ urls NOTIFY changed)
    Q_PROPERTY(int viewers READ viewers NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    explicit ScreenShare(const QString &program, QObject *parent = nullptr);
    ~ScreenShare() override;

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

    bool running() const { return !process_.isNull(); }
    QString pin() const { return pin_; }
    QStringList urls() const { return urls_; }
    int viewers() const { return viewers_; }
    QString error() const { return error_; }

    // Four digits from 1000 to 9999, never holding "666".
    static QString drawPin(QRandomGenerator *source);
    // The server's command line for a run with pin.
    static QStringList arguments(const QString &program, const QString &pin);

signals:
    void changed();

private:
    void readEvents(QProcess *source);
    void processFinished(QProcess *finished, int exitCode);
    void startFailed(QProcess *failed);

    QString program_;
    QString pin_;
    QString error_;
    QStringList urls_;
    int viewers_ = 0;
    QPointer<QProcess> process_;
    QByteArray buffer_;
};
