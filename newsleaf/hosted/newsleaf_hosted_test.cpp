// newsleaf as the shell runs it: started by the app host with its key,
// its screen shown in a QtfbView, taking a tap, and stopped by the host
// without a failure.
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickView>

#include <filesystem>

#include "newsleaf/app/app_test_support.h"
#include "shell/services/qtfb_host.h"
#include "shell/services/qtfb_view.h"
#include "testing/captured_stderr.h"
#include "testing/qt_test_support.h"
#include "testing/sandbox_guard.h"
#include "testing/test_support.h"

namespace {

// Initialised with the program's globals, so the call runs before the first test body.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using vesk::testing::readFile;
using vesk::testing::waitUntil;

std::unique_ptr<QQuickView> showView()
{
    // The type has to be registered before setSource, because loading the QML resolves its
    // imports.
    qmlRegisterType<QtfbView>("Fernhill", 1, 0, "QtfbView");
    auto view = std::make_unique<QQuickView>();
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    // Gray makes an area that was never painted differ from the white page the test looks for.
    view->setColor(Qt::gray);
    view->setSource(QUrl::fromLocalFile(
        QString::fromStdString(vesk::testing::sourcePath("shell/services/testdata/qtfb_view.qml"))));
    // A local file is loaded synchronously, so the status can be checked without waiting.
    EXPECT_EQ(view->status(), QQuickView::Ready);
    view->resize(200, 200);
    view->show();
    return view;
}

TEST(NewsleafHosted, StartsShowsItsScreenAndStopsWithoutAFailure)
{
    // Made before the host, so the line looked for at the end falls inside the capture.
    CapturedStderr err;
    vesk::testing::TempDir data;
    QtfbHost host;
    auto view = showView();
    std::vector<QRect> updates;
    std::vector<int> modes;
    std::vector<QString> failures;
    bool ended = false;
    QObject::connect(&host, &QtfbHost::updated, [&](QRect rect) { updates.push_back(rect); });
    QObject::connect(&host, &QtfbHost::refreshModeRequested, [&](int mode) { modes.push_back(mode); });
    QObject::connect(&host, &QtfbHost::failed, [&](const QString &message) { failures.push_back(message); });
    QObject::connect(&host, &QtfbHost::finished, [&] { ended = true; });

    newsleaf::app::testing::NewsSite site;
    // One feed, as name, bar and address. It is written before the start because the program gets
    // this folder as its -data.
    vesk::testing::writeFile(data.file("feeds.txt"), "A|" + site.source("A").URL + "\n");
    const QString program = QString::fromStdString(vesk::testing::builtProgram("newsleaf"));
    const QString folder = QString::fromStdString(data.path());
    ASSERT_TRUE(host.start(program, folder, QStringLiteral("News Leaf"),
                           {QStringLiteral("-screen"), QStringLiteral("954x1696"), QStringLiteral("-data"), folder,
                            QStringLiteral("-library"), folder}));
    // The host's own whole-screen update at Init, then newsleaf's first screen.
    ASSERT_TRUE(waitUntil([&] { return updates.size() >= 2; }, 30000)) << readFile("/tmp/vesk-app.log");
    // By the second update exactly one refresh mode has been requested, and its value is 3.
    EXPECT_EQ(modes, std::vector<int>{3});
    // The first screen is whole; the refresh running behind it may already
    // have redrawn a line of it.
    EXPECT_EQ(updates.at(1), QRect());

    // The image has the size given with -screen, so 953 and 1695 are its last column and row and
    // the two pixels are opposite corners.
    const QImage screen = host.image();
    ASSERT_EQ(screen.size(), QSize(954, 1696));
    EXPECT_EQ(screen.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(screen.pixel(953, 1695), qRgb(255, 255, 255));
    // The view is 200 by 200, so this is its centre: white shows that the picture reached the QML
    // item and not just the host's image.
    const QImage grab = view->grabWindow();
    EXPECT_EQ(grab.pixel(100, 100), qRgb(255, 255, 255));

    // A tap on SAVED: the saved list is drawn.
    newsleaf::ui::SetDevice(954, 1696);
    newsleaf::ui::SetOrientation(false);
    // The button's place is taken from the real layout code, run here with the same device size as
    // the app, so the test holds no coordinates of its own. The device and orientation must be set
    // before this.
    const newsleaf::ui::Rect saved =
        newsleaf::ui::Renderer().List({}, 0, {}, {}, "", false, newsleaf::ui::kRotate, newsleaf::ui::kNoUpdates).second.Saved;
    // Counted before the tap, so the wait below needs an update that came later.
    const std::size_t drawn = updates.size();
    host.sendInput(QtfbHost::TouchPress, (saved.X0 + saved.X1) / 2, (saved.Y0 + saved.Y1) / 2);
    host.sendInput(QtfbHost::TouchRelease, (saved.X0 + saved.X1) / 2, (saved.Y0 + saved.Y1) / 2);
    const std::string log = data.path() + "/newsleaf.log";
    EXPECT_TRUE(waitUntil([&] { return updates.size() > drawn; })) << readFile(log);

    // The end arrives later, through the finished signal. The checks come after it so that they
    // cover the whole run, shutdown included.
    host.stop();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 30000));
    EXPECT_TRUE(failures.empty());
    // Both sides must agree on the ending: the app in the log it keeps in its data folder, the
    // host on stderr.
    EXPECT_NE(readFile(log).find(" terminated by the host\n"), std::string::npos) << readFile(log);
    EXPECT_NE(err.text().find("[vesk] app News Leaf ended (0)\n"), std::string::npos) << err.text();
}

}  // namespace
