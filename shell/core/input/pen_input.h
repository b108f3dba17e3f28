#pragma once
// The pen digitiser or the multitouch screen, read straight from its evdev
// node. Each report frame becomes at most one synthesised mouse event that is
// delivered synchronously to the shell's window, and the process-wide current
// pen sample is set around that delivery so ink items can read it from inside
// their mouse handlers.
#include <linux/input.h>

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QSocketNotifier;

class PenInput : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool swapAxes READ swapAxes NOTIFY changed)
    Q_PROPERTY(bool flipX READ flipX NOTIFY changed)
    Q_PROPERTY(bool flipY READ flipY NOTIFY changed)
    Q_PROPERTY(QString device READ device NOTIFY changed)

public:
    PenInput(const QString &confPath, QObject *parent, const QString &deviceName);
    ~PenInput() override;

    void setWindow(QWindow *window);

    bool available() const { return fd_ >= 0; }
    bool swapAxes() const { return swapAxes_; }
    bool flipX() const { return flipX_; }
    bool flipY() const { return flipY_; }
    QString device() const { return devicePath_; }

    static double pressure;
    static double tiltX;
    static double tiltY;
    static bool isTouchEvent;

    Q_INVOKABLE static bool lastPressWasPen();
    Q_INVOKABLE static int fingers();
    Q_INVOKABLE static QPointF finger(int i);

    Q_INVOKABLE void setMapping(bool swap, bool flipX, bool flipY);
    Q_INVOKABLE void calibrate(double ax, double ay, double bx, double by);

    // Processes records exactly as if they had been read from the device.
    void feed(std::span<const input_event> records);
    // Processes bytes as a read from the device returned them: the whole
    // records among them at once, while a trailing piece of a record waits
    // for the rest.
    void feedBytes(std::span<const char> bytes);

    // Seams for tests: the monotonic clock (milliseconds) behind the pen-up
    // interval, the folder scanned for event nodes ("/dev/input"), and the
    // name and axis queries made on an opened node (empty = the real ioctls).
    using Clock = qint64 (*)();
    struct DeviceQueries {
        std::function<QByteArray(int fd)> name;
        std::function<std::optional<input_absinfo>(int fd, unsigned axis)> axis;
    };
    static void setClock(Clock clock);
    static void setDeviceFolder(const QString &folder);
    static void setDeviceQueries(DeviceQueries queries);

signals:
    void changed();
    void rawPress(double nx, double ny);

private:
    struct Slot {
        int32_t trackingId = -1;
        int32_t x = 0;
        int32_t y = 0;
        int32_t touchMajor = 0;
        int32_t toolType = 0;
    };

    void loadMapping();
    void openDevice();
    bool tryCandidate(const QString &path, bool acceptAnyName);
    void readAvailable();
    void applyRecord(const input_event &record);
    void applyPenRecord(uint16_t type, uint16_t code, int32_t value);
    void applyTouchRecord(uint16_t type, uint16_t code, int32_t value);
    void processFrame();
    bool touchSuppressed();
    void releaseTouchPress();
    QPointF mapToWindow(int32_t a, int32_t b) const;
    void sendMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF position);

    static bool lastPressWasPen_;
    static PenInput *touchInstance_;
    static bool penActive_;
    static qint64 penUpAt_;

    QString confPath_;
    QString deviceName_;
    bool touch_ = false;

    int currentSlot_ = 0;
    std::array<Slot, 10> slots_{};
    int palmThreshold_ = 0;
    bool palmLatch_ = false;

    QString devicePath_;
    int fd_ = -1;
    int keepAliveWriter_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<char> pending_;
    QPointer<QWindow> window_;

    int32_t minX_ = 0, maxX_ = 1, minY_ = 0, maxY_ = 1;
    int32_t rawX_ = 0, rawY_ = 0, rawPressure_ = 0, rawTiltX_ = 0, rawTiltY_ = 0;
    int32_t pressureMax_ = 4095;
    int32_t tiltMax_ = 0;

    bool touching_ = false;
    bool inProximity_ = false;
    bool eraserTool_ = false;
    bool pressed_ = false;
    Qt::MouseButton pressedButton_ = Qt::LeftButton;

    bool swapAxes_ = false;
    bool flipX_ = false;
    bool flipY_ = false;
};
