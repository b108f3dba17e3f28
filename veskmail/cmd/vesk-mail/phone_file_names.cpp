/*
 * Turns a file name sent by a phone into a single path element that can be stored, then finds or
 * claims a path for it in a folder. freeName and moveToFreeName join the name to the folder as it
 * stands, so it has to be cleaned beforehand. freeName only looks, and its answer can be outdated
 * at once; moveToFreeName closes that gap by letting the file system refuse a taken name and
 * looking again. The path functions at the end work on text and never touch the disk.
 */
#include "veskmail/cmd/vesk-mail/phone_file_names.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "veskmail/base/quote.h"
#include "veskmail/base/text.h"

namespace vesk::mail {

namespace {

// Counted in bytes. Even with " (999)" added, a name stays at 126, well under the 255 bytes Linux
// file systems commonly allow.
constexpr std::size_t kNameLimit = 120;
// Includes the dot, so ".jpeg" counts as 5.
constexpr std::size_t kExtensionLimit = 12;
constexpr int kLastNumber = 999;

bool reserved(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
           c == '>' || c == '|';
}

// The longest start of text of at most limit bytes that ends on a character boundary.
std::string_view cutBytes(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = 0;
    // Goes on by whole characters: with a limit of 4, "abcé" (5 bytes) is cut to "abc", not in the
    // middle of the é.
    while (end < text.size()) {
        const auto rune = base::decodeRune(text, end);
        if (end + rune.length > limit)
            break;
        end += rune.length;
    }
    return text.substr(0, end);
}

std::string_view trimEnd(std::string_view text) {
    const auto trimmed = base::trimSpace(text);
    // trimSpace returns a view into text, so the pointer difference is the length of the leading
    // blanks, which are kept.
    return text.substr(0, trimmed.data() - text.data() + trimmed.size());
}

bool exists(const std::string &path) {
    struct stat info;
    // lstat doesn't follow links, so a dangling link counts as taken. So does a path that can't be
    // examined, since only ENOENT proves it free.
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

std::string candidate(const std::string &folder, const std::string &name, int n) {
    if (n == 1)
        return folder + "/" + name;
    // The number goes before the last dot: "a.tar.gz" with 2 becomes "a.tar (2).gz", and a name
    // without a dot gets it at the end.
    const auto dot = name.rfind('.');
    const std::string stem = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    return folder + "/" + stem + " (" + std::to_string(n) + ")" + extension;
}

// rename that fails with EEXIST rather than replace; link and unlink where
// the file system cannot do that in one step.
int renameNoReplace(const std::string &from, const std::string &to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL and ENOSYS mean the flag or the call isn't supported. Other errors, EEXIST among
    // them, are left in errno for the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // link also fails with EEXIST when the target exists, so the fallback doesn't replace anything
    // either.
    if (::link(from.c_str(), to.c_str()) != 0)
        return -1;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

std::string cleanFileName(std::string_view given) {
    std::string name(given);
    // Backslashes count as separators too, so "C:\Pics\a.jpg" gives "a.jpg".
    for (char &c : name)
        if (c == '\\')
            c = '/';
    if (const auto slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    std::string mapped;
    for (std::size_t at = 0; at < name.size();) {
        const auto rune = base::decodeRune(name, at);
        // A genuine replacement character takes three bytes in UTF-8, so a length of 1 marks a
        // byte that couldn't be decoded.
        if (rune.code != base::kReplacementChar || rune.length != 1) {
            if (reserved(rune.code))
                mapped += '-';
            else
                mapped.append(name, at, rune.length);
        } else {
            mapped += name[at];  // a byte that is no UTF-8 stays as it came
        }
        at += rune.length;
    }
    std::string_view clean = base::trimSpace(mapped);
    // Keeps the file from being hidden, and turns "." and ".." into nothing, which becomes "file".
    while (!clean.empty() && clean.front() == '.')
        clean.remove_prefix(1);
    if (clean.empty())
        return "file";
    if (clean.size() <= kNameLimit)
        return std::string(clean);
    const auto dot = clean.rfind('.');
    std::string_view extension;
    if (dot != std::string_view::npos && clean.size() - dot <= kExtensionLimit)
        extension = clean.substr(dot);
    // A 200-byte name ending in ".jpeg" keeps at most 115 bytes of its start plus the 5 of the
    // extension. Blanks the cut leaves before the extension are dropped.
    return std::string(trimEnd(cutBytes(clean, kNameLimit - extension.size()))) + std::string(extension);
}

std::optional<std::string> freeName(const std::string &folder, const std::string &name) {
    for (int n = 1; n <= kLastNumber; ++n) {
        auto path = candidate(folder, name, n);
        if (!exists(path))
            return path;
    }
    return std::nullopt;
}

std::optional<std::string> moveToFreeName(const std::string &from, const std::string &folder, const std::string &name) {
    // Each lost race leaves the name taken, so freeName moves on.
    for (int tries = 0; tries <= kLastNumber; ++tries) {
        auto path = freeName(folder, name);
        if (!path)
            return std::nullopt;
        if (renameNoReplace(from, *path) == 0)
            return path;
        // Only a name taken meanwhile is worth another try; after other errors a new name wouldn't
        // help.
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// Examples: "/a//./b/../c" gives "/a/c", "a/.." gives ".", and "/.." gives "/".
std::string cleanPath(std::string_view path) {
    const bool rooted = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const auto part = path.substr(start, end - start);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            // ".." removes the element before it. With none left it is dropped in a rooted path,
            // but kept in a relative one, so "../../x" stays as it is.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
        } else {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out.append(parts[i]);
    }
    return out.empty() ? "." : out;
}

bool insideDir(std::string_view root, std::string_view folder) {
    const std::string r = cleanPath(root);
    const std::string f = cleanPath(folder);
    // The slash added to the root keeps "/lib2" from counting as inside "/lib".
    return f == r || f.rfind(r + "/", 0) == 0;
}

}  // namespace vesk::mail
