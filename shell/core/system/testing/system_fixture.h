#pragma once
// A System object's device and supervisor paths inside a test's own folder.
#include <QDateTime>
#include <QString>

#include "shell/core/system/system.h"
#include "shell/core/system/system_platform.h"
#include "testing/test_support.h"

namespace vesk::testing {

// The installation root CTest gives the test, under its scratch folder.
inline QString fixtureRoot()
{
    return qEnvironmentVariable("VESK_ROOT");
}

// Every device path of the platform lies under folder, the installation
// root is the test's own; the clock stands still and the end of the event
// loop is ignored. Tests replace what they observe.
inline SystemPlatform fixturePlatform(const QString &folder)
{
    SystemPlatform platform;
    platform.rootDir = fixtureRoot();
    platform.epubProgram = fixtureRoot() + "/bin/vesk-epub";
    platform.powerSupplyDir = folder + "/power_supply";
    platform.netDir = folder + "/net";
    platform.cmdlinePath = folder + "/cmdline";
    platform.lpgprDir = folder + "/lpgpr";
    platform.runDir = folder + "/run";
    platform.now = [] { return QDateTime(QDate(2026, 5, 2), QTime(14, 3, 9)); };
    platform.endEventLoop = [](int) {};
    return platform;
}

// The data directory comes from VESK_ROOT, which CTest points into the
// test's scratch folder; anywhere else a test would clear real files.
inline bool dataDirIsScratch()
{
    const QString scratch = qEnvironmentVariable("VESK_TEST_SCRATCH");
    return !scratch.isEmpty() && dataDirOf(fixtureRoot()).startsWith(scratch + "/");
}

inline void write(const QString &path, const QByteArray &content)
{
    writeFile(path.toStdString(), content.toStdString());
}

}  // namespace vesk::testing
