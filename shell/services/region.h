#pragma once
// Region, clock format and time zone, kept in the shell's settings file: the
// clock and date texts of the chosen zone, the zone lists a page chooses
// from, and the place found from the network address. The zone is only
// this object's: the process and the system keep theirs.
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>
#include <QVariantList>

#include <memory>
#include <optional>

class QProcess;

class Region : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString timeZone READ timeZone NOTIFY changed)
    Q_PROPERTY(QString offset READ offset NOTIFY changed)
    Q_PROPERTY(QString city READ city NOTIFY changed)
    Q_PROPERTY(QString country READ country NOTIFY changed)
    Q_PROPERTY(double latitude READ latitude NOTIFY changed)
    Q_PROPERTY(double longitude READ longitude NOTIFY changed)
    Q_PROPERTY(bool clock24 READ clock24 WRITE setClock24 NOTIFY changed)
    Q_PROPERTY(bool metric READ metric WRITE setMetric NOTIFY changed)
    Q_PROPERTY(QString clock READ clock NOTIFY tick)
    Q_PROPERTY(QString date READ date NOTIFY tick)
    Q_PROPERTY(int hour READ hour NOTIFY tick)
    Q_PROPERTY(bool detecting READ detecting NOTIFY changed)

public:
    // Test seam: the location service's scheme and host (the build's
    // VESK_GEO_SERVICE by default); the path and query are fixed.
    struct Seams {
        QString lookupService;
    };

    explicit Region(const QString &settingsPath, QObject *parent = nullptr);
    Region(const QString &settingsPath, Seams seams, QObject *parent = nullptr);
    ~Region() override;
    Region(const Region &) = delete;
    Region &operator=(const Region &) = delete;

    QString timeZone() const { return QString::fromUtf8(zone_.id()); }
    QString offset() const;
    QString city() const { return city_; }
    QString country() const { return country_; }
    double latitude() const { return latitude_; }
    double longitude() const { return longitude_; }
    bool clock24() const { return clock24_; }
    void setClock24(bool on);
    bool metric() const { return metric_; }
    void setMetric(bool on);
    QString clock() const;
    QString date() const;
    int hour() const;
    bool detecting() const { return detecting_; }

    Q_INVOKABLE void setTimeZone(const QString &id);
    Q_INVOKABLE QString formatDateTime(qlonglong msecs) const;
    Q_INVOKABLE QString today() const;
    Q_INVOKABLE int nowMinutes() const;
    Q_INVOKABLE QString todayLong() const;
    Q_INVOKABLE QString minutes(int m) const;
    Q_INVOKABLE QStringList areas() const;
    Q_INVOKABLE QVariantList zones(const QString &area) const;
    Q_INVOKABLE void detect();

    // The address the default lookup asks.
    QString lookupAddress() const;

signals:
    void changed();
    void tick();
    void detected(bool ok, const QString &message);

private:
    QDateTime now() const;
    void save();
    void armMinuteTimer();
    // output is nothing when the reply was cut off for its length.
    void lookupEnded(QProcess *process, int exitCode, const std::optional<QByteArray> &output);
    void lookupFailedToStart(QProcess *process);

    Seams seams_;
    QString lookupCommand_;  // VESK_GEO_CMD, read once at start-up
    std::unique_ptr<QSettings> settings_;  // null when the file is no small regular file
    QTimeZone zone_;
    QString city_;
    QString country_;
    double latitude_ = 0;
    double longitude_ = 0;
    bool clock24_ = true;
    bool metric_ = true;
    bool detecting_ = false;
    QTimer minuteTimer_;
};
