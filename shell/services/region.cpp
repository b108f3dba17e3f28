/*
 * Keeps the chosen time zone, the place and the display preferences, and makes the clock and date
 * texts from them. The constructor loads the stored values, with fallbacks taken from the
 * environment and the zone. The setters change the members, save, and then emit changed, plus tick
 * where the clock's text may differ. A timer emits tick at each new minute so that bound
 * properties are read again. Without usable settings the object works the same, but nothing is
 * stored.
 */
#include "shell/services/region.h"

#include <QFileInfo>
#include <QLocale>

#include "shell/core/files/small_file.h"
#include "shell/services/region_texts.h"
#include "shell/services/time_zones.h"

namespace {

// One fixed locale, so the texts do not follow the language of the system.
const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// An empty or unknown id gives the system's zone, so a damaged setting does not leave the clock
// without one.
QTimeZone zoneOrSystem(const QByteArray &id)
{
    const QTimeZone zone = timezones::zoneNamed(id);
    return zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

// A FIFO or device at the settings path would block or never end the read,
// as the system service's own handle knows too.
std::unique_ptr<QSettings> openSettings(const QString &path)
{
    // A path that does not exist yet passes, as QSettings creates the file when it writes.
    // Otherwise the result is null, and users of settings_ have to test for that.
    if (QFileInfo::exists(path) && !smallfile::isSmallRegularFile(path))
        return nullptr;
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

}  // namespace

Region::Region(const QString &settingsPath, QObject *parent) : Region(settingsPath, Seams{}, parent) {}

Region::Region(const QString &settingsPath, Seams seams, QObject *parent)
    : QObject(parent),
      seams_(std::move(seams)),
      lookupCommand_(qEnvironmentVariable("VESK_GEO_CMD")),
      settings_(openSettings(settingsPath))
{
    auto stored = [this](const char *key, const QVariant &fallback) {
        return settings_ ? settings_->value(QLatin1String(key), fallback) : fallback;
    };
    QByteArray id = stored("timeZone", QString()).toString().toUtf8();
    // TZ counts only when no zone is stored.
    if (id.isEmpty())
        id = qgetenv("TZ");
    zone_ = zoneOrSystem(id);

    city_ = stored("city", QString()).toString();
    country_ = stored("country", QString()).toString();
    const QString zoneId = timeZone();
    // Only ids of the form area/place name a city, such as Europe/Lisbon; UTC has no slash and
    // leaves the city empty.
    if (city_.isEmpty() && zoneId.contains(QLatin1Char('/')))
        city_ = regiontext::cityOfZone(zoneId);
    latitude_ = stored("latitude", 0.0).toDouble();
    longitude_ = stored("longitude", 0.0).toDouble();
    // Needs zone_ to be set already, since the defaults follow its territory; a stored choice
    // still wins over them.
    const regiontext::ClockDefaults defaults = regiontext::clockDefaults(zone_.territory(), zone_.id());
    clock24_ = stored("clock24", defaults.clock24).toBool();
    metric_ = stored("metric", defaults.metric).toBool();

    // Single-shot and armed anew from the current time after each tick, so delays do not add up as
    // they could with a repeating timer.
    minuteTimer_.setSingleShot(true);
    connect(&minuteTimer_, &QTimer::timeout, this, [this] {
        emit tick();
        armMinuteTimer();
    });
    armMinuteTimer();
}

// A lookup still running is a child and ends with the object.
Region::~Region() = default;

void Region::armMinuteTimer()
{
    minuteTimer_.start(regiontext::msUntilNextMinute(QTime::currentTime()));
}

void Region::save()
{
    // A failed write is not reported: the values stay in use for this run.
    if (!settings_)
        return;
    settings_->setValue(QStringLiteral("timeZone"), timeZone());
    settings_->setValue(QStringLiteral("city"), city_);
    settings_->setValue(QStringLiteral("country"), country_);
    settings_->setValue(QStringLiteral("latitude"), latitude_);
    settings_->setValue(QStringLiteral("longitude"), longitude_);
    settings_->setValue(QStringLiteral("clock24"), clock24_);
    settings_->setValue(QStringLiteral("metric"), metric_);
    // Writes to the file at once instead of leaving it to the event loop or the destructor.
    settings_->sync();
}

QDateTime Region::now() const
{
    return QDateTime::currentDateTime().toTimeZone(zone_);
}

QString Region::offset() const
{
    // Asked for the present moment, so the offset includes daylight saving time when it applies.
    return regiontext::offsetText(zone_.offsetFromUtc(QDateTime::currentDateTimeUtc()));
}

void Region::setClock24(bool on)
{
    // Setting the same value neither writes the file nor emits a signal.
    if (on == clock24_)
        return;
    clock24_ = on;
    save();
    emit changed();
    // The time is the same but its format is not, and clock is notified only by tick.
    emit tick();
}

void Region::setMetric(bool on)
{
    if (on == metric_)
        return;
    metric_ = on;
    save();
    emit changed();
}

QString Region::clock() const
{
    return english().toString(now().time(), clock24_ ? QStringLiteral("HH:mm") : QStringLiteral("h:mm AP"));
}

QString Region::date() const
{
    return english().toString(now().date(), QStringLiteral("ddd d MMM"));
}

int Region::hour() const
{
    return now().time().hour();
}

void Region::setTimeZone(const QString &id)
{
    const QTimeZone zone = timezones::zoneNamed(id.toUtf8());
    // An unknown id leaves zone and place as they were, without a signal.
    if (!zone.isValid())
        return;
    zone_ = zone;
    city_ = regiontext::cityOfZone(id);
    // Country and coordinates belonged to the former place and cannot be told from a zone id, so
    // they go back to their empty defaults.
    country_.clear();
    latitude_ = 0;
    longitude_ = 0;
    save();
    emit changed();
    emit tick();
}

QString Region::formatDateTime(qlonglong msecs) const
{
    // Counts milliseconds since the epoch and shows them in the chosen zone, not in the system's.
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(msecs, zone_);
    return english().toString(moment, clock24_ ? QStringLiteral("d MMM yyyy, HH:mm")
                                               : QStringLiteral("d MMM yyyy, h:mm AP"));
}

QString Region::today() const
{
    return now().date().toString(Qt::ISODate);
}

int Region::nowMinutes() const
{
    const QTime time = now().time();
    // Minutes since midnight, 0 to 1439: 13:05 gives 13 * 60 + 5 = 785.
    return time.hour() * 60 + time.minute();
}

QString Region::todayLong() const
{
    const QDate day = now().date();
    return day.toString(Qt::ISODate) + QLatin1Char(' ') + english().dayName(day.dayOfWeek(), QLocale::LongFormat);
}

QString Region::minutes(int m) const
{
    return regiontext::minutesText(m, clock24_);
}

QStringList Region::areas() const
{
    return timezones::areas();
}

QVariantList Region::zones(const QString &area) const
{
    return timezones::zonesOf(area, QTimeZone::availableTimeZoneIds(), QDateTime::currentDateTimeUtc());
}
