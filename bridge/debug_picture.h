#pragma once
// The picture of what the panel shows, written for people debugging the
// display after each traced update.
#include <QImage>
#include <QString>

inline constexpr const char *debugPictureTempPath = "/tmp/vesk-display-shown.tmp.png";
inline constexpr const char *debugPicturePath = "/tmp/vesk-display-shown.png";

// Saves image as PNG to tempPath and renames it to finalPath, so a reader
// never sees half a picture. Returns false (leaving the earlier picture in
// place) when the picture could not be written.
bool saveDebugPicture(const QImage &image, const QString &tempPath = debugPictureTempPath,
                      const QString &finalPath = debugPicturePath);
