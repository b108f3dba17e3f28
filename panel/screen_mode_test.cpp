// ScreenMode items in a QML scene, with our stand-in of the e-paper plugin
// loaded (VESK_EPAPER_LIB): the plugin item they create, the size it follows
// and the modes it is given, as the stand-in's call log records them.
#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "panel/screen_mode.h"
#include "testing/captured_stderr.h"
#include "testing/test_support.h"

namespace {

using vesk::testing::TempDir;

class ScreenModeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qmlRegisterType<ScreenMode>("Fernhill", 1, 0, "ScreenMode");
        ScreenMode::useBinding(epaper::bindingSettings(nullptr, std::getenv("VESK_EPAPER_LIB")));
    }

    void SetUp() override { setenv("VESK_EPAPER_LOG", log_.c_str(), 1); }
    void TearDown() override { unsetenv("VESK_EPAPER_LOG"); }

    // Builds the item from QML, because the QML engine is what calls componentComplete. By the
    // time create returns, the bindings in the body are set and the plugin's item exists. The
    // caller owns the result.
    std::unique_ptr<ScreenMode> create(const QByteArray &body)
    {
        QQmlComponent component(&engine_);
        component.setData("import Fernhill 1.0\nScreenMode { " + body + " }", QUrl());
        std::unique_ptr<QObject> object(component.create());
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        return std::unique_ptr<ScreenMode>(qobject_cast<ScreenMode *>(object.release()));
    }

    // Gives null unless there is exactly one child, so a missing item and a duplicate both fail
    // the callers' checks.
    static QQuickItem *engineItem(ScreenMode &screenMode)
    {
        const QList<QQuickItem *> children = screenMode.childItems();
        return children.size() == 1 ? children.first() : nullptr;
    }

    // A log file that does not exist reads as empty, which lets a test delete it and then expect
    // "" when no call was made.
    std::string log() const { return vesk::testing::fileExists(log_) ? vesk::testing::readFile(log_) : ""; }

    QQmlEngine engine_;
    // Must be declared before log_, whose initialiser asks it for a path.
    TempDir dir_;
    std::string log_ = dir_.file("calls.log");
};

TEST_F(ScreenModeTest, CompletedItemPlacesThePluginItemInItsMode)
{
    struct Case {
        QByteArray body;
        int number;
    } cases[] = {{"width: 120; height: 80", 0}, {"width: 120; height: 80; mode: \"Clean\"", 2},
                 {"mode: \"Sleep\"; width: 120; height: 80", 9}};
    for (const Case &c : cases) {
        // Clears the previous case's lines so that the log comparison sees this item alone.
        std::remove(log_.c_str());
        auto screenMode = create(c.body);
        ASSERT_NE(screenMode, nullptr);
        EXPECT_TRUE(screenMode->available());
        QQuickItem *item = engineItem(*screenMode);
        ASSERT_NE(item, nullptr) << c.body.constData();
        EXPECT_STREQ(item->metaObject()->className(), "EPScreenModeItem");
        // This is the QObject parent, which decides who deletes the item, and is separate from the
        // visual parent that childItems reflects.
        EXPECT_EQ(item->parent(), screenMode.get());
        EXPECT_EQ(item->position(), QPointF(0, 0));
        EXPECT_EQ(item->size(), QSizeF(120, 80));
        EXPECT_EQ(item->property("mode").toInt(), c.number) << c.body.constData();
        // Applied once, at completion, not while the properties were still being set.
        EXPECT_EQ(log(), "screenMode " + std::to_string(c.number) + "\n") << c.body.constData();
    }
}

TEST_F(ScreenModeTest, PluginItemFollowsTheSize)
{
    auto screenMode = create("width: 10; height: 20");
    ASSERT_NE(screenMode, nullptr);
    QQuickItem *item = engineItem(*screenMode);
    ASSERT_NE(item, nullptr);
    screenMode->setSize(QSizeF(300, 40));
    EXPECT_EQ(item->size(), QSizeF(300, 40));
    // A move also triggers geometryChange, but only the size is forwarded. The child's position is
    // relative to its parent, so it has to stay at the origin.
    screenMode->setX(50);
    EXPECT_EQ(item->position(), QPointF(0, 0));
}

TEST_F(ScreenModeTest, ChangingTheModeAppliesItOnce)
{
    auto screenMode = create("");
    ASSERT_NE(screenMode, nullptr);
    QQuickItem *item = engineItem(*screenMode);
    ASSERT_NE(item, nullptr);
    int changed = 0;
    QObject::connect(screenMode.get(), &ScreenMode::modeChanged, [&changed] { ++changed; });
    // Creating the item already logged its default mode; removing the file leaves only what
    // setMode causes.
    std::remove(log_.c_str());

    screenMode->setMode(QStringLiteral("Color"));
    EXPECT_EQ(item->property("mode").toInt(), 3);
    EXPECT_EQ(changed, 1);
    // The repeated name returns early, so the signal count stays at 1 and the log keeps its single
    // line.
    screenMode->setMode(QStringLiteral("Color"));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(log(), "screenMode 3\n");
}

TEST_F(ScreenModeTest, ModeNamesOutsideThePluginsListAreRejected)
{
    auto screenMode = create("mode: \"Clean\"");
    ASSERT_NE(screenMode, nullptr);
    QQuickItem *item = engineItem(*screenMode);
    ASSERT_NE(item, nullptr);
    // Each name differs from the one before it, so setMode never takes its early return. The
    // property takes the rejected name and signals the change, while the plugin's item stays at 2,
    // the value of "Clean".
    for (const char *name : {"clean", "COLOR", "ui", "Nope", ""}) {
        std::remove(log_.c_str());
        int changed = 0;
        const auto counting =
            QObject::connect(screenMode.get(), &ScreenMode::modeChanged, [&changed] { ++changed; });
        // Capturing starts after create, where the binding printed its one-time message if this
        // was its first use, so the text holds only the rejection.
        CapturedStderr err;
        screenMode->setMode(QString::fromLatin1(name));
        EXPECT_EQ(err.text(), std::string("[vesk] screen mode: unknown mode '") + name + "'\n");
        EXPECT_EQ(screenMode->mode(), QString::fromLatin1(name));
        // The lambda refers to this round's counter; left connected, it would write to a dead
        // variable in the next round.
        QObject::disconnect(counting);
        EXPECT_EQ(changed, 1) << name;
        EXPECT_EQ(item->property("mode").toInt(), 2) << name;
        EXPECT_EQ(log(), "") << name;
    }
}

TEST_F(ScreenModeTest, PluginItemGoesWithItsScreenMode)
{
    auto screenMode = create("");
    ASSERT_NE(screenMode, nullptr);
    // A QPointer turns null when its object is destroyed, so it can be read after the owner is
    // gone.
    QPointer<QQuickItem> item = engineItem(*screenMode);
    ASSERT_FALSE(item.isNull());
    screenMode.reset();
    EXPECT_TRUE(item.isNull());
}

TEST_F(ScreenModeTest, ItemThatNeverCompletesStaysInert)
{
    // Constructed directly in C++, so nothing calls componentComplete and no plugin item is made;
    // setMode only stores the name.
    ScreenMode screenMode;
    screenMode.setMode(QStringLiteral("Clean"));
    EXPECT_TRUE(screenMode.childItems().isEmpty());
    EXPECT_EQ(log(), "");
}

}  // namespace
