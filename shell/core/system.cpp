/*
 * Provides a System object whose paths hang off one root taken from the environment and whose
 * slot, version and trial state are constants. Its actions are leaving a marker file once the
 * interface is up and ending the event loop for a restart.
 */
#include "shell/core/system.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdlib>

namespace {

// Read once, before main runs, so every program path of the shell agrees.
const QString installationRoot = [] {
    const char *root = std::getenv("VESK_ROOT");
    // Only an unset VESK_ROOT gives the default; one set to an empty text is kept as an empty
    // root.
    return root ? QString::fromUtf8(root) : QStringLiteral("/opt/vesk");
}();

const QString runDir = QStringLiteral("/run/vesk");

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

}  // namespace

System::System(QObject *parent) : QObject(parent) {}

QString System::rootDir()
{
    return installationRoot;
}

QString System::dataDir()
{
    return installationRoot + QStringLiteral("/data");
}

QString System::slot() const
{
    return QStringLiteral("?");
}

QString System::version() const
{
    return QStringLiteral("dev");
}

bool System::trial() const
{
    return false;
}

bool System::appMode() const
{
    return qgetenv("VESK_MODE") == "app";
}

void System::markUiUp()
{
    // Opening a file for writing does not create its folder, so the folder comes first.
    QDir().mkpath(runDir);
    writeBytes(runDir + QStringLiteral("/ui-up"), "1\n");
}

void System::restartShell()
{
    // The delay lets this call return to its caller before the loop ends; 4 becomes the loop's
    // return value.
    QTimer::singleShot(300, Qt::PreciseTimer, qApp, [] { QCoreApplication::exit(4); });
}
