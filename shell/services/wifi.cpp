/*
 * Drives nmcli as child processes and turns their answers into the properties a page shows. Each
 * action goes through one runner, which counts the running processes, limits their time and hands
 * exit code, output and error text to the action's callback. A refresh starts three queries side
 * by side, and each stores its own part of the state when it succeeds. The actions that change
 * something set a message from the result and then refresh, so the lists follow what nmcli
 * reports.
 */
#include "shell/services/wifi.h"

#include <QProcess>
#include <QStandardPaths>

#include "shell/services/nmcli_terse.h"

namespace {

// Longer than the 45 s a list query may take, so one timed refresh has ended before the next
// begins.
constexpr int refreshIntervalMs = 120000;
constexpr int queryTimeoutMs = 30000;
constexpr int listTimeoutMs = 45000;
constexpr int commandTimeoutMs = 30000;
constexpr int joinTimeoutMs = 60000;
// Time for the radio to come up (or go down) before the list is rebuilt.
constexpr int radioOnSettleMs = 4000;
constexpr int radioOffSettleMs = 500;

QString findProgram()
{
    // The path is taken as given, without a look at whether it exists; a wrong one shows up only
    // when a process fails to start.
    const QString configured = qEnvironmentVariable("VESK_NMCLI");
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::findExecutable(QStringLiteral("nmcli"));
}

// nmcli's failure texts, in its own words, mapped to what the person can act on.
QString joinError(const QString &error)
{
    // The match is case-sensitive: "password for 'Home' rejected" is mapped, "Password wrong"
    // passes through unchanged.
    for (const char *phrase : {"Secrets were required", "802-1X", "password"}) {
        if (error.contains(QLatin1String(phrase)))
            return QStringLiteral("Wrong password");
    }
    if (error.contains(QLatin1String("No network with SSID")))
        return QStringLiteral("Network not found");
    return error;
}

}  // namespace

Wifi::Wifi() : Wifi(Seams{}) {}

Wifi::Wifi(Seams seams) : seams_(seams), program_(findProgram())
{
    refreshTimer_.setInterval(refreshIntervalMs);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { refresh(false); });
    // Without a program neither the timer nor a first refresh starts.
    if (program_.isEmpty())
        return;
    refreshTimer_.start();
    refresh(false);
}

// Processes still running are children and end with the object.
Wifi::~Wifi() = default;

void Wifi::runNmcli(const QStringList &arguments, Done done, int timeoutMs)
{
    // Nothing is counted or signalled in this case, and the callback does not run.
    if (program_.isEmpty())
        return;
    auto *process = new QProcess(this);
    ++running_;
    emit changed();

    auto *timer = new QTimer(process);
    timer->setSingleShot(true);
    // A killed process still ends through finished, as a crash exit, so the callback then gets -1.
    // The timer is a child of the process and goes away with it.
    connect(timer, &QTimer::timeout, process, &QProcess::kill);

    connect(process, &QProcess::finished, this, [this, process, done](int exitCode, QProcess::ExitStatus status) {
        const QString output = QString::fromUtf8(process->readAllStandardOutput());
        const QString error = QString::fromUtf8(process->readAllStandardError()).trimmed();
        process->deleteLater();
        // Counted down before the callback, which may start a refresh and count up again. The
        // change is signalled last, so listeners see the new state together with the new count.
        --running_;
        done(status == QProcess::NormalExit ? exitCode : -1, output, error);
        emit changed();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, done](QProcess::ProcessError error) {
        // Other errors, a kill among them, are followed by finished, which would otherwise run the
        // callback a second time. A failed start has no finished, so it is settled here.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        --running_;
        done(-1, QString(), QStringLiteral("nmcli could not start"));
        emit changed();
    });

    timer->start(int(timeoutMs * seams_.timeoutScale));
    process->start(program_, arguments, QIODevice::ReadWrite);
}

