#pragma once
// How the shell's start-up sets up one input device (the pen digitiser or
// the touch screen): where its mapping file lies, which node to read and
// what to fall back on when a node does not say enough about itself.
#include <QByteArrayView>
#include <QSize>
#include <QString>

#include <optional>

struct InputDeviceSettings {
    QString mappingFile;  // "pen.conf" or "touch.conf" in the data directory
    QString deviceName;   // the name a node must report unless one was chosen
    QString chosenNode;   // VESK_PEN_DEVICE / VESK_TOUCH_DEVICE; empty: look by name
    // The axis maxima (from 0) for a chosen node whose range queries fail.
    std::optional<QSize> rangeFallback;
    QString nodeFolder = QStringLiteral("/dev/input");  // scanned for "event*" nodes
    // The output size while there is no window.
    QSize windowlessArea{1, 1};
};

// VESK_PEN_RANGE: two parts joined by a comma, each a decimal number (a part
// that is not one counts as 0); anything else gives no fallback.
std::optional<QSize> penRangeFrom(QByteArrayView value);
