#pragma once
// One application under test on the small panel, against the loopback news
// site, with a clock the test sets and a display that records.
#include <gtest/gtest.h>

#include <date/tz.h>

#include "newsleaf/app/app_test_support.h"

namespace newsleaf::app::testing {

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDevice(954, 1696);
        ui::SetOrientation(false);
    }
    void TearDown() override { stop(); }

    Config config(std::vector<std::string> sources = {"A", "B", "C"})
    {
        Config c;
        c.DataDir = dir.file("data");
        for (const auto &name : sources)
            c.Sources.push_back(site.source(name));
        c.Loc = date::locate_zone("Europe/Berlin");
        c.Now = clock.function();
        c.OnExit = [this] { exits += 1; };
        return c;
    }

    NewsApp &start(Config c)
    {
        app = std::make_unique<NewsApp>(display, std::move(c));
        app->Start(context);
        return *app;
    }

    // Until no task runs: the refresh and every fetch and save it started.
    void settle() { ASSERT_TRUE(app->WaitForTasks(60s)); }

    void stop()
    {
        context.cancel();
        app.reset();
    }

    void tap(const ui::Rect &rect)
    {
        const auto [x, y] = centre(rect);
        ASSERT_LT(rect.X0, rect.X1) << "a button that is not shown";
        app->Tap(context, x, y);
    }

    std::string briefText() { return vesk::testing::readFile(dir.file("data/brief.json")); }

    vesk::testing::TempDir dir;
    NewsSite site;
    RecordingDisplay display;
    FakeClock clock;
    vesk::base::Context context = vesk::base::Context().withCancel();
    std::atomic<int> exits{0};
    std::unique_ptr<NewsApp> app;
};

// The open article's lines as one text, for looking for words across line breaks.
inline std::string flat(std::string text)
{
    for (char &c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

}  // namespace newsleaf::app::testing
