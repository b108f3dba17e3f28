#pragma once
// The shared screen of one hosted app: a file under /dev/shm that the shell
// creates, maps and wraps in an image without copying, and that the app
// draws into from its own process.
//
// The name lies in a folder everyone may write to, so what is found there is
// only reused when it is a plain file of our own with no other name; the app
// may shrink the file at any time, so the image is only handed out while the
// file still covers the whole mapping (reading past its end would kill the
// shell with SIGBUS).
#include <QImage>
#include <QString>

#include <cstdint>
#include <string>

#include "appscreen/qtfb_protocol.h"
#include "common/unique_fd.h"

class QtfbScreen {
public:
    QtfbScreen() = default;
    ~QtfbScreen() { release(); }
    QtfbScreen(const QtfbScreen &) = delete;
    QtfbScreen &operator=(const QtfbScreen &) = delete;

    // Creates (or takes over) the file at path, sizes it for format, maps it
    // and fills it with white. On failure the mapping is released; a file
    // that was created keeps its name until remove().
    bool create(const std::string &path, const qtfb::ScreenFormat &format);

    // The screen image, or a null image when there is no screen or the file
    // no longer covers the mapping.
    QImage image() const;
    // Whether a screen is mapped, whatever its file holds now.
    bool mapped() const { return mapping_ != nullptr; }
    std::int64_t length() const { return length_; }
    const std::string &path() const { return path_; }

    // Unmaps the screen and closes its file; the name stays.
    void release();
    // release(), then removes the name of the file that create() made.
    void remove();

private:
    bool open(const std::string &path);
    bool stillCovered() const;

    UniqueFd file_;
    std::string path_;
    void *mapping_ = nullptr;
    std::int64_t length_ = 0;
    QImage image_;
};
