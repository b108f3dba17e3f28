/*
 * Looks up the command word, runs the matching function on the settings from the environment and
 * prints its answer as one JSON line. The functions return either an object or an error and print
 * nothing themselves, so the exit status is decided in one place. Checking and downloading fetch
 * the notice anew, while status reads what earlier runs left on disk.
 */
#include "veskmail/cmd/vesk-update/program.h"

#include <functional>
#include <map>

#include "veskmail/base/fd_io.h"
#include "veskmail/base/json.h"
#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-update/download.h"
#include "veskmail/cmd/vesk-update/installer.h"
#include "veskmail/cmd/vesk-update/notice.h"
#include "veskmail/cmd/vesk-update/settings.h"
#include "veskmail/signed/signed.h"

namespace vesk::update {

using base::Json;
using base::Result;

namespace {

// Sorting makes the key order independent of how a command built its object.
void out(base::LineSink &sink, const Json &object) {
    // Only values of our own make the line, and JSON can hold them all.
    if (auto line = base::encodeLine(base::sortedObject(object)))
        (void)sink.writeLine(*line);
}

// The version is read after the command has failed, so it names what is installed now.
int fail(base::LineSink &sink, const Settings &settings, const base::Error &error) {
    out(sink, Json{{"current", settings.currentVersion()}, {"error", error.message()}, {"ok", false}});
    return 1;
}

Result<Json> check(const Settings &settings) {
    auto notice = manifest(settings);
    if (!notice)
        return std::move(notice).error();
    return describe(settings, *notice);
}

Result<Json> downloadCommand(const Settings &settings) {
    auto notice = manifest(settings);
    if (!notice)
        return std::move(notice).error();
    // A notice that fits may still carry a warning; it is not an error here and reaches the person
    // through describe.
    if (const auto [fits, why] = compatible(settings, *notice); !fits)
        return base::Error::user(why);
    if (auto file = download(settings, *notice); !file)
        return std::move(file).error();
    // Described after the transfer, so that "downloaded" already counts the new file.
    return describe(settings, *notice);
}

Result<Json> installCommand(const Settings &settings) {
    if (auto script = install(settings); !script)
        return std::move(script).error();
    // "installing" means handed over, not finished: the outcome shows up later as status's
    // lastResult.
    return Json{{"current", settings.currentVersion()}, {"installing", true}, {"ok", true}};
}

Result<Json> rollbackCommand(const Settings &settings) {
    if (auto back = rollback(settings); !back)
        return std::move(back).error();
    return Json{{"current", settings.currentVersion()}, {"ok", true}};
}

// Offline: what the installation, the cache and the last install say.
Result<Json> status(const Settings &settings) {
    Json object{{"ok", true},
                {"current", settings.currentVersion()},
                {"configured", !base::trimSpace(signedupdate::kBuiltinPublicKeyText).empty()}};
    std::string text;
    if (readTrimmed(settings.previousDir + "/VERSION", text))
        object["previous"] = text;
    // A missing or rejected cache is no error; its keys are just left out. Keys of the description
    // replace equal ones set above.
    if (auto notice = cached(settings)) {
        const auto described = describe(settings, *notice);
        for (const auto &[key, value] : described.items())
            object[key] = value;
    }
    if (readTrimmed(settings.workDir + "/result", text))
        object["lastResult"] = text;
    return object;
}

}  // namespace

int runCommand(const std::vector<std::string> &args, base::LineSink &sink, int usageFd) {
    static const std::map<std::string, std::function<Result<Json>(const Settings &)>> kCommands = {
        {"check", check},     {"download", downloadCommand}, {"install", installCommand},
        {"rollback", rollbackCommand}, {"status", status},
    };
    // Looked up before the settings are read, so an unknown word touches nothing. Further
    // arguments are ignored.
    const auto command = kCommands.find(args.empty() ? "status" : args[0]);
    if (command == kCommands.end()) {
        (void)base::writeAll(usageFd, kUsage);
        return 2;
    }
    const auto settings = Settings::fromEnvironment();
    auto answer = command->second(settings);
    if (!answer)
        return fail(sink, settings, answer.error());
    out(sink, *answer);
    return 0;
}

}  // namespace vesk::update
