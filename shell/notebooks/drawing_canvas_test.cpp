// The drawing item's view: what it shows of an opened notebook, compared with
// the page engine's own rendering, its zoom and pan rules, its setters, the
// symmetry guides, and its face towards QML.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QSignalSpy>

#include <cmath>
#include <limits>

#include "shell/notebooks/page_render.h"
#include "shell/notebooks/testing/canvas_scene.h"
#include "testing/test_support.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;
using vesk::testing::TempDir;

const QRgb kGrey = qRgb(225, 225, 225);

// Share of the pixels of two pictures that differ by more than the tolerance
// in some channel.
double differingShare(const QImage &a, const QImage &b, int tolerance)
{
    // Pictures of different sizes count as wholly different, so a caller testing for a small share
    // fails instead of reading outside the smaller one.
    if (a.size() != b.size())
        return 1;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // One channel beyond the tolerance is enough, and a pixel counts once however many
            // channels are off. Alpha is not compared.
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                || std::abs(qBlue(p) - qBlue(q)) > tolerance)
                ++differing;
        }
    // The width is widened before the multiplication so that the product is computed in 64 bits.
    return double(differing) / (qint64(a.width()) * a.height());
}

struct ViewCase {
    const char *name;
    QSize page;
    QSize item;
    QRect pageOnItem;  // where the page lands at zoom 1
};

// The fixture has no state of its own; it exists to hand a ViewCase to the parameterised test.
class ShownPage : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ShownPage, IsTheEnginesRenderingAtTheViewsScale)
{
    const ViewCase &c = GetParam();
    TempDir dir;
    const QString folder = writeNotebook(QString::fromStdString(dir.file("book")), {scribbledPage(c.page)});
    CanvasScene scene(c.item);
    ASSERT_TRUE(scene.canvas->open(folder));

    // The reference is loaded from the same files the canvas opened, so a difference can come just
    // from the way it is shown.
    NotebookPage reference;
    ASSERT_TRUE(loadPage(reference, folder, "p1"));
    // The engine renders at the size the page has on the item, so both pictures can be compared
    // pixel by pixel without scaling either.
    const QImage expected =
        renderPage(reference, true, c.pageOnItem.size()).convertToFormat(QImage::Format_RGB32);
    const QImage shown = scene.grab();
    // A wrong size stops the test here, since the rectangles and probe points below assume the
    // item's exact dimensions.
    ASSERT_EQ(shown.size(), c.item);

    // Small differences at scaled edges are allowed: of the 60000 pixels of a 200 x 300 page,
    // fewer than 120 may be off by more than 24.
    EXPECT_LT(differingShare(shown.copy(c.pageOnItem), expected, 24), 0.002) << c.name;
    // Where the page does not reach, the item shows its grey.
    if (c.pageOnItem.top() > 0) {
        // The probes sit in the middle of the bands above and below the page. With the page 50
        // down on a 300 high item they are at y = 25 and y = 274.
        EXPECT_EQ(shown.pixel(c.item.width() / 2, c.pageOnItem.top() / 2), kGrey);
        EXPECT_EQ(shown.pixel(c.item.width() / 2, c.item.height() - 1 - c.pageOnItem.top() / 2), kGrey);
    }
    if (c.pageOnItem.left() > 0) {
        EXPECT_EQ(shown.pixel(c.pageOnItem.left() / 2, c.item.height() / 2), kGrey);
    }
}

// At zoom 1 the smaller of the two side ratios sets the scale: 300 x 900 on 300 x 300 gives 1/3, a
// 100 x 300 page, and the spare 200 is split into 100 on each side. Tests are named by index
// because gtest names may not contain the spaces and commas of the case names.
INSTANTIATE_TEST_SUITE_P(
    Views, ShownPage,
    ::testing::Values(ViewCase{"half scale, exact fit", {400, 600}, {200, 300}, {0, 0, 200, 300}},
                      ViewCase{"square page centred vertically", {400, 400}, {200, 300}, {0, 50, 200, 200}},
                      ViewCase{"tall page centred horizontally", {300, 900}, {300, 300}, {100, 0, 100, 300}}),
    [](const auto &info) { return std::string("case") + std::to_string(info.index); });

