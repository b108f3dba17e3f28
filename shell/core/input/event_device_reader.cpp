/*
 * Opens one evdev node, answers name and axis questions about it, and turns what it sends into
 * batches of whole input records. After start(), a socket notifier calls readAvailable(), which
 * drains the descriptor, passes each chunk through the record assembler and hands complete records
 * to the callback on the same thread. Name and axis queries go through replaceable functions, so
 * they can be answered for nodes that are not real devices.
 */
#include "shell/core/input/event_device_reader.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int recordsPerRead = 64;

QByteArray ioctlName(int fd)
{
    // One byte longer than the length asked for and zeroed first, so the text stays terminated,
    // and a failed query yields an empty name.
    char name[256] = {};
    ::ioctl(fd, EVIOCGNAME(255), name);
    return QByteArray(name);
}

std::optional<input_absinfo> ioctlAxis(int fd, unsigned axis)
{
    input_absinfo info{};
    if (::ioctl(fd, EVIOCGABS(axis), &info) < 0)
        return std::nullopt;
    return info;
}

}  // namespace

std::unique_ptr<EventDeviceReader> EventDeviceReader::open(const QString &path, const Queries &queries)
{
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return nullptr;
    // Filling the gaps in a copy means name() and axis() can call either function without testing
    // it for emptiness.
    Queries chosen = queries;
    if (!chosen.name)
        chosen.name = ioctlName;
    if (!chosen.axis)
        chosen.axis = ioctlAxis;
    return std::unique_ptr<EventDeviceReader>(new EventDeviceReader(std::move(fd), path, std::move(chosen)));
}

EventDeviceReader::EventDeviceReader(UniqueFd fd, QString path, Queries queries)
    : fd_(std::move(fd)), path_(std::move(path)), queries_(std::move(queries))
{
}

EventDeviceReader::~EventDeviceReader()
{
    // The notifier goes while the descriptor it watches is still open.
    notifier_.reset();
}

QByteArray EventDeviceReader::name() const
{
    return queries_.name(fd_.get());
}

std::optional<input_absinfo> EventDeviceReader::axis(unsigned code) const
{
    return queries_.axis(fd_.get(), code);
}

QStringList EventDeviceReader::candidates(const QString &chosen, const QString &folder)
{
    QStringList paths;
    if (!chosen.isEmpty())
        paths << chosen;
    const QStringList entries = QDir(folder).entryList({QStringLiteral("event*")},
                                                       QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries)
        paths << folder + QLatin1Char('/') + entry;
    return paths;
}

void EventDeviceReader::start(std::function<void(std::span<const input_event>)> onRecords)
{
    onRecords_ = std::move(onRecords);
    // A FIFO standing in for the device reports hang-up for ever once its
    // last writer has gone, and the notifier would then fire without pause;
    // holding a writer of our own keeps it quiet until data arrives.
    struct stat info {};
    if (::fstat(fd_.get(), &info) == 0 && S_ISFIFO(info.st_mode))
        keepAliveWriter_ = UniqueFd(::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readAvailable(); });
}

void EventDeviceReader::readAvailable()
{
    char batch[recordsPerRead * sizeof(input_event)];
    for (;;) {
        const ssize_t got = ::read(fd_.get(), batch, sizeof batch);
        // Zero means end of file, which a FIFO without writers reports; looping on would spin.
        if (got == 0)
            return;
        // EAGAIN is the normal end of a drain: the descriptor is non-blocking and now empty.
        if (got < 0) {
            if (errno != EAGAIN && errno != EINTR)
                std::fprintf(stderr, "[vesk] pen: read error %s\n", std::strerror(errno));
            return;
        }
        const std::vector<input_event> records = assembler_.take({batch, size_t(got)});
        if (!records.empty())
            onRecords_(records);
    }
}

std::vector<input_event> RecordAssembler::take(std::span<const char> bytes)
{
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    // With 24-byte records, 31 pending bytes give one record and leave 7 bytes at the front for
    // the next call.
    const size_t whole = pending_.size() / sizeof(input_event);
    std::vector<input_event> records(whole);
    if (whole == 0)
        return records;
    std::memcpy(records.data(), pending_.data(), whole * sizeof(input_event));
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(whole * sizeof(input_event)));
    return records;
}
