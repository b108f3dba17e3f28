// Delivery of updates to small scenes loaded in this process.
#include "bridge/update_delivery.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <qqml.h>

#include <memory>

#include "bridge/fast_ink.h"
#include "bridge/panel_framebuffer.h"
#include "panel/swtfb_wire.h"

namespace {

// Has no cleanUpdate, so updates other than fast ink write its properties. The starting values
// differ from what a first clean update writes: penActive becomes false, fastGen 6 and seq 1.
const char propertyScene[] = R"(
import QtQuick
import Fernhill 1.0
Item {
    width: 16; height: 8
    property bool penActive: true
    property int fastGen: 5
    property int waveform: -1
    property int seq: -1
    FastInk { objectName: "ink"; width: 16; height: 8 }
})";

// Offers both the function and the properties, so a test can tell that calling the one leaves the
// others alone.
const char cleanScene[] = R"(
import QtQuick
import Fernhill 1.0
Item {
    width: 16; height: 8
    property bool penActive: false
    property int fastGen: 5
    property int waveform: -1
    property int seq: -1
    property string lastCall
    property int calls: 0
    function cleanUpdate(x, y, w, h, mode) { lastCall = x + "," + y + " " + w + "x" + h + " " + mode; calls++ }
    FastInk { objectName: "ink"; width: 16; height: 8 }
})";

// Has no FastInk, so FastInk::instance() stays null and a FAST update falls through to
// cleanUpdate.
const char bareCleanScene[] = R"(
import QtQuick
Item {
    property string lastCall
    function cleanUpdate(x, y, w, h, mode) { lastCall = x + "," + y + " " + w + "x" + h + " " + mode }
})";

class UpdateDeliveryTest : public ::testing::Test {
protected:
    // Must run before any scene is loaded, because "import Fernhill 1.0" fails while no type is
    // registered under that name.
    static void SetUpTestSuite() { qmlRegisterType<FastInk>("Fernhill", 1, 0, "FastInk"); }

    void SetUp() override
    {
        QPainter painter(&panel.framebufferImage);
        // Blue covers x 2 to 5 and y 1 to 3; the rest of the panel stays white.
        painter.fillRect(QRect(2, 1, 4, 3), QColor(0, 0, 255));
    }

    QObject *load(const char *qml)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl());
        // Replaces and deletes the scene of an earlier load() in the same test, so pointers into
        // that one end here.
        root.reset(component.create());
        EXPECT_NE(root, nullptr) << qPrintable(component.errorString());
        delivery.setRootObject(root.get());
        return root.get();
    }
    FastInk *ink() { return root->findChild<FastInk *>(QStringLiteral("ink")); }
    QVariant property(const char *name) { return root->property(name); }

    PanelFramebuffer panel{16, 8};
    QQmlEngine engine;
    // Declared after engine so that the scene is destroyed before the engine that made it.
    std::unique_ptr<QObject> root;
    UpdateDelivery delivery{panel, false};
};

TEST_F(UpdateDeliveryTest, OtherUpdatesWriteTheSceneProperties)
{
    load(propertyScene);
    delivery.deliverUpdate(swtfb::CLEAN, QRect(0, 0, 16, 8));
    EXPECT_EQ(property("penActive"), false);
    EXPECT_EQ(property("fastGen"), 6);
    EXPECT_EQ(property("waveform"), 2);
    // seq comes from the delivery's own counter, which starts at 0, and not from the scene's -1.
    EXPECT_EQ(property("seq"), 1);
    // The rectangle is not passed on along this path: one pixel raises fastGen and seq just as the
    // whole panel did.
    delivery.deliverUpdate(swtfb::SLEEP, QRect(0, 0, 1, 1));
    EXPECT_EQ(property("fastGen"), 7);
    EXPECT_EQ(property("waveform"), 9);
    EXPECT_EQ(property("seq"), 2);
}