TEST(DrawingCanvasView, BeforeANotebookIsOpenOnlyGreyShowsAndPressesAreRefused)
{
    CanvasScene scene;
    EXPECT_EQ(scene.canvas->pageId(0), QString());
    // An empty string and a null one compare equal, so the line above can't tell them apart; this
    // one demands null.
    EXPECT_TRUE(scene.canvas->pageId(0).isNull());
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(50, 50), QPointF(50, 50), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The event starts out accepted, so the check passes just when the item really turns the press
    // down and lets it go on to others.
    event.setAccepted(true);
    QCoreApplication::sendEvent(scene.canvas, &event);
    EXPECT_FALSE(event.isAccepted());
    const QImage shown = scene.grab();
    EXPECT_EQ(shown.pixel(10, 10), kGrey);
    EXPECT_EQ(shown.pixel(150, 250), kGrey);
    EXPECT_FALSE(scene.canvas->save());
}

struct ZoomCase {
    double asked;
    double stored;
};

TEST(DrawingCanvasView, ZoomStaysBetweenOneAndSixAndIgnoresNonNumbers)
{
    TempDir dir;
    CanvasScene scene;
    ASSERT_TRUE(scene.canvas->open(writeNotebook(QString::fromStdString(dir.file("b")), {blankPage({400, 600})})));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The cases run in order on one canvas. The three values that are not finite expect 2 because
    // the case before them stored 2; infinity is ignored and not clamped to 6.
    const ZoomCase cases[] = {{0.5, 1}, {10, 6}, {2, 2}, {nan, 2}, {inf, 2}, {-inf, 2}, {3, 3}};
    for (const ZoomCase &c : cases) {
        scene.canvas->zoomTo(c.asked);
        EXPECT_EQ(scene.canvas->zoom(), c.stored) << c.asked;
    }
    // The page point under the centre stays there, and no grey shows beside
    // a page larger than the item.
    const QTransform t = scene.canvas->viewTransform();
    // (200, 300) is the middle of the 400 x 600 page and (100, 150) the middle of the item.
    EXPECT_NEAR(t.map(QPointF(200, 300)).x(), 100, 1e-6);
    EXPECT_NEAR(t.map(QPointF(200, 300)).y(), 150, 1e-6);
    // At the final zoom of 3 the scale is 0.5 * 3 = 1.5, so the page spans -200 to 400 across an
    // item 200 wide.
    EXPECT_LE(t.map(QPointF(0, 0)).x(), 0);
    EXPECT_GE(t.map(QPointF(400, 600)).x(), 200);

    scene.canvas->fit();
    EXPECT_EQ(scene.canvas->zoom(), 1);
    EXPECT_EQ(scene.canvas->viewTransform().map(QPointF(0, 0)), QPointF(0, 0));
}

TEST(DrawingCanvasView, SettersStoreUncheckedAndSignalAsTheySay)
{
    CanvasScene scene;
    QSignalSpy tool(scene.canvas, &DrawingCanvas::toolChanged);
    QSignalSpy aids(scene.canvas, &DrawingCanvas::aidsChanged);
    QSignalSpy pen(scene.canvas, &DrawingCanvas::penChanged);
    // The tool is "draw" from the start, and setting the same value again must stay silent.
    scene.canvas->setTool("draw");
    EXPECT_EQ(tool.count(), 0);
    scene.canvas->setSize(-3);
    EXPECT_EQ(scene.canvas->size(), -3);
    // The size has no signal of its own: it is announced through toolChanged, and this one count
    // belongs to setSize alone.
    EXPECT_EQ(tool.count(), 1);
    scene.canvas->setSymmetry(0);
    EXPECT_EQ(aids.count(), 1);
    scene.canvas->setSteady(100);
    // The repeated value must not signal again, so penChanged is counted once for two calls.
    scene.canvas->setSteady(100);
    EXPECT_EQ(scene.canvas->steady(), 100);
    EXPECT_EQ(pen.count(), 1);
}

