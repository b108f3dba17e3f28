/*
 * Unpacks a gzip-compressed tar entry by entry and stops with an error at the first name, link
 * target or top folder that isn't allowed. Each name is cleaned first, and both the tests and the
 * path to write use the cleaned form, so what was tested is what gets written. Folders, regular
 * files and symbolic links are made, and other kinds are passed over. Entries written before an
 * error stay on disk. At the end the top folder must contain vesk/BUILT.
 */
#include "veskmail/cmd/vesk-update/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "veskmail/base/fd_io.h"
#include "veskmail/cmd/vesk-update/folders.h"

namespace vesk::update {

using base::Error;
using base::Result;

namespace {

struct ArchiveDeleter {
    void operator()(archive *a) const { archive_read_free(a); }
};

// Reads errno, so call it before anything else can change that value.
Error systemError(const std::string &what, const std::string &path) {
    return Error::other(what + " " + path + ": " + std::strerror(errno));
}

// libarchive leaves some failures without a text.
std::string archiveError(archive *a) {
    const char *text = archive_error_string(a);
    return text ? text : "unreadable archive";
}

std::string parentOf(const std::string &path) { return std::filesystem::path(path).parent_path().string(); }

Result<void> writeFile(archive *a, const std::string &target, mode_t mode) {
    // An archive need not list a folder before the files in it, so the parents are made here.
    if (auto made = makeFolders(parentOf(target), 0755); !made)
        return made;
    // What an earlier entry put there (a link, say) is replaced, never followed.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode))
        (void)::unlink(target.c_str());
    // Only the nine permission bits pass, so set-uid, set-gid and sticky bits are dropped. The
    // umask still applies, and a file that already exists keeps its old mode.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (fd < 0)
        return systemError("open", target);
    char buffer[64 * 1024];
    while (true) {
        const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            ::close(fd);
            return Error::other("the package is damaged");
        }
        if (base::writeAll(fd, std::string_view(buffer, std::size_t(n))) != 0) {
            // close may change errno, so the value from the failed write is put back for
            // systemError.
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return systemError("write", target);
        }
    }
    if (::close(fd) != 0)
        return systemError("close", target);
    return {};
}

Result<void> writeLink(const std::string &target, const std::string &linkTarget) {
    if (auto made = makeFolders(parentOf(target), 0755); !made)
        return made;
    std::error_code ignored;
    // symlink fails when the name is taken, so an earlier entry is removed first. A failed removal
    // needs no test of its own, as symlink then reports the error.
    std::filesystem::remove(target, ignored);
    int result;
    do {
        result = ::symlink(linkTarget.c_str(), target.c_str());
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return systemError("symlink", target);
    return {};
}

// Without a slash, find gives npos and substr takes the whole name.
std::string_view firstElement(std::string_view clean) { return clean.substr(0, clean.find('/')); }

}  // namespace

// Works on the text alone and doesn't look at the disk. In "a/../../b" the first ".." drops a, the
// second has nothing to drop and is kept, and the result is "../b". In a rooted name the surplus
// ".." is dropped instead, so "/a/../../b" gives "/b".
std::string cleanEntryName(std::string_view name) {
    if (name.substr(0, 2) == "./")
        name.remove_prefix(2);
    const bool rooted = !name.empty() && name.front() == '/';
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        const auto part = name.substr(start, end - start);
        // After the last part end is the size, so start becomes size + 1 and the loop stops.
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (!rooted)
                kept.push_back(part);
            continue;
        }
        kept.push_back(part);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            out += '/';
        out += kept[i];
    }
    return out.empty() ? "." : out;
}

// Expects a cleaned name, where ".." can stand only at the front, so a look at the start is
// enough. The uncleaned "a/../../b" would pass.
bool safeEntryName(std::string_view clean) {
    return !(clean.substr(0, 1) == "/" || clean == ".." || clean.substr(0, 3) == "../");
}

// Link targets aren't cleaned, so two dots in a row are refused wherever they stand: "a/../b" and
// even "notes..txt".
bool safeLinkTarget(std::string_view target) {
    return !(target.substr(0, 1) == "/" || target.find("..") != std::string_view::npos);
}

bool packageTopFolder(std::string_view name) {
    return name.substr(0, 8) == "vellora-" || name.substr(0, 14) == "Vellora-Games-";
}

Result<std::string> extract(const std::string &archivePath, const std::string &destination) {
    std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    // Just gzip and tar are switched on, so other compressions and archive formats aren't
    // unpacked.
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
        return Error::other("open " + archivePath + ": " + archiveError(reader.get()));
    // libarchive reads data that is not gzip through its "none" filter; a
    // package must be compressed.
    if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
        return Error::other("gzip: invalid header");

    std::string top;
    archive_entry *entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // The codes fall as the trouble grows: a warning still gives a usable entry, while
        // anything below it ends the unpacking.
        if (status < ARCHIVE_WARN)
            return Error::other("the package is damaged");
        const char *stored = archive_entry_pathname(entry);
        const std::string name = stored ? stored : "";
        const auto clean = cleanEntryName(name);
        // An entry such as "./" stands for the destination itself. It is passed over before top is
        // set, or it would be taken for the top folder.
        if (clean == ".")
            continue;
        if (!safeEntryName(clean))
            return Error::other("the package has an unsafe path: " + name);
        // The first entry that gets here sets the top folder and the later ones must share it:
        // after "vellora-2.0/a", "other/file" is refused.
        if (top.empty())
            top = std::string(firstElement(clean));
        if (firstElement(clean) != top || !packageTopFolder(top))
            return Error::other("unexpected package layout");

        const auto target = destination + "/" + clean;
        // A hard link names another entry of the archive: skipped like devices.
        if (archive_entry_hardlink(entry))
            continue;
        Result<void> written;
        switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
            written = writeFile(reader.get(), target, archive_entry_perm(entry));
            break;
        case AE_IFLNK: {
            const char *link = archive_entry_symlink(entry);
            const std::string linkTarget = link ? link : "";
            if (!safeLinkTarget(linkTarget))
                return Error::other("the package has an unsafe link: " + name);
            written = writeLink(target, linkTarget);
            break;
        }
        case AE_IFDIR:
            written = makeFolders(target, 0755);
            break;
        // Devices and FIFOs write nothing and leave written a success, so the loop moves on to the
        // next header.
        default:
            break;
        }
        if (!written)
            return std::move(written).error();
    }
    if (top.empty())
        return Error::other("the package is empty");
    struct stat built {};
    if (::lstat((destination + "/" + top + "/vesk/BUILT").c_str(), &built) != 0)
        return Error::other("the package isn't a built release");
    return destination + "/" + top;
}

}  // namespace vesk::update
