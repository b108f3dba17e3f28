// What one pen segment costs on a full Paper Pro canvas (drawing it into the
// layers and rendering its rectangle for the display client), and what a
// full redraw costs as the strokes of a page pile up (undo and loading the
// notes of a page both redraw every stroke).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickWindow>


#include "shell/core/display/client_bridge.h"
#include "shell/core/ink/ink_canvas.h"

namespace {

constexpr QSize kPanel(1620, 2160);

void send(QQuickWindow &window, QEvent::Type type, QPointF position)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, position, button, buttons, Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(&window, &event);
}

void penSegment(benchmark::State &state)
{
    ClientBridge bridge;  // the push renders its rectangle even though nothing listens
    QQuickWindow window;
    window.resize(kPanel);
    auto *canvas = new InkCanvas(window.contentItem());
    canvas->setSize(kPanel);
    canvas->setPenWidth(double(state.range(0)));
    send(window, QEvent::MouseButtonPress, {100, 100});
    double x = 100;
    for (auto _ : state) {
        x = x >= 1500 ? 100 : x + 3;
        send(window, QEvent::MouseMove, {x, 100 + x / 2});
    }
    send(window, QEvent::MouseButtonRelease, {x, 100 + x / 2});
}
BENCHMARK(penSegment)->Arg(3)->Arg(40);

void fullRedraw(benchmark::State &state)
{
    QQuickWindow window;
    auto *canvas = new InkCanvas(window.contentItem());
    canvas->setSize(kPanel);
    // Strokes of 60 points, the length of a handwritten word.
    QVariantList strokes;
    for (int i = 0; i < state.range(0); ++i) {
        QVariantList points;
        const double y = 50 + (i * 7) % 2000;
        for (int p = 0; p < 60; ++p)
            points << 40.0 + (i * 13 + p * 4) % 1500 << y + (p % 10);
        strokes << QVariantMap{{"w", 3.0}, {"p", points}};
    }
    for (auto _ : state)
        canvas->importStrokes(strokes);
}
BENCHMARK(fullRedraw)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
