/*
 * Picks the button and cover devices by their event capabilities and turns the button's byte
 * stream into KEY_POWER values. findInputDevices() hands open descriptors to its caller, which
 * passes the button's to drain() when there is something to read. The non-blocking open matters to
 * drain(): it reads until the device says "try again", and a blocking descriptor would hang there.
 */
#include "shell/services/power_button.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int openInputDevice(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// The first device that has code among type's events, opened; -1 when none.
int firstWith(const QStringList &devices, const CapabilityQuery &query, int type, int code)
{
    for (const QString &device : devices) {
        const int fd = openInputDevice(device);
        if (fd < 0)
            continue;
        // A device that doesn't match is closed before the next is tried, so only the one returned
        // stays open.
        if (query(fd, type, code))
            return fd;
        ::close(fd);
    }
    return -1;
}

}  // namespace

bool evdevHasCapability(int fd, int type, int code)
{
    // 96 bytes cover every key code up to 767, 8 bytes every switch.
    unsigned char bits[96] = {};
    const int size = type == EV_KEY ? 96 : 8;
    // The first code past the bitmap is 768 for keys and 64 for switches.
    if (code < 0 || code >= size * 8 || ::ioctl(fd, EVIOCGBIT(type, size), bits) < 0)
        return false;
    // KEY_POWER is 116, so it is bit 4 of byte 14.
    return (bits[code / 8] >> (code % 8)) & 1;
}

QStringList standardInputDevices()
{
    QStringList devices;
    for (int i = 0; i < 32; ++i)
        devices << QStringLiteral("/dev/input/event%1").arg(i);
    return devices;
}

InputDevices findInputDevices(const QString &powerDevice, const QStringList &devices, const CapabilityQuery &query)
{
    InputDevices found;
    found.powerKeyFd = powerDevice.isEmpty() ? firstWith(devices, query, EV_KEY, KEY_POWER) : openInputDevice(powerDevice);
    found.coverFd = firstWith(devices, query, EV_SW, SW_LID);
    return found;
}

PowerKeyRead PowerKeyReader::drain(int fd)
{
    PowerKeyRead result;
    constexpr qsizetype record = sizeof(input_event);
    char block[16 * sizeof(input_event)];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got <= 0) {
            result.gone = true;
            result.why = got == 0 ? QStringLiteral("end of file") : QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        // New bytes go behind what the last read left over. With 24-byte records, 30 pending bytes
        // give one event and leave 6 for later.
        partial_.append(block, got);
        qsizetype used = 0;
        for (; partial_.size() - used >= record; used += record) {
            input_event event;
            std::memcpy(&event, partial_.constData() + used, record);
            if (event.type == EV_KEY && event.code == KEY_POWER)
                result.keyValues.push_back(event.value);
        }
        partial_.remove(0, used);
    }
    return result;
}