void Wifi::refresh(bool rescan)
{
    runNmcli({"-t", "-f", "WIFI", "general"},
             [this](int code, const QString &output, const QString &) {
                 // A failed query leaves the last known state as it was.
                 if (code == 0)
                     enabled_ = nmcli::readRadioState(output);
             },
             queryTimeoutMs);
    runNmcli({"-t", "-f", "NAME,TYPE", "connection", "show"},
             [this](int code, const QString &output, const QString &) {
                 if (code == 0)
                     savedNames_ = nmcli::readSavedNames(output);
             },
             queryTimeoutMs);
    runNmcli({"-t", "-f", "IN-USE,SSID,SIGNAL,SECURITY", "device", "wifi", "list", "--rescan",
              rescan ? "yes" : "no"},
             [this](int code, const QString &output, const QString &error) {
                 // The old networks stay in place; an error without text, as after a kill, leaves
                 // the message alone too.
                 if (code != 0) {
                     if (!error.isEmpty())
                         message_ = error;
                     return;
                 }
                 // The saved names of the moment, perhaps still an earlier refresh's.
                 const nmcli::NetworkList list = nmcli::readNetworks(output, savedNames_);
                 networks_ = list.networks;
                 // Set even when nothing is in use, which is how a lost connection empties the
                 // name.
                 connected_ = list.inUse;
             },
             listTimeoutMs);
}

void Wifi::setEnabled(bool on)
{
    runNmcli({"radio", "wifi", on ? "on" : "off"},
             [this, on](int code, const QString &, const QString &error) {
                 if (code == 0) {
                     message_ = on ? QStringLiteral("Wi-Fi on") : QStringLiteral("Wi-Fi off");
                     // Set at once, so that a page does not wait for the delayed refresh to show
                     // the switch.
                     enabled_ = on;
                 } else {
                     message_ = error;
                 }
                 // Runs after a failure as well. With this object as context, the call lapses if
                 // the object is gone by then.
                 QTimer::singleShot(on ? radioOnSettleMs : radioOffSettleMs, this, [this] { refresh(true); });
             },
             commandTimeoutMs);
}

void Wifi::join(const QString &ssid, const QString &password)
{
    message_ = QStringLiteral("Connecting to ") + ssid + QChar(0x2026);
    // The password travels only as this argument: nmcli's command line has
    // no other way, and nothing here keeps it.
    QStringList arguments{"device", "wifi", "connect", ssid};
    // QProcess passes the list without a shell, so spaces and quotes need no escaping.
    if (!password.isEmpty())
        arguments << QStringLiteral("password") << password;
    runNmcli(arguments,
             [this, ssid](int code, const QString &, const QString &error) {
                 const QString mapped = joinError(error);
                 if (code == 0)
                     message_ = QStringLiteral("Connected to ") + ssid;
                 else
                     message_ = QStringLiteral("Could not connect: ") +
                                (mapped.isEmpty() ? QStringLiteral("unknown error") : mapped);
                 // The mapped text may be filled even on success, when nmcli merely printed a
                 // warning, so receivers have to go by the flag.
                 emit joined(ssid, code == 0, mapped);
                 refresh(false);
             },
             joinTimeoutMs);
}

void Wifi::disconnectNow()
{
    runNmcli({"device", "disconnect", "wlan0"},
             [this](int code, const QString &, const QString &error) {
                 message_ = code == 0 ? QStringLiteral("Disconnected") : error;
                 refresh(false);
             },
             commandTimeoutMs);
}

void Wifi::forget(const QString &ssid)
{
    // The word "id" makes nmcli look for a profile of this name, so the profile deleted is the one
    // named like the SSID.
    runNmcli({"connection", "delete", "id", ssid},
             [this, ssid](int code, const QString &, const QString &error) {
                 message_ = code == 0 ? QStringLiteral("Forgot ") + ssid : error;
                 refresh(false);
             },
             commandTimeoutMs);
}
