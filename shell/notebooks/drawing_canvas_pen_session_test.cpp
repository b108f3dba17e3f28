// A whole drawing session through the pen device: evdev records written into
// a FIFO that the pen input reads as its device, delivered to a window with
// the drawing item. Strokes, undo and redo, layers added, moved and deleted,
// a save, and the notebook opened again in a fresh item.
#include <gtest/gtest.h>

#include <QDir>

#include <vector>

#include "shell/core/input/input_device_settings.h"
#include "shell/core/input/pen_input.h"
#include "shell/notebooks/page_render.h"
#include "shell/notebooks/testing/canvas_scene.h"
#include "testing/pen_fifo.h"
#include "testing/qt_test_support.h"
#include "testing/test_support.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;
using vesk::testing::PenFifo;
using vesk::testing::PenSample;
using vesk::testing::TempDir;

class PenSession {
public:
    PenSession(const TempDir &dir, CanvasScene &scene) : fifo(dir.file("pen")), scene_(scene)
    {
        QDir().mkpath(QString::fromStdString(dir.file("input")));
        InputDeviceSettings settings;
        settings.mappingFile = QString::fromStdString(dir.file("pen.conf"));
        settings.deviceName = QStringLiteral("Elan marker input");
        settings.chosenNode = QString::fromStdString(fifo.path());
        settings.nodeFolder = QString::fromStdString(dir.file("input"));  // no real nodes
        // Raw units are window pixels: the window is 300 x 300.
        settings.rangeFallback = QSize(299, 299);
        pen = std::make_unique<PenInput>(PenInput::Kind::Pen, settings);
        pen->setWindow(&scene.window);
    }

    // A stroke from a to b, sampled every 6 units at the raw pressure; waits
    // until the item has made its op.
    bool stroke(QPoint a, QPoint b, int pressure = 3000, bool eraser = false)
    {
        std::vector<PenSample> samples;
        const int steps = std::max(1, int(QLineF(a, b).length() / 6));
        for (int i = 0; i <= steps; ++i) {
            const QPointF p = QPointF(a) + QPointF(b - a) * (double(i) / steps);
            samples.push_back({int(p.x()), int(p.y()), pressure, 0, 0});
        }
        const int opsBefore = totalOps();
        fifo.write(vesk::testing::penStroke(samples, eraser));
        return vesk::testing::waitUntil([&] { return totalOps() == opsBefore + 1; }, 5000);
    }

    int totalOps() const
    {
        int count = 0;
        for (const PageLayer &layer : scene_.canvas->currentPage().layers)
            count += int(layer.ops.size());
        return count;
    }

    PenFifo fifo;
    std::unique_ptr<PenInput> pen;

private:
    CanvasScene &scene_;
};

// Share of pixels whose channels differ by more than the tolerance.
double differingShare(const QImage &a, const QImage &b, int tolerance)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            if (std::abs(qAlpha(p) - qAlpha(q)) > tolerance || std::abs(qRed(p) - qRed(q)) > tolerance
                || std::abs(qGreen(p) - qGreen(q)) > tolerance || std::abs(qBlue(p) - qBlue(q)) > tolerance)
                ++differing;
        }
    return double(differing) / (qint64(x.width()) * x.height());
}

TEST(PenSession, DrawUndoRedoLayersSaveAndReopen)
{
    TempDir dir;
    const QString folder = writeNotebook(QString::fromStdString(dir.file("book")), {blankPage({300, 300}, "grid")});
    CanvasScene scene({300, 300});
    ASSERT_TRUE(scene.canvas->open(folder));
    PenSession session(dir, scene);
    ASSERT_TRUE(session.pen->available());
    DrawingCanvas &canvas = *scene.canvas;

    // Layer 1: a stroke kept, a stroke undone and redone, a stroke undone.
    ASSERT_TRUE(session.stroke({20, 40}, {280, 60}));
    ASSERT_TRUE(session.stroke({20, 100}, {280, 90}, 1500));
    canvas.undo();
    canvas.redo();
    ASSERT_TRUE(session.stroke({150, 20}, {150, 280}));
    canvas.undo();
    EXPECT_TRUE(canvas.canRedo());
    ASSERT_EQ(canvas.currentPage().layers.at(0).ops.size(), 2);

    // Layer 2 above it, then moved below; Layer 3 on top.
    canvas.addLayer();
    canvas.setBrush("marker");
    canvas.setColor(QColor(40, 160, 40));
    ASSERT_TRUE(session.stroke({40, 150}, {260, 160}));
    canvas.moveLayer(1, -1);
    EXPECT_EQ(canvas.currentLayer(), 0);
    canvas.setCurrentLayer(1);
    canvas.addLayer();
    canvas.setBrush("pencil");
    ASSERT_TRUE(session.stroke({60, 220}, {240, 250}, 4000));
    // The pen's eraser end across the top layer's stroke.
    ASSERT_TRUE(session.stroke({150, 200}, {150, 270}, 3000, true));

    // Delete the middle layer (the first strokes), so the top one moves down.
    ASSERT_EQ(canvas.layers().size(), 3);
    canvas.deleteLayer(1);
    ASSERT_EQ(canvas.layers().size(), 2);
    const NotebookPage drawn = canvas.currentPage();
    EXPECT_EQ(drawn.layers.at(0).name, "Layer 2");
    EXPECT_EQ(drawn.layers.at(1).name, "Layer 3");
    EXPECT_EQ(drawn.layers.at(1).ops.size(), 2);
    ASSERT_TRUE(canvas.save());

    CanvasScene again({300, 300});
    ASSERT_TRUE(again.canvas->open(folder));
    const NotebookPage reopened = again.canvas->currentPage();
    ASSERT_EQ(reopened.layers.size(), 2);
    EXPECT_EQ(reopened.paper, "grid");
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(reopened.layers.at(i).ops.size(), drawn.layers.at(i).ops.size()) << i;
        // What the caches brought back is what was on screen...
        EXPECT_EQ(maxChannelDifference(reopened.layers.at(i).image, drawn.layers.at(i).image), 0) << i;
        // ...and what the page's ops draw, within the rounding of stored
        // points and pressures.
        NotebookPage rebuilt = reopened;
        rebuildLayer(rebuilt, i);
        EXPECT_TRUE(hasInk(rebuilt.layers.at(i).image)) << i;
        EXPECT_LT(differingShare(reopened.layers.at(i).image, rebuilt.layers.at(i).image, 48), 0.002) << i;
    }
    // The screen shows it the same way.
    EXPECT_EQ(scene.grab(), again.grab());
}

}  // namespace
