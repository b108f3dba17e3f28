/*
 * Finds the newest backup in a folder and stores one sent from a browser. saveUpload picks the
 * first part named "file" out of the body and feeds its bytes to a Saving, which holds them back
 * until the first bytes tell the kind, then writes them to a temporary file and renames that on
 * success. On any other way out the destructor deletes the temporary file, so a partial upload
 * never gets a backup's name. Uploads that reach the disk take turns through one mutex.
 */
#include "veskmail/cmd/vesk-share/backups.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

namespace vesk::share {

namespace {

bool endsWith(const std::string &s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string systemError(const std::string &what, const std::string &path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

constexpr std::string_view kVlbSignature = "VELLORA-BACKUP-1\n";
constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kMaxUpload = 16 * 1024 * kMiB;

// Two uploads at once would otherwise share the temporary file.
std::mutex uploadMutex;

// Creates each missing parent in turn, as mkdir makes one level only: for "/a/b" it tries "/a",
// then "/a/b". EEXIST is accepted on the way even when the entry is a plain file, which is why the
// finished path is checked with stat at the end.
base::Result<void> makeDirs(const std::string &dir) {
    std::string path;
    size_t at = 0;
    while (at != std::string::npos) {
        const size_t slash = dir.find('/', at + 1);
        path = dir.substr(0, slash);
        at = slash;
        if (path.empty() || path == "/") continue;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return base::Error::other(systemError("mkdir", path, errno));
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return base::Error::other(systemError("stat", dir, errno));
    if (!S_ISDIR(st.st_mode)) return base::Error::other(systemError("mkdir", dir, ENOTDIR));
    return {};
}

}  // namespace

// Entries come sorted by name and a later one wins only with a strictly newer time, so on a tie
// the first name stays. A folder that can't be read gives nothing, just like an empty one.
std::optional<BackupFile> newestBackup(const std::string &dir) {
    dirent **entries = nullptr;
    const int n = scandir(dir.c_str(), &entries, nullptr, alphasort);
    if (n < 0) return std::nullopt;
    std::optional<BackupFile> best;
    for (int i = 0; i < n; ++i) {
        const std::string name = entries[i]->d_name;
        // The name is copied by now, and freeing here covers each of the early continues below.
        free(entries[i]);
        if (name.empty() || name[0] == '.' || !(endsWith(name, ".tar.gz") || endsWith(name, ".vlb"))) continue;
        BackupFile f{dir + "/" + name, name, {}};
        // lstat judges a symbolic link by its own time and type, not by those of its target.
        if (lstat(f.path.c_str(), &f.details) != 0 || S_ISDIR(f.details.st_mode)) continue;
        const auto later = [](const struct stat &a, const struct stat &b) {
            return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                                        : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
        };
        if (!best || later(f.details, best->details)) best = std::move(f);
    }
    free(entries);
    return best;
}

std::string attachmentName(const std::string &name) {
    std::string out;
    // The bytes must be unsigned: as signed char, those of a UTF-8 letter would be negative, fall
    // below 0x20 and be dropped.
    for (unsigned char c : name)
        if (c != '"' && c != '\\' && c >= 0x20 && c != 0x7F) out += char(c);
    return out;
}

std::optional<int64_t> statvfsFreeBytes(const std::string &dir) {
    struct statvfs s {};
    if (statvfs(dir.c_str(), &s) != 0) return std::nullopt;
    // f_bavail counts in units of f_frsize, not of f_bsize.
    return int64_t(s.f_bavail) * int64_t(s.f_frsize);
}

// Leaves 200 MiB free: 1000 MiB free allows 800 MiB. With less than 200 MiB free the result is
// negative, which Saving::write copes with. When the free space is unknown only the 16 GiB cap
// applies.
int64_t uploadLimit(std::optional<int64_t> freeBytes) {
    if (!freeBytes) return kMaxUpload;
    return std::min(*freeBytes - 200 * kMiB, kMaxUpload);
}

// Local time to the minute, so two uploads of one kind within the same minute get the same name
// and the later replaces the earlier.
std::string uploadName(std::chrono::system_clock::time_point when, const std::string &kind) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M", &local);
    return std::string("Vellora backup ") + stamp + " from computer" + kind;
}

namespace {

// One upload on its way into the backups folder.
class Saving {
public:
    explicit Saving(const UploadPlace &place) : place_(place), temp_(place.dir + "/.upload.part") {}
    // The body runs before the members are destroyed, so the file is removed while lock_ is still
    // held and can't be one that the next upload has just created.
    ~Saving() {
        if (fd_ >= 0) ::close(fd_);
        if (created_) unlink(temp_.c_str());
    }

    bool content(const char *data, size_t size) {
        if (error_) return false;
        if (!kind_.empty()) return write(data, size);
        // The kind is known only once the first 17 bytes are in.
        pending_.append(data, size);
        if (pending_.size() < kVlbSignature.size()) return true;
        return begin() && write(pending_.data(), pending_.size());
    }

    // Must come after the last content(). A file shorter than 17 bytes is still pending here, so
    // its kind is decided now; a two-byte gzip start passes, an empty file does not.
    base::Result<std::string> finish() {
        if (!error_ && kind_.empty()) {
            if (begin()) write(pending_.data(), pending_.size());
        }
        if (error_) return *error_;
        const int fd = std::exchange(fd_, -1);
        // Closed before the rename because a write error may only show up at close.
        if (::close(fd) != 0) return base::Error::other(systemError("close", temp_, errno));
        if (written_ > limit_) return base::Error::user("not enough free space on the tablet");
        const std::string name = uploadName(place_.now(), kind_);
        const std::string final = place_.dir + "/" + name;
        if (rename(temp_.c_str(), final.c_str()) != 0)
            return base::Error::other(systemError("rename", temp_, errno));
        // From here on the file belongs to the folder and the destructor must leave it alone.
        created_ = false;
        return name;
    }

    // Reading was stopped on purpose: an error, or more than the limit.
    bool stopped() const { return error_.has_value() || written_ > limit_; }

private:
    bool fail(base::Error e) {
        error_ = std::move(e);
        return false;
    }

    bool begin() {
        const std::string_view head(pending_);
        if (head.substr(0, kVlbSignature.size()) == kVlbSignature)
            kind_ = ".vlb";
        else if (head.size() >= 2 && uint8_t(head[0]) == 0x1F && uint8_t(head[1]) == 0x8B)
            kind_ = ".tar.gz";
        else
            return fail(base::Error::user("that isn't an Vellora backup"));
        if (auto made = makeDirs(place_.dir); !made) return fail(made.error());
        // Asked after makeDirs, since the free space can't be read for a folder that doesn't
        // exist.
        limit_ = uploadLimit(place_.freeBytes ? place_.freeBytes(place_.dir) : statvfsFreeBytes(place_.dir));
        // Held until this object is gone, so a second upload waits here until the first is renamed
        // or removed.
        lock_ = std::unique_lock(uploadMutex);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd_ < 0) return fail(base::Error::other(systemError("open", temp_, errno)));
        created_ = true;
        // The mode given to open is ignored for a file that already exists, such as one left by a
        // process that was killed.
        fchmod(fd_, 0600);
        return true;
    }

    // Keeps at most limit + 1 bytes: one more than allowed is enough to know.
    bool write(const char *data, size_t size) {
        // With limit 4096 and 4000 bytes written, room is 97: a chunk of 1000 is cut to 97, the
        // total becomes 4097 and the result is false. A negative limit gives room 0, so nothing is
        // written and the result is false as well.
        const int64_t room = std::max<int64_t>(0, limit_ + 1 - written_);
        size = size_t(std::min<int64_t>(int64_t(size), room));
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(base::Error::other(systemError("write", temp_, errno)));
            }
            data += n;
            size -= size_t(n);
            written_ += n;
        }
        return written_ <= limit_;
    }

