/*
 * Lets a phone or computer send files into one folder of the tablet over the local network. The
 * request's input is decoded and checked first, so a bad request ends before an address is shown;
 * then a PhoneServer gets a page, an operation that describes the folder and one that receives
 * files, and runPhoneSession serves them. Uploads may overlap: each streams into a temporary file
 * of its own, and a shared lock covers just the step that gives it its final name.
 */
#include "veskmail/cmd/vesk-mail/phone_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/phone_file_names.h"
#include "veskmail/cmd/vesk-mail/phone_page_html.h"

namespace vesk::mail {

using base::Json;

namespace {

constexpr std::size_t kInputLimit = 1024 * 1024;
constexpr std::size_t kUploadLimit = 400 * 1024 * 1024;

// What the request asks for: files are stored in dir, which must lie within root, while folder and
// images are passed on to the page, as the name it shows and the picture types it sends
// unconverted.
struct Target {
    std::string dir;
    std::string root;
    std::string folder;
    std::vector<std::string> images;
};

std::optional<Target> decodeTarget(const std::string &input) {
    if (input.size() > kInputLimit)
        return std::nullopt;
    auto parsed = base::parseJson(input);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json object = canonicalMembers(*parsed, {"dir", "root", "folder", "images"});
    Target target;
    if (!base::firstError({base::readMember(object, "dir", target.dir), base::readMember(object, "root", target.root),
                           base::readMember(object, "folder", target.folder),
                           base::readMember(object, "images", target.images)}))
        return std::nullopt;
    return target;
}

bool isFolder(const std::string &path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// write may take fewer bytes than asked, so the loop moves on by what was taken: with 60 of 100
// written, the next call gets the last 40. After false, part of the data may already be in the
// file.
bool writeAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const auto written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// One upload, from the request's body to the stored file.
class Upload {
public:
    Upload(Req &req, const Target &target, std::mutex &lock, const PhoneServer &server)
        : req_(req), target_(target), lock_(lock), server_(server) {}

    void run(const httplib::Request &request, httplib::Response &res, const httplib::ContentReader *body) {
        if (request.method != "POST")
            return replyError(res, "Use the page to send files.");
        if (request.has_header("Origin") &&
            request.get_header_value("Origin") != "http://" + request.get_header_value("Host"))
            return replyError(res, "Refused: that didn't come from this page.");
        const std::string wanted = cleanFileName(request.get_param_value("name"));

        // mkostemp overwrites the six X's in place, so afterwards temporary holds the real path
        // that the move and the unlink calls need.
        std::string temporary = target_.dir + "/.incoming-XXXXXX";
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            return replyError(res, "The tablet couldn't save it (is it full?).");
        std::size_t copied = 0;
        bool tooBig = false, writeFailed = false;
        bool whole = body && (*body)([&](const char *data, std::size_t size) {
            if (server_.stopping())
                return false;
            // copied never passes the limit, so the subtraction can't wrap; with 1 MiB left, a 2
            // MiB chunk is refused before a byte of it is written.
            if (size > kUploadLimit - copied) {
                tooBig = true;
                return false;
            }
            if (!writeAll(fd, data, size)) {
                writeFailed = true;
                return false;
            }
            copied += size;
            return true;
        });
        // close can be the first call to report a failed write, so its failure also counts as a
        // file that isn't whole.
        if (::close(fd) != 0)
            whole = false;
        if (!whole || writeFailed || tooBig || copied == 0) {
            ::unlink(temporary.c_str());
            return replyError(res, tooBig ? "That file is too big for the tablet."
                                          : "That file didn't arrive whole. Try again.");
        }
        std::optional<std::string> stored;
        {
            // Held while a free name is picked and taken, so that parallel uploads of one name get
            // different numbers; the slow copying above stays outside.
            std::lock_guard guard(lock_);
            stored = moveToFreeName(temporary, target_.dir, wanted);
        }
        if (!stored) {
            ::unlink(temporary.c_str());
            return replyError(res, "The tablet couldn't save it.");
        }
        ::chmod(stored->c_str(), 0644);
        const std::string name = stored->substr(stored->rfind('/') + 1);
        req_.emit(step("file", Json::object({{"name", name}, {"path", *stored}})));
        replyJson(res, Json::object({{"ok", true}, {"name", name}}));
    }

private:
    Req &req_;
    const Target &target_;
    std::mutex &lock_;
    const PhoneServer &server_;
};

}  // namespace

void runFilesPhone(Req &req, const PhoneTimes &times) {
    auto target = decodeTarget(req.input());
    if (!target || target->dir.empty() || target->root.empty())
        req.fail(base::Error::user("The Library folder wasn't given."));
    // front() needs the non-empty dir checked above, and reading target here at all relies on
    // req.fail not returning.
    if (target->dir.front() != '/' || !insideDir(target->root, target->dir))
        req.fail(base::Error::user("Files can only be sent into the Library."));
    if (!isFolder(target->dir))
        req.fail(base::Error::user("That Library folder doesn't exist any more."));
    const auto address = tabletIP();
    if (!address)
        req.fail(base::Error::user(
            "The tablet isn't on Wi-Fi. Connect it to the same Wi-Fi as your phone or computer first."));

    // The handlers keep references to the locals of this function, which holds because
    // runPhoneSession stops the server and waits for its workers before it returns.
    PhoneServer server(req.ctx(), "/f/");
    std::once_flag opened;
    std::mutex uploadLock;
    server.page(filesPage(), [&] { std::call_once(opened, [&] { req.emit(step("opened")); }); });
    server.operation("info", [&](const httplib::Request &, httplib::Response &res, const httplib::ContentReader *) {
        replyJson(res, Json::object({{"folder", target->folder}, {"images", target->images}}));
    });
    server.operation("up", [&](const httplib::Request &request, httplib::Response &res,
                               const httplib::ContentReader *body) {
        Upload(req, *target, uploadLock, server).run(request, res, body);
    });
    runPhoneSession(req, server, *address, {.times = times});
}

void cmdFilesPhone(Req &req, const Args &) { runFilesPhone(req, PhoneTimes{}); }

}  // namespace vesk::mail