TEST_F(UpdateDeliveryTest, FastUpdatesGoOnTheOverlayOnly)
{
    load(propertyScene);
    // The scene starts with true; false here makes the write visible.
    root->setProperty("penActive", false);
    delivery.deliverUpdate(swtfb::FAST, QRect(2, 1, 2, 2));
    EXPECT_EQ(property("penActive"), true);
    EXPECT_EQ(property("fastGen"), 5);
    EXPECT_EQ(property("waveform"), -1);
    EXPECT_EQ(property("seq"), -1);
    const QImage &overlay = ink()->overlay();
    ASSERT_EQ(overlay.size(), QSize(16, 8));
    EXPECT_EQ(overlay.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(overlay.pixelColor(2, 1), QColor(0, 0, 255));
    // The request covers x 2 to 3 and y 1 to 2, so this is its last pixel.
    EXPECT_EQ(overlay.pixelColor(3, 2), QColor(0, 0, 255));
    EXPECT_EQ(overlay.pixelColor(4, 1).alpha(), 0);  // outside the request, though blue in the panel
    EXPECT_TRUE(ink()->hasContent());

    // Source composition: white pixels replace what the overlay held.
    delivery.deliverUpdate(swtfb::FAST, QRect(0, 0, 3, 2));
    // The second request covers x 0 to 2 and y 0 to 1. White is copied as an opaque colour and not
    // treated as transparent.
    EXPECT_EQ(ink()->overlay().pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(ink()->overlay().pixelColor(2, 1), QColor(0, 0, 255));
}

TEST_F(UpdateDeliveryTest, FastModeWithoutAnOverlayIsAnOrdinaryUpdate)
{
    load(R"(
import QtQuick
Item { property bool penActive: true; property int fastGen: 0; property int waveform: 0; property int seq: 0 })");
    delivery.deliverUpdate(swtfb::FAST, QRect(0, 0, 1, 1));
    EXPECT_EQ(property("penActive"), false);
    // 1 is FAST itself: the mode is handed on unchanged even though no overlay exists.
    EXPECT_EQ(property("waveform"), 1);
    EXPECT_EQ(property("seq"), 1);
}

TEST_F(UpdateDeliveryTest, ASceneWithCleanUpdateIsCalledInsteadOfWritingProperties)
{
    load(cleanScene);
    delivery.deliverUpdate(swtfb::FAST, QRect(2, 1, 4, 3));
    EXPECT_EQ(property("penActive"), true);
    EXPECT_EQ(property("calls"), 0);

    // Clears columns 3 and 4 of the blue drawn before. Columns 2 and 5, checked below, lie
    // directly on either side.
    delivery.deliverUpdate(swtfb::COLOR, QRect(3, 1, 2, 3));
    EXPECT_EQ(property("lastCall"), "3,1 2x3 3");
    // The clean picture shows through where it was refreshed; the rest of
    // the ink stays.
    EXPECT_EQ(ink()->overlay().pixelColor(3, 2).alpha(), 0);
    EXPECT_EQ(ink()->overlay().pixelColor(2, 2), QColor(0, 0, 255));
    EXPECT_EQ(ink()->overlay().pixelColor(5, 2), QColor(0, 0, 255));
    EXPECT_TRUE(ink()->hasContent());
    // Still true from the fast update, because the cleanUpdate path returns before penActive is
    // written.
    EXPECT_EQ(property("penActive"), true);
    EXPECT_EQ(property("fastGen"), 5);
    EXPECT_EQ(property("waveform"), -1);
    EXPECT_EQ(property("seq"), -1);
}

TEST_F(UpdateDeliveryTest, FastModeWithoutAnOverlayReachesCleanUpdateWithItsMode)
{
    load(bareCleanScene);
    delivery.deliverUpdate(swtfb::FAST, QRect(1, 2, 3, 4));
    EXPECT_EQ(property("lastCall"), "1,2 3x4 1");
}

TEST_F(UpdateDeliveryTest, TheNewestOverlayReceivesFastUpdates)
{
    load(propertyScene);
    FastInk *older = ink();
    QQmlComponent component(&engine);
    component.setData("import Fernhill 1.0\nFastInk { width: 16; height: 8 }", QUrl());
    std::unique_ptr<QObject> newer(component.create());
    ASSERT_NE(newer, nullptr) << qPrintable(component.errorString());
    EXPECT_EQ(FastInk::instance(), newer.get());

    // Deleting a child also takes it out of its parent, so the scene does not delete it again. An
    // overlay that is no longer the current one must leave instance() alone when it goes.
    delete older;
    EXPECT_EQ(FastInk::instance(), newer.get());
    delivery.deliverUpdate(swtfb::FAST, QRect(2, 1, 1, 1));
    EXPECT_EQ(static_cast<FastInk *>(newer.get())->overlay().pixelColor(2, 1), QColor(0, 0, 255));

    newer.reset();
    // The destroyed overlay withdraws itself; otherwise the next FAST update would use a dangling
    // pointer.
    EXPECT_EQ(FastInk::instance(), nullptr);
}

TEST_F(UpdateDeliveryTest, AResizedOverlayStartsTransparentAtItsNewSize)
{
    load(propertyScene);
    delivery.deliverUpdate(swtfb::FAST, QRect(2, 1, 4, 3));
    // The overlay's image has whole pixels: 8.4 rounds to 8 and 3.6 to 4.
    ink()->setSize(QSizeF(8.4, 3.6));
    delivery.deliverUpdate(swtfb::FAST, QRect(0, 0, 1, 1));
    const QImage &overlay = ink()->overlay();
    EXPECT_EQ(overlay.size(), QSize(8, 4));
    EXPECT_EQ(overlay.pixelColor(0, 0), QColor(Qt::white));
    // This pixel was blue before the resize, so the old ink is dropped and not carried over.
    EXPECT_EQ(overlay.pixelColor(2, 1).alpha(), 0);
}

TEST_F(UpdateDeliveryTest, UpdatesWithoutARootOrItsPropertiesChangeNothing)
{
    delivery.deliverUpdate(swtfb::CLEAN, QRect(0, 0, 1, 1));  // no root yet
    QObject *bare = load("import QtQuick\nItem {}");
    delivery.deliverUpdate(swtfb::CLEAN, QRect(0, 0, 1, 1));
    delivery.deliverUpdate(swtfb::FAST, QRect(0, 0, 1, 1));
    // QObject::setProperty() would have added the missing names as dynamic properties;
    // QQmlProperty::write() does not.
    EXPECT_TRUE(bare->dynamicPropertyNames().isEmpty());

    load(propertyScene);
    // Only the delivery forgets the scene. The test still owns it and can read that seq was not
    // touched.
    delivery.setRootObject(nullptr);
    delivery.deliverUpdate(swtfb::CLEAN, QRect(0, 0, 1, 1));
    EXPECT_EQ(property("seq"), -1);
}

}  // namespace
