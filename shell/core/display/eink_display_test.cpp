// EinkDisplay on an offscreen window, with our stand-in of the e-paper plugin
// loaded (VESK_EPAPER_LIB). The stand-in writes one line per call into the
// log VESK_EPAPER_LOG names and returns the framebuffer instance that
// VESK_EPAPER_INSTANCE asks for; both are read on every call.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQuickWindow>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/display/eink_display.h"
#include "testing/captured_stderr.h"
#include "testing/test_support.h"

namespace {

using vesk::testing::TempDir;

// Splits at each '\n' and drops whatever follows the last one, so "a\nb" gives just {"a"}: a call
// line still being written is not counted until its newline is there.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    std::string::size_type start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// Runs the event loop until the condition holds, at most five seconds.
bool waitFor(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(5000);
    // The condition is tested before the deadline and before any event is processed, so one that
    // already holds returns at once without letting a pending swap run.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The binding the shell would make with VESK_EPAPER_LIB naming the stand-in.
epaper::BindingSettings standIn()
{
    return epaper::bindingSettings(nullptr, std::getenv("VESK_EPAPER_LIB"));
}

// Gives each test a fresh log, an exposed 200x100 window and a display attached to it. The
// environment and the resolved binding belong to the whole process, so tests steer the plugin
// through VESK_EPAPER_INSTANCE rather than by loading it again.
class EinkDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VESK_EPAPER_LOG", log_.c_str(), 1);
        unsetenv("VESK_EPAPER_INSTANCE");
        window_.resize(200, 100);
        window_.show();
        // Waiting for exposure lets the window present frames, which one of the two swap triggers
        // depends on. If this fails, setWindow is not reached and the test body is skipped.
        ASSERT_TRUE(waitFor([&] { return window_.isExposed(); }));
        display_.setWindow(&window_);
    }
    void TearDown() override
    {
        unsetenv("VESK_EPAPER_LOG");
        unsetenv("VESK_EPAPER_INSTANCE");
    }

    // A missing file counts as no calls, which is the state at the start of a test and after
    // clearCalls().
    std::vector<std::string> calls() const
    {
        return vesk::testing::fileExists(log_) ? lines(vesk::testing::readFile(log_)) : std::vector<std::string>{};
    }
    void clearCalls() { std::remove(log_.c_str()); }
    // Returns as soon as at least this many calls are logged; a surplus call could still follow,
    // so tests that need an exact count run letPendingSwapsRun() before comparing.
    bool waitForCalls(std::size_t count)
    {
        return waitFor([&] { return calls().size() >= count; });
    }
    // Long enough for both triggers of a deferred swap to have fired.
    static void letPendingSwapsRun()
    {
        // The fallback timer in refresh() fires after 120 ms, so 300 ms leaves room for it as well
        // as for a queued frameSwapped.
        QDeadlineTimer deadline(300);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    TempDir dir_;
    // Must stay declared after dir_, whose path its initialiser uses.
    std::string log_ = dir_.file("calls.log");
    QQuickWindow window_;
    EinkDisplay display_{standIn()};
};

// The names are mangled ones, a length followed by the class name: "EPFramebuffer" has 13
// characters. With "none" the class is empty yet available() stays true, because it asks for the
// functions found, not for an instance.
TEST_F(EinkDisplayTest, EngineClassIsTheInstancesTypeName)
{
    struct Case {
        const char *instance;
        const char *engineClass;
    } cases[] = {{nullptr, "13EPFramebuffer"}, {"acep2", "18EPFramebufferAcep2"}, {"none", ""}};
    for (const Case &c : cases) {
        if (c.instance)
            setenv("VESK_EPAPER_INSTANCE", c.instance, 1);
        EXPECT_TRUE(display_.available());
        EXPECT_EQ(display_.engineClass().toStdString(), c.engineClass);
    }
}

TEST_F(EinkDisplayTest, BindingOutlivesLaterEnvironmentChanges)
{
    // This first call makes sure the process-wide static in binding() is resolved before the
    // variable changes; later calls return that same binding.
    ASSERT_TRUE(display_.available());
    setenv("VESK_SCREENMODE", "off", 1);
    EXPECT_TRUE(display_.available());
    EXPECT_TRUE(display_.refreshAll(QStringLiteral("UI")));
    unsetenv("VESK_SCREENMODE");
    EXPECT_TRUE(waitForCalls(1));
}

// Edges are rounded outwards, then clamped. For x -5.5 and width 20, left is floor(-5.5) = -6, cut
// to 0, and right is ceil(14.5) = 15; for y 90.2 and height 30, bottom is 121, cut to 100, giving
// 0,90 15x10. Negative sizes are normalised first, so 50,60 -20x-10 becomes 30,50 20x10.
TEST_F(EinkDisplayTest, RefreshIsClippedToTheWindowAndSwappedLater)
{
    struct Case {
        double x, y, w, h;
        const char *mode;
        const char *swap;
    } cases[] = {
        {10, 20, 30, 40, "Clean", "swapBuffers 10,20 30x40 mode 2 flags 0"},
        {-5.5, 90.2, 20, 30, "Fast", "swapBuffers 0,90 15x10 mode 1 flags 0"},
        {10.5, 0.5, 0.2, 0.2, "UI", "swapBuffers 10,0 1x1 mode 0 flags 0"},
        {190, 95, 1e12, 1e12, "Color", "swapBuffers 190,95 10x5 mode 3 flags 0"},
        {50, 60, -20, -10, "Clean", "swapBuffers 30,50 20x10 mode 2 flags 0"},
    };
    for (const Case &c : cases) {
        clearCalls();
        EXPECT_TRUE(display_.refresh(c.x, c.y, c.w, c.h, QString::fromLatin1(c.mode)));
        // Both triggers need the event loop, which has not run since refresh() returned.
        EXPECT_TRUE(calls().empty()) << "swapped before the frame: " << c.swap;
        ASSERT_TRUE(waitForCalls(1)) << c.swap;
        EXPECT_EQ(calls(), std::vector<std::string>{c.swap});
    }
}

// Touching an edge is not enough: x 200 clamps left and right both to 200, an empty width. Values
// that are not finite are refused before any arithmetic.
TEST_F(EinkDisplayTest, RefreshOutsideTheWindowIsRefusedSilently)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, y, w, h;
    } cases[] = {
        {300, 0, 10, 10}, {0, 100, 10, 10}, {-20, -20, 20, 20}, {200, 0, 5, 5},
        {0, 0, 0, 50},    {nan, 0, 10, 10}, {0, 0, inf, 10},    {-inf, 0, inf, 10},
    };
    CapturedStderr err;
    for (const Case &c : cases)
        EXPECT_FALSE(display_.refresh(c.x, c.y, c.w, c.h, QStringLiteral("Clean"))) << c.x << "," << c.y;
    letPendingSwapsRun();
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(calls().empty());
}

