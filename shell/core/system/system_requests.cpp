// Test-boot confirmation and the requests the shell leaves for the
// supervisor that started it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cstdio>

#include "shell/core/system/system.h"
#include "shell/core/system/system_io.h"

namespace {

// A line break or NUL in an id would add lines to the request file, which the
// supervisor reads line by line.
bool isSafeRequestLine(const QString &text)
{
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) && !text.contains(QChar(u'\0'));
}

}  // namespace

bool System::trial() const
{
    return !appMode() && QFileInfo::exists(dataDir() + QStringLiteral("/trial"));
}

void System::markBootGood()
{
    if (appMode())
        return;
    const QString letter = slot().toLower();
    // An unknown slot, such as "?", stops here, so no counter file is written for it.
    if (letter != QStringLiteral("a") && letter != QStringLiteral("b"))
        return;
    const QString counter = platform_.lpgprDir + QStringLiteral("/root%1_errcnt").arg(letter);
    if (systemio::writeBytes(counter, "0\n"))
        std::fprintf(stderr, "[vesk] boot marked good (slot %s)\n", qPrintable(letter));
    else
        std::fprintf(stderr, "[vesk] could not reset %s\n", qPrintable(counter));
}

// The marker goes before the signal, so that a listener calling trial() reads the new state. The
// signal is sent even when no counter was reset.
void System::keep()
{
    QFile::remove(dataDir() + QStringLiteral("/trial"));
    markBootGood();
    emit trialChanged();
}

// The ui-up file is written in app mode and on a test boot too; only the confirmation after it
// depends on the mode, markGood and the trial marker.
void System::markUiUp()
{
    QDir().mkpath(platform_.runDir);
    systemio::writeBytes(platform_.runDir + QStringLiteral("/ui-up"), "1\n");
    if (appMode())
        return;
    if (!platform_.markGood)
        return;
    if (trial()) {
        std::fprintf(stderr, "[vesk] test boot: waiting for Keep before confirming the boot\n");
        return;
    }
    markBootGood();
}

// The loop ends only once the id has been written, so a refused id or a failed write leaves the
// shell running.
void System::launch(const QString &appId)
{
    if (!isSafeRequestLine(appId))
        return;
    QDir().mkpath(platform_.runDir);
    if (systemio::writeBytes(platform_.runDir + QStringLiteral("/next"), appId.toUtf8() + '\n'))
        platform_.endEventLoop(0);
}

// Unlike launch(), this ends the loop even if the request file could not be written.
void System::restartIntoRemarkable()
{
    QDir().mkpath(platform_.runDir);
    systemio::writeBytes(platform_.runDir + QStringLiteral("/exit"), "1\n");
    platform_.endEventLoop(0);
}

void System::restartShell()
{
    // Exit code 4 sets a restart apart from the 0 of the other requests. The timer is tied to this
    // object, so destroying it within the 300 ms cancels the restart.
    QTimer::singleShot(300, Qt::PreciseTimer, this, [this] { platform_.endEventLoop(4); });
}

void System::reboot()
{
    QProcess::startDetached(QStringLiteral("systemctl"), {QStringLiteral("reboot")});
}

void System::powerOff()
{
    QProcess::startDetached(QStringLiteral("systemctl"), {QStringLiteral("poweroff")});
}