    const UploadPlace &place_;
    std::string temp_;
    std::string pending_;
    std::string kind_;
    std::optional<base::Error> error_;
    std::unique_lock<std::mutex> lock_;
    int fd_ = -1;
    bool created_ = false;
    int64_t limit_ = 0;
    int64_t written_ = 0;
};

}  // namespace

base::Result<std::string> saveUpload(const Upload &upload, const UploadPlace &place) {
    const base::Error noFile = base::Error::user("no file was sent");
    if (!upload.multipart || !upload.read) return noFile;
    Saving saving(place);
    enum { Before, InFile, After } state = Before;
    const bool whole = upload.read(
        [&](const std::string &field) {
            // The next part's header is the sign that the file part is over; returning false ends
            // the reading, so a second "file" part is ignored.
            if (state == InFile) {
                state = After;
                return false;
            }
            if (field == "file") state = InFile;
            return true;
        },
        [&](const char *data, size_t size) { return state != InFile || saving.content(data, size); });
    // Still Before means that no part was named "file", whether or not the body arrived whole.
    if (state == Before) return noFile;
    // A body that broke off must not be stored as if it were the backup.
    if (!whole && state == InFile && !saving.stopped()) return base::Error::user("the upload didn't arrive whole");
    return saving.finish();
}

}  // namespace vesk::share
