/*
 * Builds a path from the top down with one mkdir per prefix; one that already exists counts as
 * done.
 */
#include "veskmail/cmd/vesk-update/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vesk::update {

base::Result<void> makeFolders(const std::string &path, mode_t mode) {
    for (std::size_t at = 0; at != std::string::npos;) {
        // "/a/b" gives "/a", then "/a/b".
        at = path.find('/', at + 1);
        const auto sofar = path.substr(0, at);
        if (sofar.empty() || ::mkdir(sofar.c_str(), mode) == 0 || errno == EEXIST)
            continue;
        return base::Error::other("mkdir " + sofar + ": " + std::strerror(errno));
    }
    return {};
}

}  // namespace vesk::update
