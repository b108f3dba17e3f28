#pragma once
// The pen digitiser or the multitouch screen, read straight from its evdev
// node. Each report frame becomes at most one synthesised mouse event that is
// delivered synchronously to the shell's window, and the process-wide current
// pen sample is set around that delivery so ink items can read it from inside
// their mouse handlers.
#include <linux/input.h>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <cstdint>
#include <memory>
#include <span>

#include "shell/core/input/event_device_reader.h"
#include "shell/core/input/input_device.h"
#include "shell/core/input/input_device_settings.h"

class MonotonicClock;
class TouchDevice;

class PenInput : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool swapAxes READ swapAxes NOTIFY changed)
    Q_PROPERTY(bool flipX READ flipX NOTIFY changed)
    Q_PROPERTY(bool flipY READ flipY NOTIFY changed)
    Q_PROPERTY(QString device READ device NOTIFY changed)

public:
    enum class Kind { Pen, Touch };

    // What the input reaches outside itself; tests replace it.
    struct Seams {
        MonotonicClock *clock = nullptr;      // null: the steady clock
        EventDeviceReader::Queries queries;  // empty: the real ioctls
    };

    // Loads the mapping file, then looks for the device once.
    PenInput(Kind kind, InputDeviceSettings settings, QObject *parent = nullptr);
    PenInput(Kind kind, InputDeviceSettings settings, Seams seams, QObject *parent = nullptr);
    ~PenInput() override;

    void setWindow(QWindow *window);

    bool available() const { return node_ != nullptr; }
    bool swapAxes() const { return swapAxes_; }
    bool flipX() const { return flipX_; }
    bool flipY() const { return flipY_; }
    QString device() const { return node_ ? node_->path() : QString(); }

    // The current pen sample, written only while an event is delivered.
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

signals:
    void changed();
    void rawPress(double nx, double ny);

private:
    void loadMapping();
    void openDevice();
    bool tryNode(const QString &path, bool chosen);
    void processFrame();
    void releaseTouchPress();
    QPointF mapToWindow(RawPosition raw) const;
    void sendMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF position);

    static bool lastPressWasPen_;
    static PenInput *touchInstance_;

    const Kind kind_;
    const InputDeviceSettings settings_;
    MonotonicClock &clock_;
    const EventDeviceReader::Queries queries_;
    std::unique_ptr<InputDevice> device_;
    TouchDevice *touch_ = nullptr;  // device_ when constructed as touch
    std::unique_ptr<EventDeviceReader> node_;
    RecordAssembler bytesFed_;
    QPointer<QWindow> window_;

    int32_t minX_ = 0, maxX_ = 1, minY_ = 0, maxY_ = 1;
    bool pressed_ = false;
    Qt::MouseButton pressedButton_ = Qt::LeftButton;

    bool swapAxes_ = false;
    bool flipX_ = false;
    bool flipY_ = false;
};
