// The place from the network address: one lookup process at a time, its
// reply read as untrusted input.
#include <QProcess>

#include <memory>

#include "shell/services/location_reply.h"
#include "shell/services/region.h"
#include "shell/services/time_zones.h"

namespace {

// Asks for just the fields the reply is read for; it is added to either service address, so the
// seam cannot change it.
const QString lookupQuery = QStringLiteral("/json/?fields=status,country,city,lat,lon,timezone");

}  // namespace

QString Region::lookupAddress() const
{
    const QString service = seams_.lookupService.isEmpty() ? QStringLiteral(VESK_GEO_SERVICE) : seams_.lookupService;
    return service + lookupQuery;
}

void Region::detect()
{
    // A call during a running lookup is dropped and gets no detected signal of its own. Both ways
    // a lookup can end clear the flag; if one did not, no later lookup could start.
    if (detecting_)
        return;
    detecting_ = true;
    emit changed();

    auto *process = new QProcess(this);
    process->setStandardErrorFile(QProcess::nullDevice());
    // Read as it comes, so an endless reply is cut off instead of filling memory.
    auto output = std::make_shared<QByteArray>();
    // Shared between the handlers below, which run long after detect() has returned.
    auto tooLong = std::make_shared<bool>(false);
    auto take = [process, output, tooLong] {
        // Output still in the pipe after the cut is read and thrown away.
        if (*tooLong) {
            process->readAllStandardOutput();
            return;
        }
        output->append(process->readAllStandardOutput());
        // Checked after the append, so the buffer may pass the limit by one read before it is
        // emptied.
        if (output->size() > location::replyLimit) {
            *tooLong = true;
            output->clear();
            process->kill();
        }
    };
    connect(process, &QProcess::readyReadStandardOutput, this, take);
    // A process that fails to start never emits finished, so that case is handled here. A killed
    // or crashed one emits both signals, and acting on both would report the result twice.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            lookupFailedToStart(process);
    });
    connect(process, &QProcess::finished, this, [this, process, output, tooLong, take](int exitCode) {
        // Takes what arrived since the last read signal, before the reply is judged.
        take();
        lookupEnded(process, exitCode, *tooLong ? std::nullopt : std::optional<QByteArray>(*output));
    });

    // The configured command goes through a shell and may use quotes and pipes; the default one
    // passes its arguments directly.
    if (!lookupCommand_.isEmpty())
        process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), lookupCommand_});
    else
        process->start(QStringLiteral("wget"),
                       {QStringLiteral("-q"), QStringLiteral("-T"), QStringLiteral("15"), QStringLiteral("-O"),
                        QStringLiteral("-"), lookupAddress()});
}

void Region::lookupFailedToStart(QProcess *process)
{
    // Deleted later, because this runs inside a signal of the process itself.
    process->deleteLater();
    detecting_ = false;
    emit changed();
    emit detected(false, QStringLiteral("Couldn't look up the location"));
}

void Region::lookupEnded(QProcess *process, int exitCode, const std::optional<QByteArray> &output)
{
    process->deleteLater();
    detecting_ = false;
    const std::optional<location::Reply> reply = output ? location::readReply(*output) : std::nullopt;
    // A good reply from a command that failed is refused too, and the place known so far stays.
    if (exitCode != 0 || !reply) {
        emit changed();
        emit detected(false, QStringLiteral("Couldn't find the location. Is Wi-Fi connected?"));
        return;
    }
    const QTimeZone zone = timezones::zoneNamed(reply->timeZone);
    // A missing or unknown zone keeps the present one, while the rest of the reply is still used.
    if (zone.isValid())
        zone_ = zone;
    city_ = reply->city;
    country_ = reply->country;
    latitude_ = reply->latitude;
    longitude_ = reply->longitude;
    save();
    emit changed();
    emit tick();
    emit detected(true, city_ + QStringLiteral(", ") + country_);
}
