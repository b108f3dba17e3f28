#pragma once
// Front end of vesk-audio, the music and Bluetooth helper program: starts it
// when a command needs it, writes each command as one JSON line and turns
// each JSON object it prints into an event for the pages.
#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QVariantMap>

class MusicEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    MusicEngine(const QString &program, const QString &root, QObject *parent = nullptr);
    ~MusicEngine() override;

    // Checked at each read, so a program installed later is found.
    bool available() const;
    bool running() const;

    Q_INVOKABLE void send(const QVariantMap &command);
    // Ends the program quietly: no events follow.
    Q_INVOKABLE void quit();

signals:
    void event(const QVariantMap &data);
    void runningChanged();

private:
    bool ensureRunning();
    void readOutput();
    void readErrors();
    void audioFinished(int exitCode, QProcess::ExitStatus status);
    void audioError(QProcess::ProcessError error);
    void emitError(const QString &message);

    QString program_;
    QString root_;
    QProcess *audio_ = nullptr;
    QByteArray lineBuffer_;
    bool skippingLongLine_ = false;
};
