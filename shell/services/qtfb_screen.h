#pragma once
// The shared screen of one hosted app: a file under /dev/shm that the shell
// creates and that the app maps and draws into from its own process.
//
// The name lies in a folder everyone may write to, so what is found there is
// only reused when it is a plain file of our own with no other name. The app
// may shrink the file at any moment, even while Qt's worker threads scale
// the picture, and a mapping read past the file's end kills the shell with
// SIGBUS; so the shell never maps the file but reads it into an image of its
// own, and a short read means the screen is cut short.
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

    // Creates (or takes over) the file at path, sizes it for format and
    // fills it with white. On failure the file is closed; a file that was
    // created keeps its name until remove().
    bool create(const std::string &path, const qtfb::ScreenFormat &format);

    // A copy of what the file holds now, or a null image when there is no
    // screen or the file is shorter than the screen.
    QImage image() const;
    // Whether a screen was created, whatever its file holds now.
    bool created() const { return length_ > 0; }
    std::int64_t length() const { return length_; }
    const std::string &path() const { return path_; }

    // Closes the screen's file; the name stays.
    void release();
    // release(), then removes the name of the file that create() made.
    void remove();

private:
    bool open(const std::string &path);

    UniqueFd file_;
    std::string path_;
    qtfb::ScreenFormat format_;
    std::int64_t length_ = 0;
};
