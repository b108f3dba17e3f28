/*
 * Finds the install channel by asking up to three sources in turn, and accepts only names made of
 * the letters a to z. A source that speaks but is unclear ends the search with an empty string, so
 * a malformed variable or a second package folder keeps the later sources unread.
 */
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "veskmail/base/regular_file.h"
#include "veskmail/base/text.h"
#include "veskmail/signed/signed.h"

namespace vesk::signedupdate {

namespace {

bool lowerLetters(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < 'a' || c > 'z')
            return false;
    return true;
}

// The one package folder of the root, empty when there are several; nothing
// when the listing fails or finds none.
std::optional<std::string> onlyPackageFolder(const std::string &root) {
    std::error_code error;
    std::filesystem::directory_iterator folders(root + "/packages", error);
    if (error)
        return std::nullopt;
    std::string found;
    int count = 0;
    for (const auto &entry : folders) {
        const auto name = entry.path().filename().string();
        std::error_code kindError;
        // The overload with an error code does not throw; an entry whose kind cannot be read
        // counts as no folder.
        if (entry.is_directory(kindError) && lowerLetters(name)) {
            found = name;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    // The empty string stops Package, while nullopt above sends it on to PROFILE.
    return count == 1 ? found : std::string();
}

}  // namespace

std::string Package(const std::string &root) {
    if (const char *chosen = std::getenv("VESK_PACKAGE"); chosen && *chosen)
        return lowerLetters(chosen) ? std::string(chosen) : std::string();
    if (auto folder = onlyPackageFolder(root))
        return *folder;
    const auto profile = base::readRegularFile(root + "/PROFILE", 4096);
    if (!profile)
        return {};
    const auto name = base::trimSpace(*profile);
    return lowerLetters(name) ? std::string(name) : std::string();
}

}  // namespace vesk::signedupdate
