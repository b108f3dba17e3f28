// The shell's settings file ("settings.ini"): any text as the file, read
// through the shell's settings cache; then a value set through the cache,
// and the file rewritten behind the cache's back (as the region service
// does). Properties: a value set reads back from the file, and after a
// rewrite with a new modification time the cache answers what the file
// now says.
#include <fuzzer/FuzzedDataProvider.h>

#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>

#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/qt_application.h"
#include "shell/core/system/settings_cache.h"

namespace {

const char *const keys[] = {"timeZone", "city", "country", "latitude", "longitude", "clock24", "metric", "fuzz"};

void setModifiedSecondsAgo(const std::string &path, int seconds)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec times[2] = {now, {now.tv_sec - seconds, now.tv_nsec}};
    VESK_FUZZ_CHECK(::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0, "cannot set the modification time");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vesk::fuzz::startQtApplication();
    vesk::fuzz::silenceStdioLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Qt keeps parsed files by path and trusts size and time stamp, so
    // every input gets a file name of its own, and the checks read the file
    // under a second name, which Qt parses afresh.
    static unsigned long run = 0;
    const std::string file = vesk::fuzz::scratchFolder() + "/settings-" + std::to_string(++run) + ".ini";
    const std::string link = file + ".link.ini";
    const QString path = QString::fromStdString(file);
    const QString linkPath = QString::fromStdString(link);
    VESK_FUZZ_CHECK(::symlink(file.c_str(), link.c_str()) == 0, "cannot link the settings file");

    FuzzedDataProvider input(data, size);
    const QString value = QString::fromStdString(input.ConsumeRandomLengthString(256));
    const std::string later = input.ConsumeRandomLengthString(2048);
    vesk::fuzz::writeFile(file, input.ConsumeRemainingBytesAsString());
    setModifiedSecondsAgo(file, 20);

    SettingsCache cache;
    for (const char *key : keys)
        (void)cache.value(path, QString::fromLatin1(key), QVariant());

    cache.setValue(path, QStringLiteral("fuzz"), value);
    const QSettings written(linkPath, QSettings::IniFormat);
    VESK_FUZZ_CHECK(written.value(QStringLiteral("fuzz")).toString() == value,
                    "a value set does not read back from the file");

    vesk::fuzz::writeFile(file, later);
    setModifiedSecondsAgo(file, 10);
    const QSettings reader(linkPath, QSettings::IniFormat);
    for (const char *key : keys) {
        const QString name = QString::fromLatin1(key);
        VESK_FUZZ_CHECK(cache.value(path, name, QVariant()) == reader.value(name),
                        std::string("the cache missed a rewrite of ") + key);
    }
    ::unlink(file.c_str());
    ::unlink(link.c_str());
    return 0;
}