// swap() prints its line before calling swapBuffers, so once the call is logged the message is
// complete.
TEST_F(EinkDisplayTest, RefreshLineNamesTheModeAndItsNumber)
{
    CapturedStderr err;
    EXPECT_TRUE(display_.refreshAll(QStringLiteral("Color")));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(calls(), std::vector<std::string>{"swapBuffers 0,0 200x100 mode 3 flags 0"});
    EXPECT_EQ(err.text(), "[vesk] refresh 0,0 200x100 mode Color(3)\n");
}

TEST_F(EinkDisplayTest, EachRefreshSwapsExactlyOnce)
{
    // Shown, the frame usually comes first; hidden, only the timer fires. In
    // both cases the other trigger must find the swap done.
    for (const bool visible : {true, false}) {
        clearCalls();
        if (!visible)
            window_.hide();
        EXPECT_TRUE(display_.refresh(0, 0, 20, 20, QStringLiteral("Fast")));
        ASSERT_TRUE(waitForCalls(1)) << visible;
        if (!visible) {
            // A frame is needed after the timer's swap to show that the frameSwapped connection no
            // longer triggers one.
            window_.show();
            ASSERT_TRUE(waitFor([&] { return window_.isExposed(); }));
        }
        int frames = 0;
        const auto counting =
            QObject::connect(&window_, &QQuickWindow::frameSwapped, &display_, [&frames] { ++frames; });
        window_.update();
        EXPECT_TRUE(waitFor([&] { return frames > 0; })) << visible;
        // The lambda refers to the local frames, so the connection must end before that variable
        // goes out of scope.
        QObject::disconnect(counting);
        letPendingSwapsRun();
        EXPECT_EQ(calls(), std::vector<std::string>{"swapBuffers 0,0 20x20 mode 1 flags 0"}) << visible;
    }
}

