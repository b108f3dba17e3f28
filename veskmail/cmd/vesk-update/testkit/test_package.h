#pragma once
// Update packages built by tests: tar entries of any kind and name (hostile
// ones included), gzip-compressed or plain, written with libarchive.

#include <string>
#include <vector>

namespace vesk::update::testing {

struct TarEntry {
    enum Kind { File, Folder, Link, HardLink, Fifo };
    std::string name;
    Kind kind = File;
    std::string content = {};  // a file's bytes; a link's target
    unsigned mode = 0644;
};

// A built release under top: top/, top/install.sh (the given script),
// top/vesk/BUILT and top/bin/vesk-start.
std::vector<TarEntry> release(const std::string &top, const std::string &installScript = "exit 0\n");

// The archive's bytes; gzip unless plain.
std::string tarball(const std::vector<TarEntry> &entries, bool gzip = true);

std::string sha256Hex(const std::string &bytes);

}  // namespace vesk::update::testing
