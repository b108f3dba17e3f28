#pragma once
// Finding the power button and the cover switch among the input devices,
// and reading the button's evdev records.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Whether the input device open on fd reports code among the events of type
// (EV_KEY or EV_SW).
using CapabilityQuery = std::function<bool(int fd, int type, int code)>;

// The kernel's answer through the evdev capability bitmaps.
bool evdevHasCapability(int fd, int type, int code);

// "/dev/input/event0" to "/dev/input/event31".
QStringList standardInputDevices();

struct InputDevices {
    int powerKeyFd = -1;
    int coverFd = -1;
};

// powerDevice, when not empty, is taken as the button without asking it
// anything; otherwise the first of devices with KEY_POWER. The cover is the
// first of devices with SW_LID, whatever powerDevice says. Every device
// found is open read-only and non-blocking; the caller owns both.
InputDevices findInputDevices(const QString &powerDevice, const QStringList &devices, const CapabilityQuery &query);

// What one drain of the button's device brought.
struct PowerKeyRead {
    std::vector<int> keyValues;  // values of the KEY_POWER records, in order
    // The device will never answer again: end of file (a FIFO whose writer
    // left) or an error other than "try again" (a removed device).
    bool gone = false;
    QString why;  // for the log, when gone
};

class PowerKeyReader {
public:
    // Reads until the device has nothing more; records split across reads
    // are kept until their rest arrives.
    PowerKeyRead drain(int fd);

private:
    QByteArray partial_;
};
