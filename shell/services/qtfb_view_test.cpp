// The view of the app's screen: which part is painted again for a change,
// and, offscreen against the fake app inside the sandbox, that a grabbed
// window shows the app's pattern in every screen format and white when the
// app has cut its screen short.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "shell/services/qtfb_host.h"
#include "shell/services/qtfb_view.h"
#include "testing/qt_test_support.h"
#include "testing/sandbox_guard.h"
#include "testing/test_support.h"

namespace {

// Settled ahead of main, before any test here starts the fake app.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using vesk::testing::waitUntil;

TEST(QtfbView, AChangeRepaintsItsScaledAreaGrownByOnePixel)
{
    const QSize paperPro(1620, 2160), move(954, 1696);
    // The rows scale by fractions, by 1, by one half and by 10. At one half, 5 pixels from 10 on
    // cover 5 to 7.5, which becomes the edges 4 to 8, a width of 5. In the row that starts at
    // INT_MIN the right edge stops at -2, because that is the farthest one whose width, INT_MAX,
    // still fits an int.
    const struct {
        QRect change;
        QSize screen;
        QSizeF item;
        std::optional<QRect> expected;
    } cases[] = {
        {QRect(0, 0, 10, 10), paperPro, QSizeF(954, 1696), QRect(-1, -1, 8, 10)},
        {QRect(100, 200, 1, 1), move, QSizeF(954, 1696), QRect(99, 199, 3, 3)},
        {QRect(10, 10, 5, 5), move, QSizeF(477, 848), QRect(4, 4, 5, 5)},
        // Edges far outside the item stay within what a rectangle holds.
        {QRect(QPoint(2147483000, 0), QPoint(INT_MAX, 4)), move, QSizeF(9540, 1696),
         QRect(QPoint(INT_MAX, -1), QPoint(INT_MAX, 5))},
        {QRect(QPoint(-300000000, 0), QPoint(300000000, 0)), move, QSizeF(9540, 1696),
         QRect(QPoint(INT_MIN, -1), QPoint(-2, 1))},
        // No rectangle: the whole item.
        {QRect(), move, QSizeF(954, 1696), std::nullopt},
        {QRect(QPoint(5, 5), QPoint(4, 9)), move, QSizeF(954, 1696), std::nullopt},
        {QRect(0, 0, 10, 10), QSize(), QSizeF(954, 1696), std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<QRect> area = QtfbView::dirtyArea(c.change, c.screen, c.item);
        if (!c.expected) {
            EXPECT_FALSE(area) << c.change.x();
            continue;
        }
        // Has to stop the test here, as the next line reads the value.
        ASSERT_TRUE(area) << c.change.x();
        EXPECT_EQ(*area, *c.expected) << c.change.x();
    }
}

// Call it after the QtfbHost is built, since the view connects to the host only in its
// constructor. The root item follows the 200 by 200 window, so the quarters of the pattern have
// their centres at 50 and 150.
std::unique_ptr<QQuickView> showView()
{
    // The helper runs many times in one process, while the type needs registering only once.
    static const bool registered = [] {
        qmlRegisterType<QtfbView>("Fernhill", 1, 0, "QtfbView");
        return true;
    }();
    (void)registered;
    auto view = std::make_unique<QQuickView>();
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    // Gray differs from white and from the pattern, so a white pixel proves that the item painted
    // it and not the bare window.
    view->setColor(Qt::gray);
    view->setSource(QUrl::fromLocalFile(QString::fromStdString(vesk::testing::sourcePath("shell/services/testdata/qtfb_view.qml"))));
    // An ASSERT cannot be used in a function that returns a value, so a load failure is noted and
    // the test goes on.
    EXPECT_EQ(view->status(), QQuickView::Ready);
    view->resize(200, 200);
    view->show();
    return view;
}

bool start(QtfbHost &host, const QStringList &steps)
{
    return host.start(QString::fromLocal8Bit(std::getenv("FAKE_QTFB_APP")), QStringLiteral("/tmp"),
                      QStringLiteral("Fake"), steps);
}

TEST(QtfbView, ShowsTheAppsPatternInEveryFormat)
{
    for (int format = 1; format <= 6; ++format) {
        // Declared before the view so that it is also destroyed after it; each format gets a fresh
        // pair.
        QtfbHost host;
        auto view = showView();
        EXPECT_EQ(view->grabWindow().pixel(100, 100), qRgb(255, 255, 255)) << "no screen yet";

        int updates = 0;
        QObject::connect(&host, &QtfbHost::updated, [&] { ++updates; });
        // The last step keeps the app alive until host.stop(), so the screen is still there when
        // the window is grabbed.
        ASSERT_TRUE(start(host, {QStringLiteral("init:%1").arg(format), QStringLiteral("draw"),
                                 QStringLiteral("update"), QStringLiteral("wait-terminate")}));
        // One signal more than the app's update steps is awaited: 2 here for one step, 3 in the
        // truncated run for two.
        ASSERT_TRUE(waitUntil([&] { return updates == 2; })) << format;
        const QImage grab = view->grabWindow();
        // Each pixel is the centre of one quarter, far from the edges where scaling could blend
        // colours; the exact values must come out alike in all six formats.
        EXPECT_EQ(grab.pixel(50, 50), qRgb(255, 0, 0)) << format;
        EXPECT_EQ(grab.pixel(150, 50), qRgb(0, 255, 0)) << format;
        EXPECT_EQ(grab.pixel(50, 150), qRgb(0, 0, 255)) << format;
        EXPECT_EQ(grab.pixel(150, 150), qRgb(0, 0, 0)) << format;

        bool ended = false;
        QObject::connect(&host, &QtfbHost::finished, [&] { ended = true; });
        // The run ends later than this call, so the finished signal is awaited before the next
        // grab.
        host.stop();
        ASSERT_TRUE(waitUntil([&] { return ended; }));
        // No further update step runs; the repaint comes from the view's connection to
        // runningChanged, and the image is gone by then.
        EXPECT_EQ(view->grabWindow().pixel(50, 50), qRgb(255, 255, 255)) << "the run is over";
    }
}

TEST(QtfbView, AScreenCutShortIsShownWhite)
{
    QtfbHost host;
    auto view = showView();
    int updates = 0;
    QObject::connect(&host, &QtfbHost::updated, [&] { ++updates; });
    ASSERT_TRUE(start(host, {QStringLiteral("init:6"), QStringLiteral("draw"), QStringLiteral("update"),
                             QStringLiteral("truncate:64"), QStringLiteral("update"),
                             QStringLiteral("wait-terminate")}));
    // The third signal belongs to the update after the cut, so the grab cannot show the screen as
    // it was before.
    ASSERT_TRUE(waitUntil([&] { return updates == 3; }));
    const QImage grab = view->grabWindow();
    // These two spots are red and black in the full pattern, so white at both means that nothing
    // of the old frame is left.
    EXPECT_EQ(grab.pixel(50, 50), qRgb(255, 255, 255));
    EXPECT_EQ(grab.pixel(150, 150), qRgb(255, 255, 255));
    // A cut screen only blanks the view; the app's run goes on until it is stopped.
    EXPECT_TRUE(host.running());
    bool ended = false;
    QObject::connect(&host, &QtfbHost::finished, [&] { ended = true; });
    host.stop();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
}

}  // namespace
