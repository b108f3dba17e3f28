/*
 * Walks the tree of MIME parts in a message and collects its text bodies, HTML bodies and files.
 * part() calls itself for the parts of a multipart and for a nested message; a leaf is either
 * decoded into texts or htmls or handed to save(), which lists it and, if dir is set, writes it to
 * disk. The counts of parts, files and decoded container bytes live in the walker and are shared
 * by the whole recursion, so one walker serves one message.
 */
#include "veskmail/msg/walker.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/re2.h>

#include "veskmail/base/quote.h"
#include "veskmail/base/text.h"
#include "veskmail/msg/decode.h"
#include "veskmail/msg/encoded_words.h"
#include "veskmail/msg/extensions.h"
#include "veskmail/msg/media_type.h"
#include "veskmail/msg/multipart.h"
#include "veskmail/msg/transfer.h"

namespace vesk::msg::internal {

namespace {

// Creates the folder and its missing parents with mode 0755.
bool makeFolders(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::size_t slash = path.find_last_of('/');
    // Parents come first, as mkdir makes one level only: for "a/b/c" the call goes down to "a" and
    // creates the folders on the way back. The test slash > 0 ends the descent at the root.
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash)))
        return false;
    // Another process may have made the folder since the stat above; that is fine as long as it is
    // a folder.
    if (::mkdir(path.c_str(), 0755) != 0)
        return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // The file-creation mask may have taken bits the reader needs.
    ::chmod(path.c_str(), 0755);
    return true;
}

bool writeFile(const std::string &path, std::string_view data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // The mode given to open is reduced by the file-creation mask, so it is set again here.
    bool ok = ::fchmod(fd, 0644) == 0;
    for (std::size_t done = 0; ok && done < data.size();) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // write may take only part of the data, so the loop goes on from done. A return of 0
        // counts as failure, or the loop might never end.
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    // close stands first in the condition so that the descriptor is released even after a failed
    // write.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

std::string twoDigits(std::size_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string_view trimContentId(std::string_view id) {
    auto strip = [](char c) { return c == '<' || c == '>' || c == ' '; };
    while (!id.empty() && strip(id.front()))
        id.remove_prefix(1);
    while (!id.empty() && strip(id.back()))
        id.remove_suffix(1);
    return id;
}

}  // namespace

// Each malformed byte becomes one "_", and so does each character outside the pattern. The slash
// is among them, so "a/b" turns into "a_b" and the name cannot point into another folder. The
// result may be empty or just dots, which save() handles.
std::string sanitiseName(std::string_view name) {
    static const RE2 unsafe("[^\\pL\\pN ._()+-]");
    // A byte that is no UTF-8 is no letter either; the pattern would pass it by.
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        base::Rune r = base::decodeRune(name, i);
        if (r.code == base::kReplacementChar && r.length == 1)
            out += '_';
        else
            out.append(name.substr(i, r.length));
        i += r.length;
    }
    RE2::GlobalReplace(&out, unsafe, "_");
    return std::string(base::trimSpace(out));
}

void walker::part(const HeaderMap &header, std::string_view body) {
    // This bounds the recursion as well as the work, because containers and nested messages count
    // too.
    if (++parts > kMaxParts)
        return;
    // A missing or unreadable Content-Type leaves this default, so the part is treated as plain
    // text.
    MediaType type{"text/plain", {}};
    if (std::string_view value = header.get("Content-Type"); !value.empty())
        if (auto parsed = parseMediaType(value))
            type = std::move(*parsed);
    MediaType disposition;
    if (std::string_view value = header.get("Content-Disposition"); !value.empty())
        if (auto parsed = parseMediaType(value))
            disposition = std::move(*parsed);
    std::string_view encoding = header.get("Content-Transfer-Encoding");

    if (type.type.starts_with("multipart/")) {
        // The raw parts are views, so decoded has to live until the loop is done.
        Decoded decoded = containerBody(body, encoding);
        for (std::string_view raw : multipartParts(decoded.bytes(), type.param("boundary"))) {
            auto sub = readPart(raw);
            if (!sub)
                break;
            part(sub->header, sub->body);
        }
        return;
    }
    if (type.type == "message/rfc822") {
        Decoded decoded = containerBody(body, encoding);
        if (auto inner = readMessage(decoded.bytes()))
            part(inner->header, inner->body);
        return;
    }

    std::string fileName = disposition.param("filename");
    if (fileName.empty())
        fileName = type.param("name");
    // The parameter named header hides the function, hence the qualified call.
    fileName = internal::header(fileName);
    bool attachment = disposition.type == "attachment" || (!fileName.empty() && !type.type.starts_with("text/"));

    if (attachment || (type.type != "text/plain" && type.type != "text/html")) {
        // One byte more than allowed is asked for, to tell an attachment of exactly the maximum
        // from a larger one. The larger one is dropped, not cut.
        Decoded decoded = transfer(body, encoding, kMaxAttachment + 1);
        std::string_view data = decoded.bytes();
        if (data.size() > kMaxAttachment)
            return;
        if (type.type.starts_with("image/") && data.size() < kMinPicture)
            return;
        save(fileName, type.type, data, trimContentId(header.get("Content-Id")));
        return;
    }
    // A body that is too long is cut, unlike an attachment. The limit counts bytes before the
    // charset conversion.
    Decoded decoded = transfer(body, encoding, kMaxBody);
    std::string text = Decode(decoded.bytes(), type.param("charset"));
    (type.type == "text/html" ? htmls : texts).push_back(std::move(text));
}

// A container needs its whole body at once, and a transfer-encoded one is
// decoded into memory while its parts are walked: nested ones would hold
// the message many times over. They share one budget; past it a container
// reads as far as the budget goes, like a body cut off in transport.
Decoded walker::containerBody(std::string_view body, std::string_view encoding) {
    if (!decodes(encoding))
        return Decoded::view(body);
    // The subtraction cannot wrap, since transfer never returns more than what was left. After 60
    // MiB of containers the next one gets at most 4 MiB, and once the budget is used up it reads
    // as empty.
    Decoded decoded = transfer(body, encoding, kContainerBudget - containerBytes);
    containerBytes += decoded.bytes().size();
    return decoded;
}

void walker::save(std::string_view name, const std::string &type, std::string_view data, std::string_view contentId) {
    if (files.size() >= kMaxFiles || data.empty())
        return;
    std::string safe = sanitiseName(name);
    if (safe.empty() || safe == "." || safe == "..")
        safe = "file-" + std::to_string(files.size() + 1) + firstExtension(type);
    File file;
    file.type = type;
    file.size = static_cast<std::int64_t>(data.size());
    if (!dir.empty()) {
        // The index keeps files of the same name apart, and two digits suffice because kMaxFiles
        // is 12. It counts from 0 while the fallback name counts from 1, so a first file without a
        // name begins with "00-file-1".
        std::string path = dir + "/" + twoDigits(files.size()) + "-" + safe;
        // If the folder or the file cannot be written, the entry is still listed, with its path
        // left unset.
        if (makeFolders(dir) && writeFile(path, data))
            file.path = std::move(path);
    }
    file.isInline = !contentId.empty();
    // An inline file carries its content id in the name, as in "cid:pic1|logo.png".
    file.name = file.isInline ? "cid:" + std::string(contentId) + "|" + safe : safe;
    files.push_back(std::move(file));
}

}  // namespace vesk::msg::internal
