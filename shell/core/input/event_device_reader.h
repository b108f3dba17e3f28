#pragma once
// One opened evdev node: its name and axis ranges, and its records as they
// arrive. Records come in whole even when the node (a FIFO standing in for a
// device) hands them over in pieces.
#include <linux/input.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/unique_fd.h"

class QSocketNotifier;

// Turns bytes as reads return them into whole records: a trailing piece of a
// record waits for the rest rather than shifting the stream.
class RecordAssembler {
public:
    std::vector<input_event> take(std::span<const char> bytes);

private:
    std::vector<char> pending_;
};

class EventDeviceReader {
public:
    // The questions asked of an opened node; the real ones (ioctls) stand in
    // for any left empty, and tests answer for the nodes they make.
    struct Queries {
        std::function<QByteArray(int fd)> name;
        std::function<std::optional<input_absinfo>(int fd, unsigned axis)> axis;
    };

    // Opens the node read-only and non-blocking; null when it cannot be opened.
    static std::unique_ptr<EventDeviceReader> open(const QString &path, const Queries &queries);
    ~EventDeviceReader();
    EventDeviceReader(const EventDeviceReader &) = delete;
    EventDeviceReader &operator=(const EventDeviceReader &) = delete;

    const QString &path() const { return path_; }
    QByteArray name() const;
    std::optional<input_absinfo> axis(unsigned code) const;

    // From now on every batch of whole records read goes to onRecords.
    void start(std::function<void(std::span<const input_event>)> onRecords);

    // The nodes to try: the chosen one first (when given), then the folder's
    // "event*" entries by name.
    static QStringList candidates(const QString &chosen, const QString &folder);

private:
    EventDeviceReader(UniqueFd fd, QString path, Queries queries);
    void readAvailable();

    UniqueFd fd_;
    UniqueFd keepAliveWriter_;
    QString path_;
    Queries queries_;
    std::function<void(std::span<const input_event>)> onRecords_;
    std::unique_ptr<QSocketNotifier> notifier_;
    RecordAssembler assembler_;
};
