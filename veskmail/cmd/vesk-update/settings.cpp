/*
 * Builds one Settings value from environment variables and defaults, then answers version and
 * label questions from small files under its root. The root is settled first, because the channel
 * and the neighbouring folders derive from it. currentVersion and installedLabel read their files
 * afresh on each call, so they see an installation that has changed since.
 */
#include "veskmail/cmd/vesk-update/settings.h"

#include <cstdlib>
#include <filesystem>

#include "veskmail/base/regular_file.h"
#include "veskmail/base/text.h"
#include "veskmail/signed/signed.h"

namespace vesk::update {

namespace {

constexpr std::size_t kSmallFile = 64 * 1024;

std::string variable(const char *name) {
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool lettersOnly(const std::string &text) {
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// A trailing slash would leave the last path component empty, so it is dropped first: "/srv/vesk/"
// becomes "/srv/vesk", whose parent "/srv" then gets name appended.
std::string besideRoot(const std::string &root, const char *name) {
    auto path = std::filesystem::path(root).lexically_normal();
    if (!path.has_filename())
        path = path.parent_path();
    return (path.parent_path() / name).string();
}

// Takes the first line that starts with the prefix and strips quotes from both ends, so
// IMG_VERSION="3.2" yields 3.2. An unreadable file or no such line gives an empty string.
std::string osReleaseVersion(const std::string &path) {
    const auto text = base::readRegularFile(path, kSmallFile);
    if (!text)
        return {};
    constexpr std::string_view kPrefix = "IMG_VERSION=";
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.substr(0, kPrefix.size()) != kPrefix)
            continue;
        line.remove_prefix(kPrefix.size());
        while (!line.empty() && line.front() == '"')
            line.remove_prefix(1);
        while (!line.empty() && line.back() == '"')
            line.remove_suffix(1);
        return std::string(line);
    }
    return {};
}

}  // namespace

bool readTrimmed(const std::string &path, std::string &out) {
    const auto text = base::readRegularFile(path, kSmallFile);
    if (!text)
        return false;
    out = std::string(base::trimSpace(*text));
    return true;
}

Settings Settings::fromEnvironment(const std::string &osReleasePath) {
    Settings s;
    s.root = variable("VESK_ROOT");
    if (s.root.empty())
        s.root = "/home/root/vesk";
    s.workDir = variable("VESK_UPDATE_DIR");
    if (s.workDir.empty())
        s.workDir = besideRoot(s.root, "vellora-update");
    s.previousDir = besideRoot(s.root, "vellora-previous");
    s.channel = signedupdate::Package(s.root);
    s.osVersion = variable("VESK_OS_VERSION");
    if (s.osVersion.empty())
        s.osVersion = osReleaseVersion(osReleasePath);
    s.baseUrl = variable("VESK_UPDATE_URL");
    if (s.baseUrl.empty())
        s.baseUrl = kBuiltinBaseUrl;
    while (!s.baseUrl.empty() && s.baseUrl.back() == '/')
        s.baseUrl.pop_back();
    const auto only = variable("VESK_ONLY");
    // One character outside a-z and A-Z discards the whole value, not just that character:
    // "mail,web" becomes empty.
    s.only = lettersOnly(only) ? only : std::string();
    // Any non-empty value turns this on, even "0".
    s.dryRun = !variable("VESK_UPDATE_DRYRUN").empty();
    return s;
}

std::string Settings::currentVersion() const {
    std::string version;
    // An engine file that is blank after trimming counts as missing, so VERSION is tried next.
    if (!channel.empty() && readTrimmed(root + "/packages/" + channel + "/engine", version) && !version.empty())
        return version;
    version.clear();
    (void)readTrimmed(root + "/VERSION", version);
    return version;
}

std::string Settings::installedLabel() const {
    if (channel.empty())
        return {};
    std::string label;
    // Here a readable file settles it even when blank; only an unreadable one leads to
    // PROFILE-name.
    if (readTrimmed(root + "/packages/" + channel + "/name", label))
        return label;
    (void)readTrimmed(root + "/PROFILE-name", label);
    return label;
}

}  // namespace vesk::update
