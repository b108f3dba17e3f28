/*
 * Turns a downloaded package into a running update and can put the version before it back.
 * Installing starts from the cached notice and the package on disk, unpacks it, copies the
 * installed entries to the previous folder, and only then writes a shell script and hands it to
 * systemd. The script does the replacing on its own, and calls the rollback here when the
 * package's installer fails. Both directions share one pattern: copy under a temporary name on the
 * same level, then rename into place, so a copy that breaks off leaves the old entry whole.
 */
#include "veskmail/cmd/vesk-update/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "veskmail/base/fd_io.h"
#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-update/download.h"
#include "veskmail/cmd/vesk-update/extract.h"
#include "veskmail/cmd/vesk-update/notice.h"
#include "veskmail/cmd/vesk-update/run_program.h"

namespace vesk::update {

using base::Error;
using base::Result;

namespace {

// lstat looks at the entry itself, so a symlink whose target is gone still counts as existing.
bool exists(const std::string &path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A missing path is fine here, and a failed removal is not reported: callers go on to the next
// step, where a leftover folder makes mkdir or rename fail.
void removeAll(const std::string &path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Reads errno, so it must be called right after the failed rename, before another call can change
// it.
Error renameError(const std::string &from, const std::string &to) {
    return Error::other("rename " + from + " " + to + ": " + std::strerror(errno));
}

// The copy in place of the root's entry; on any failure the old entry is
// back where it was, so the installation never lacks it.
Result<void> swapIn(const std::string &copy, const std::string &entry) {
    const auto aside = entry + ".replaced";
    // What an interrupted run left here has to go first, because a folder can't be renamed onto
    // one that has content.
    removeAll(aside);
    const bool had = exists(entry);
    if (had && std::rename(entry.c_str(), aside.c_str()) != 0)
        return renameError(entry, aside);
    if (std::rename(copy.c_str(), entry.c_str()) != 0) {
        // The message is built before the old entry is renamed back, since that rename may change
        // errno.
        auto error = renameError(copy, entry);
        if (had)
            (void)std::rename(aside.c_str(), entry.c_str());
        return error;
    }
    removeAll(aside);
    return {};
}

// A value as sh reads it back unchanged: in single quotes, an inner quote
// as '\''.
std::string shellQuoted(const std::string &value) {
    std::string out = "'";
    // For example, it's becomes 'it'\''s': the quote closes, an escaped one follows, and a new
    // quoted part opens.
    for (char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// A comment ends at a line feed; control characters never reach it.
std::string commentText(const std::string &value) {
    std::string out;
    // The cast keeps UTF-8 bytes from 0x80 up, which would be negative in a signed char and be
    // dropped.
    for (char c : value)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            out += c;
    return out;
}

}  // namespace

bool copyTree(const std::string &from, const std::string &to) { return runProgram({"cp", "-a", from, to}).succeeded; }

// The new copy grows in previousDir + ".new" and takes the old one's place only when each existing
// entry is copied. A failed copy therefore leaves the older kept version usable.
Result<void> keepPrevious(const Settings &settings) {
    const auto fresh = settings.previousDir + ".new";
    removeAll(fresh);
    if (::mkdir(fresh.c_str(), 0700) != 0)
        return Error::other("mkdir " + fresh + ": " + std::strerror(errno));
    for (const char *entry : kKeptEntries) {
        const auto from = settings.root + "/" + entry;
        if (!exists(from))
            continue;
        if (!copyTree(from, fresh + "/" + entry)) {
            removeAll(fresh);
            return Error::user(std::string("couldn't keep a copy of this version (") + entry + ")");
        }
    }
    // The old folder has to be gone before the rename, which refuses a target with content.
    removeAll(settings.previousDir);
    if (std::rename(fresh.c_str(), settings.previousDir.c_str()) != 0)
        return renameError(fresh, settings.previousDir);
    return {};
}

// Copies instead of moving, so the kept version stays and a rollback can be run again. It stops at
// the first failure: entries earlier in kKeptEntries are then already the old ones, later ones
// still the installed ones.
Result<void> rollback(const Settings &settings) {
    if (!exists(settings.previousDir + "/VERSION"))
        return Error::user("there's no previous version to go back to");
    for (const char *entry : kKeptEntries) {
        const auto kept = settings.previousDir + "/" + entry;
        if (!exists(kept))
            continue;
        const auto target = settings.root + "/" + entry;
        const auto copy = target + ".rollback";
        // With a leftover folder at this name, cp would put the new copy inside it instead of
        // creating it.
        removeAll(copy);
        if (!copyTree(kept, copy))
            return Error::user(std::string("couldn't copy back ") + entry);
        if (auto swapped = swapIn(copy, target); !swapped)
            return swapped;
    }
    return {};
}

// Each value is assigned once, quoted, at the top; the steps below use only "$name", which sh does
// not parse again. A new value needs the same treatment.
std::string installerScript(const ScriptValues &v) {
    std::string s;
    s += "#!/bin/sh\n";
    s += "# Vellora update to " + commentText(v.version) + " (start: " + commentText(v.only) + ")\n";
    s += "version=" + shellQuoted(v.version) + "\n";
    s += "work=" + shellQuoted(v.workDir) + "\n";
    s += "top=" + shellQuoted(v.topFolder) + "\n";
    s += "replaced=" + shellQuoted(v.replaced) + "\n";
    s += "root=" + shellQuoted(v.root) + "\n";
    s += "unpacked=" + shellQuoted(v.unpacked) + "\n";
    s += "only=" + shellQuoted(v.only) + "\n";
    s += "log=\"$work/install.log\"\n";
    // install.sh is run by its relative name, so nothing may happen outside the top folder;
    // failing here leaves no log and no result.
    s += "cd \"$top\" || exit 1\n";
    s += "printf '== %s installing %s\\n' \"$(date)\" \"$version\" > \"$log\"\n";
    s += "if sh install.sh update >> \"$log\" 2>&1; then\n";
    s += "  printf 'ok\\n' > \"$work/result\"\n";
    s += "  printf '%s\\n' \"$replaced\" > \"$root/data/just-updated\"\n";
    s += "else\n";
    s += "  printf 'failed\\n' > \"$work/result\"\n";
    s += "  printf '== install failed: going back to %s\\n' \"$replaced\" >> \"$log\"\n";
    // A transient unit has none of our environment: the rollback is told
    // which installation and work folder it is for.
    s += "  VESK_ROOT=\"$root\" VESK_UPDATE_DIR=\"$work\" \"$root/bin/vesk-update\" rollback >> \"$log\" 2>&1\n";
    s += "fi\n";
    // Leaves the unpacked folder before deleting it.
    s += "cd /\n";
    s += "rm -rf \"$unpacked\"\n";
    s += "rm -f \"$work\"/*.tar.gz\n";
    // Runs after success and failure alike, and its exit status becomes the script's.
    s += "\"$root/bin/vesk-start\" \"$only\" >> \"$log\" 2>&1\n";
    return s;
}

// The checks that need no changes come first: a notice that is absent, not newer or not compatible
// ends the run before anything is unpacked or copied.
Result<std::string> install(const Settings &settings) {
    auto notice = cached(settings);
    if (!notice)
        return std::move(notice).error();
    if (!newer(settings, *notice)) {
        const auto label = settings.installedLabel();
        return Error::user((label.empty() ? "Vellora " + settings.currentVersion() : label) + " is already up to date");
    }
    // A notice can fit and still carry a warning; only one that doesn't fit stops the install.
    if (const auto [fits, why] = compatible(settings, *notice); !fits)
        return Error::user(why);
    const auto package = downloaded(settings, *notice);
    if (package.empty())
        return Error::user("download the update first");

    const auto unpacked = settings.workDir + "/unpacked";
    removeAll(unpacked);
    auto top = extract(package, unpacked);
    if (!top)
        return std::move(top).error();
    if (auto kept = keepPrevious(settings); !kept)
        return std::move(kept).error();
    (void)::unlink((settings.workDir + "/result").c_str());

    const auto script = settings.workDir + "/run-update.sh";
    const auto text = installerScript({notice->Version, settings.workDir, *top, settings.currentVersion(),
                                       settings.root, unpacked, settings.only});
    // O_NOFOLLOW refuses a symlink at this name. The mode given to open counts only for a new file
    // and loses the umask's bits, hence the fchmod below.
    const int fd = ::open(script.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return Error::other("open " + script + ": " + std::strerror(errno));
    // written is 0 or an error number. close runs in either case, and the earlier error wins in
    // the message.
    const int written = ::fchmod(fd, 0700) == 0 ? base::writeAll(fd, text) : errno;
    if (::close(fd) != 0 || written != 0)
        return Error::other("write " + script + ": " + std::strerror(written ? written : errno));
    // A dry run has by now unpacked the package, replaced the kept version and written the script;
    // only the start is left out.
    if (settings.dryRun)
        return script;

    (void)runProgram({"systemctl", "reset-failed", "vellora-update.service"});
    // The unit runs outside this process, so the script goes on when this program ends. Success
    // here means it was started; how the install went is told later by the result file in the work
    // folder.
    const auto started = runProgram(
        {"systemd-run", "--unit=vellora-update", "--collect", "--description=Vellora update", "/bin/sh", script});
    if (!started.succeeded)
        return Error::user("couldn't start the installer: " + std::string(base::trimSpace(started.output)));
    return script;
}

}  // namespace vesk::update
