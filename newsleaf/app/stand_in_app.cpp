// Until the news screens exist, the application shows one white screen and
// logs the gestures it is handed, so the program runs end to end.
#include <atomic>
#include <vector>

#include "newsleaf/app/app.h"
#include "newsleaf/base/log.h"

namespace newsleaf::app {
namespace {

std::atomic<int> deviceWidth{1620};
std::atomic<int> deviceHeight{2160};

class StandInApp : public App {
public:
    StandInApp(Display &display, Config config) : display_(display), config_(std::move(config)) {}

    void Start(const vesk::base::Context &) override
    {
        const int width = deviceWidth, height = deviceHeight;
        const std::vector<std::uint8_t> white(std::size_t(width) * height * 4, 0xFF);
        display_.Present({white, width, height});
    }

    void Release(const vesk::base::Context &, int x0, int y0, int x1, int y1) override
    {
        log::linef("gesture {},{} to {},{}", x0, y0, x1, y1);
    }

    void DeviceRotation(int, bool) override {}
    bool LibraryChanged() override { return false; }
    void Closing(const std::string &) override {}
    bool WaitForSaves(std::chrono::milliseconds) override { return true; }
    bool WaitForTasks(std::chrono::milliseconds) override { return true; }

private:
    Display &display_;
    Config config_;
};

}  // namespace

void SetDevice(int width, int height)
{
    deviceWidth = width;
    deviceHeight = height;
}

void SetPerPage(int) {}

std::unique_ptr<App> New(Display &display, Config config) { return std::make_unique<StandInApp>(display, std::move(config)); }

}  // namespace newsleaf::app
