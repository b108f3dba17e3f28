#pragma once
// The bridge's own copy of the panel, filled from the shared framebuffer file
// that clients draw into. The socket thread writes the copy and the GUI
// thread reads it, always under framebufferMutex.
#include <QImage>
#include <QMutex>
#include <QRect>

#include <string>

#include "bridge/shared_mapping.h"
#include "common/unique_fd.h"

struct PanelFramebuffer {
    PanelFramebuffer(int width, int height);

    const int width;
    const int height;
    QImage framebufferImage;  // RGB565, white at start
    QMutex framebufferMutex;
    UniqueFd sharedFile;      // kept open for the whole run; set once, before the first copy
    SharedMapping sharedMapping;  // of sharedFile, made by the first copy

    QRect panelRect() const { return {0, 0, width, height}; }

    // Copies the rows of rect (inside the panel) from the shared file into
    // framebufferImage. A row cut short by the end of the file or an error
    // keeps the rest of its old pixels.
    void copyFromSharedFile(const QRect &rect);

    // A copy of rect (intersected with the panel) of framebufferImage.
    QImage copyRect(const QRect &rect);

private:
    // The copy from the mapping of a file of full size; false when the file
    // is shorter or cannot be mapped, or ended under the copy.
    bool copyFromMapping(const QRect &rect);
    void readFromSharedFile(const QRect &rect);
};

// Creates the shared framebuffer file afresh at path: exactly width × height
// × 2 bytes of 0xFF, mode 0666 whatever the umask. Returns the open file, or
// an invalid one with the failed step and the system's error in error.
UniqueFd createSharedFramebuffer(const std::string &path, int width, int height, std::string &error);