// Each refresh() has its own done flag, connection and copy of the rectangle and mode, so requests
// are neither merged nor overwritten.
TEST_F(EinkDisplayTest, QuickSuccessiveRefreshesKeepTheirOwnRectangleAndMode)
{
    EXPECT_TRUE(display_.refresh(1, 2, 3, 4, QStringLiteral("Fast")));
    EXPECT_TRUE(display_.refresh(5, 6, 7, 8, QStringLiteral("Clean")));
    ASSERT_TRUE(waitForCalls(2));
    letPendingSwapsRun();
    EXPECT_EQ(calls(), (std::vector<std::string>{"swapBuffers 1,2 3x4 mode 1 flags 0",
                                                 "swapBuffers 5,6 7x8 mode 2 flags 0"}));
}

// Mode names are case-sensitive and looked up in swap(), which is why refresh() still returns true
// here. The done flag is set before swap() runs, so the second trigger does not repeat the
// message.
TEST_F(EinkDisplayTest, UnknownModeIsReportedInsteadOfSwapped)
{
    for (const char *mode : {"clean", "COLOR", "Nope", ""}) {
        CapturedStderr err;
        const std::string expected = std::string("[vesk] direct refresh: unknown mode '") + mode + "'\n";
        EXPECT_TRUE(display_.refresh(0, 0, 10, 10, QString::fromLatin1(mode)));
        EXPECT_TRUE(waitFor([&] { return !err.text().empty(); })) << mode;
        letPendingSwapsRun();
        EXPECT_EQ(err.text(), expected);
        EXPECT_TRUE(calls().empty()) << mode;
    }
}

// refresh() accepts the request because the functions exist; swap() then finds no framebuffer and
// returns before printing. ghost() asks for the instance immediately and can therefore return
// false.
TEST_F(EinkDisplayTest, WithoutFramebufferInstanceNothingIsSwapped)
{
    setenv("VESK_EPAPER_INSTANCE", "none", 1);
    CapturedStderr err;
    EXPECT_TRUE(display_.refresh(0, 0, 10, 10, QStringLiteral("Clean")));
    EXPECT_FALSE(display_.ghost(1));
    letPendingSwapsRun();
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(calls().empty());
}

// The display is the context object of both the connection and the timer, so destroying it cancels
// them; otherwise the callback would use a dangling this.
TEST_F(EinkDisplayTest, PendingRefreshOfADestroyedDisplayIsDropped)
{
    auto display = std::make_unique<EinkDisplay>(standIn());
    display->setWindow(&window_);
    EXPECT_TRUE(display->refresh(0, 0, 10, 10, QStringLiteral("Clean")));
    display.reset();
    letPendingSwapsRun();
    EXPECT_TRUE(calls().empty());
}

TEST_F(EinkDisplayTest, WithoutWindowThereIsNothingToRefresh)
{
    EinkDisplay unattached(standIn());
    EXPECT_FALSE(unattached.refresh(0, 0, 10, 10, QStringLiteral("Clean")));
    EXPECT_FALSE(unattached.refreshAll(QStringLiteral("Clean")));

    // The display does not own its window. Its QPointer turns null when the window is destroyed,
    // so both methods return before touching it.
    auto window = std::make_unique<QQuickWindow>();
    EinkDisplay orphaned(standIn());
    orphaned.setWindow(window.get());
    window.reset();
    EXPECT_FALSE(orphaned.refresh(0, 0, 10, 10, QStringLiteral("Clean")));
    EXPECT_FALSE(orphaned.refreshAll(QStringLiteral("Clean")));
    letPendingSwapsRun();
    EXPECT_TRUE(calls().empty());
}

// ghost() calls the plugin directly, so the log can be compared without running the event loop.
// The instance's virtual table selects the member, and the mode is passed on unchanged, even -2.
TEST_F(EinkDisplayTest, GhostCallsTheMemberOfTheInstancesOwnClass)
{
    struct Case {
        const char *instance;
        int mode;
        const char *call;
        const char *line;
    } cases[] = {
        {"base", 3, "ghostControl base 3", "[vesk] ghostControl(3) on 13EPFramebuffer\n"},
        {"acep2", 5, "ghostControl acep2 5", "[vesk] ghostControl(5) on 18EPFramebufferAcep2\n"},
        {"acep2", -2, "ghostControl acep2 -2", "[vesk] ghostControl(-2) on 18EPFramebufferAcep2\n"},
    };
    for (const Case &c : cases) {
        clearCalls();
        setenv("VESK_EPAPER_INSTANCE", c.instance, 1);
        CapturedStderr err;
        EXPECT_TRUE(display_.ghost(c.mode));
        EXPECT_EQ(calls(), std::vector<std::string>{c.call});
        EXPECT_EQ(err.text(), c.line);
    }
}

}  // namespace
