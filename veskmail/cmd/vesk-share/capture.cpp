/*
 * Watches a framebuffer file through a shared mapping and publishes what changed. run() retries
 * start() until the file can be mapped, then calls pass() after each tick. last_ is the private
 * copy that the mapping is compared with; start() must have filled it before the first pass().
 */
#include "veskmail/cmd/vesk-share/capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace vesk::share {

Mapping &Mapping::operator=(Mapping &&other) noexcept {
    if (this != &other) {
        if (data_) munmap(const_cast<uint8_t *>(data_), bytes_);
        // Emptying the source keeps its destructor from unmapping memory that now belongs here.
        data_ = std::exchange(other.data_, nullptr);
        bytes_ = other.bytes_;
        dev_ = other.dev_;
        ino_ = other.ino_;
    }
    return *this;
}

Mapping::~Mapping() {
    if (data_) munmap(const_cast<uint8_t *>(data_), bytes_);
}

std::optional<Mapping> Mapping::open(const std::string &path, size_t bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Touching mapped pages beyond the end of the file would kill the process with SIGBUS.
    if (fstat(fd, &st) != 0 || st.st_size < off_t(bytes)) {
        ::close(fd);
        return std::nullopt;
    }
    void *p = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return std::nullopt;
    Mapping m;
    m.data_ = static_cast<const uint8_t *>(p);
    m.bytes_ = bytes;
    m.dev_ = st.st_dev;
    m.ino_ = st.st_ino;
    return m;
}

bool Capture::start() {
    const Geometry &g = viewers_.geometry();
    map_ = Mapping::open(path_, g.frameBytes());
    if (!map_) return false;
    last_.assign(map_->data(), map_->data() + g.frameBytes());
    viewers_.publish(last_, {});
    return true;
}

// A replaced file has a new inode, while the old mapping goes on showing the old one. If the new
// file can't be mapped yet, the old mapping stays and a later check tries again.
bool Capture::remapIfReplaced() {
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0 || map_->sameFile(st.st_dev, st.st_ino)) return false;
    const Geometry &g = viewers_.geometry();
    auto fresh = Mapping::open(path_, g.frameBytes());
    if (!fresh) return false;
    map_ = std::move(fresh);
    std::memcpy(last_.data(), map_->data(), g.frameBytes());
    auto whole = std::make_shared<const std::string>(packet(g, last_.data(), {0, 0}, {g.width, g.height}));
    viewers_.publish(last_, {whole});
    return true;
}

void Capture::pass() {
    const Geometry &g = viewers_.geometry();
    // True on the first pass and every 20th after it, about once a second at the default tick.
    const bool checkFile = tick_++ % 20 == 0;
    if (checkFile && remapIfReplaced()) return;
    if (viewers_.count() == 0) {
        std::memcpy(last_.data(), map_->data(), g.frameBytes());
        viewers_.publish(last_, {});
        std::this_thread::sleep_for(times_.idleExtra);
        return;
    }
    const DirtyMap dirty = diffTiles(g, map_->data(), last_.data());
    if (std::find(dirty.begin(), dirty.end(), true) == dirty.end()) return;
    // Packets are encoded from this copy, since the mapping may change at any moment; what is sent
    // then matches what the next diff compares against.
    copyDirtyTiles(g, dirty, map_->data(), last_.data());
    std::vector<Packet> packets;
    for (const Rect &r : join(dirty, g.columns(), g.rows(), g.width, g.height))
        packets.push_back(
            std::make_shared<const std::string>(packet(g, last_.data(), {r.left, r.top}, {r.right, r.bottom})));
    viewers_.publish(last_, packets);
}

void Capture::run() {
    while (!start()) std::this_thread::sleep_for(times_.retry);
    for (;;) {
        std::this_thread::sleep_for(times_.tick);
        pass();
    }
}

}  // namespace vesk::share