int bluePixelsAlong(const QImage &image, QPointF from, QPointF direction, int length)
{
    int blue = 0;
    // The walk starts 8 pixels out because guides meet at the centre and would be counted for any
    // direction.
    for (int i = 8; i < length; ++i) {
        const QPointF p = from + direction * i;
        const QRgb pixel = image.pixel(p.toPoint());
        // White and grey have plenty of blue too, so the limit on red is what singles out the
        // guides.
        blue += (qBlue(pixel) > 180 && qRed(pixel) < 120) ? 1 : 0;
    }
    return blue;
}

TEST(DrawingCanvasView, SymmetryGuidesDrawLinesAndABoundedNumberOfRays)
{
    TempDir dir;
    CanvasScene scene({300, 300});
    ASSERT_TRUE(scene.canvas->open(writeNotebook(QString::fromStdString(dir.file("b")), {blankPage({300, 300})})));
    const QPointF c(150, 150);

    scene.canvas->setSymmetry(3);
    QImage shown = scene.grab();
    // The walk takes 132 samples, from 8 to 139. Asking for more than 40 blue ones proves a line
    // without requiring an unbroken one.
    EXPECT_GT(bluePixelsAlong(shown, c, {0, -1}, 140), 40);
    EXPECT_GT(bluePixelsAlong(shown, c, {1, 0}, 140), 40);

    // Five rays are 72 degrees apart, at 0, 72, 144, 216 and 288 from straight up. The nearest to
    // the right is 18 degrees off and the nearest to straight down 36, so those walks must find no
    // blue at all.
    scene.canvas->setSymmetry(5);
    shown = scene.grab();
    EXPECT_GT(bluePixelsAlong(shown, c, {0, -1}, 140), 40);  // the first ray points straight up
    EXPECT_EQ(bluePixelsAlong(shown, c, {0, 1}, 140), 0);    // five rays: none straight down
    EXPECT_EQ(bluePixelsAlong(shown, c, {1, 0}, 140), 0);

    // The mode is stored unchecked from QML; painting must stay quick.
    scene.canvas->setSymmetry(2000000000);
    shown = scene.grab();
    // The value is kept as it was given; the limit applies to drawing, where no guide appears even
    // straight up.
    EXPECT_EQ(scene.canvas->symmetry(), 2000000000);
    EXPECT_EQ(bluePixelsAlong(shown, c, {0, -1}, 140), 0);
}

TEST(DrawingCanvasView, QmlSeesTheCurrentLayerAsCurrentLayerAndKeepsItsLayerGroup)
{
    // The module name and version must match the import in the QML text below, and the type must
    // be registered before the component is created.
    qmlRegisterType<DrawingCanvas>("Fernhill", 1, 0, "DrawingCanvas");
    TempDir dir;
    NotebookPage page = blankPage({200, 200});
    page.layers.append(page.layers.first());
    page.layers.last().name = "Layer 2";
    const QString folder = writeNotebook(QString::fromStdString(dir.file("b")), {page});

    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The shown property is bound to currentLayer, so it follows a change just when the canvas
    // emits the property's notify signal. Reading it later tests the signal as well as the value.
    component.setData("import QtQuick\nimport Fernhill 1.0\n"
                      "DrawingCanvas { width: 100; height: 100; property int shown: currentLayer }",
                      QUrl());
    // The object is declared after the engine and so is destroyed before it.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto *canvas = qobject_cast<DrawingCanvas *>(object.get());
    ASSERT_TRUE(canvas->open(folder));
    EXPECT_EQ(object->property("shown").toInt(), 1);  // the top layer after opening

    // Writing by name goes through Qt's property system, as an assignment in QML would, and not
    // through the C++ setter directly.
    EXPECT_TRUE(QQmlProperty::write(object.get(), "currentLayer", 0));
    EXPECT_EQ(canvas->currentLayer(), 0);
    EXPECT_EQ(object->property("shown").toInt(), 0);
    // "layer" stays Qt Quick's own layer group of the item.
    EXPECT_NE(QQmlProperty::read(object.get(), "layer").value<QObject *>(), nullptr);
}

}  // namespace
