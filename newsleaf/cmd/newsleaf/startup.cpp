/*
 * Carries the program from its command line to its exit status: settle the panel and the data
 * folder, open the log, connect to the display host, build the application, run the event loop and
 * wind down. The application ends the loop by closing the client's event queue through the
 * callbacks in its configuration. The way out depends on its order: saves are awaited before the
 * library is reloaded, work is cancelled before tasks are awaited, and the application goes before
 * the client it draws through.
 */
#include "newsleaf/cmd/newsleaf/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <date/tz.h>

#include "newsleaf/base/log.h"
#include "newsleaf/cmd/newsleaf/detect_screen.h"
#include "newsleaf/cmd/newsleaf/event_loop.h"
#include "newsleaf/cmd/newsleaf/fb_display.h"
#include "newsleaf/cmd/newsleaf/flags.h"
#include "newsleaf/cmd/newsleaf/icon.h"
#include "newsleaf/dnsfix/dnsfix.h"
#include "newsleaf/feeds/feeds.h"
#include "veskmail/base/context.h"
#include "veskmail/base/quote.h"
#include "veskmail/certs/certs.h"
#include "veskmail/http/http.h"

namespace newsleaf {
namespace {

using std::chrono::milliseconds;
using vesk::base::quote;

// A fatal line goes where the log goes by now, and the program ends with 1.
int fatal(const std::string &line)
{
    log::line(line);
    log::closeFile();
    return 1;
}

// The first usable answer wins: the flag, the program's own folder, a non-empty TMPDIR, then /tmp.
std::string dataFolder(const Flags &flags, const Seams &seams)
{
    if (!flags.data.empty())
        return flags.data;
    const std::string folder = seams.programFolder ? seams.programFolder() : runningProgramFolder();
    if (!folder.empty())
        return folder;
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Null stands both for no name and for a name the zone database does not know; locate_zone throws
// for the latter, which is logged and does not stop the start.
const date::time_zone *loadZone(const std::string &name)
{
    if (name.empty())
        return nullptr;
    try {
        return date::locate_zone(name);
    } catch (const std::exception &error) {
        log::linef("bad -tz {}: {}", quote(name), error.what());
        return nullptr;
    }
}

bool exists(const std::string &path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

void writeOpenUpdates(const std::string &folder)
{
    if (FILE *file = std::fopen((folder + "/open-updates").c_str(), "we")) {
        std::fputs("newsleaf\n", file);
        std::fclose(file);
    }
}

}  // namespace

std::string runningProgramFolder()
{
    std::error_code error;
    // The error_code overload reports a failure without throwing, and the caller then sees an
    // empty folder.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

int run(const std::vector<std::string> &args, const Seams &seams)
{
    const auto parsed = parseFlags(args);
    if (const auto *exit = std::get_if<FlagsExit>(&parsed)) {
        // The log file is not open yet, so the parser's text goes to stderr.
        std::fputs(exit->text.c_str(), stderr);
        return exit->status;
    }
    const Flags &flags = std::get<Flags>(parsed);

    PanelSize panel;
    if (flags.screen.empty()) {
        panel = detectScreen(seams.deviceRoot);
    } else if (const auto size = parseSize(flags.screen)) {
        panel = {size->width, size->height, "-screen flag"};
    } else {
        return fatal(fmt::format("bad -screen {}: want WxH, e.g. 954x1696", quote(flags.screen)));
    }
    const std::string panelLine = fmt::format("panel {}x{} ({})", panel.width, panel.height, panel.description);
    // Logged again below, since the log file opens only after this point.
    log::line(panelLine);

    app::SetDevice(panel.width, panel.height);
    if (flags.perpage > 0)
        app::SetPerPage(flags.perpage);

    const std::string data = dataFolder(flags, seams);
    const bool logFileOpen = log::openFile(data + "/newsleaf.log");
    const char *key = std::getenv("QTFB_KEY");
    log::linef("News Leaf starting, QTFB_KEY={}", quote(key ? key : ""));
    log::line(panelLine);

    const date::time_zone *zone = loadZone(flags.tz);
    ensureIcon(data);

    // Look-ups and certificate roots are set up before the application exists, so nothing it
    // starts can run ahead of them.
    dnsfix::Install(seams.resolvConf);
    vesk::http::setDefaultRoots(vesk::certs::Pool());

    auto connected = qtfb::Client::Connect(qtfb::KeyFromEnv(), screenFormatFor(panel.width, panel.height), seams.paths);
    if (!connected)
        return fatal("qtfb: " + connected.error().message());
    std::unique_ptr<qtfb::Client> client = std::move(*connected);
    // Two bytes a pixel: 954x1696 needs 3235968 bytes, and 2000x2000 needs 8000000, more than the
    // 6998400 of a 1620x2160 screen.
    const std::size_t needed = std::size_t(panel.width) * std::size_t(panel.height) * 2;
    if (client->Shm().size() < needed)
        return fatal(fmt::format("qtfb: shm is {} bytes, need {} — this build targets the Paper Pro panel",
                                 client->Shm().size(), needed));
    (void)client->SetRefreshMode(3);

    const vesk::base::Context context = vesk::base::Context().withCancel();
    qtfb::EventQueue &events = client->events();
    FbDisplay display(*client, panel.width, panel.height);

    std::string library = flags.library;
    if (!exists(library)) {
        log::linef("library {} not found; PDFs stay in the app folder", library);
        library.clear();
    }

    app::Config config;
    config.DataDir = data;
    config.Sources = feeds::LoadSources(data + "/feeds.txt");
    config.Loc = zone;
    config.Stories = flags.stories;
    config.FlipRotation = flags.flipRotation;
    config.LibraryDir = library;
    // The queue is captured by reference and belongs to the client, so these callbacks must not be
    // called once the client is gone.
    config.OnExit = [&events] { events.closeExit(); };
    // Without a folder Updates stays empty, which lets the application tell that there is no
    // updates page to open.
    if (!flags.vellora.empty()) {
        config.Updates = [&events, folder = flags.vellora] {
            // Written before the queue closes, so the request is on disk by the time the program
            // ends.
            writeOpenUpdates(folder);
            events.closeExit();
        };
    }
    // Looks at the disk on each call, so a file that appears during the run is noticed.
    config.UpdateReady = [folder = flags.vellora] { return !folder.empty() && exists(folder + "/update-ready"); };
    std::unique_ptr<app::App> application = seams.newApp(display, std::move(config));

    // Taken before Start, so the first screen can already follow the reported rotation. The wait
    // is bounded because a host may send no report.
    if (const auto rotation = events.nextRotation(seams.orientationWait)) {
        log::linef("orientation report at start: {}", *rotation);
        application->DeviceRotation(*rotation, true);
    } else {
        log::line("no orientation report from the host; ROTATE button stays");
    }

    application->Start(context);
    runLoop(events, *application, context);

    // Saves still writing into the document store finish first, so that
    // none is cut off and the reload below counts them.
    if (!application->WaitForSaves(seams.saveWait))
        log::line("PDF saves still running at exit; not waiting longer");
    reloadLibrary(*application, flags.xovi, seams.reload);
    // Cancelled only after the saves have had their time, and before the wait below, which relies
    // on tasks noticing it.
    context.cancel();
    if (!application->WaitForTasks(seams.taskWait)) {
        // A task still running may yet draw: the process ends with the
        // screen still mapped, and the kernel lets go of everything at once.
        log::line("background tasks still running at exit; ending now");
        // _exit runs no destructors and flushes no stdio buffers, so the log is closed by hand
        // first.
        log::closeFile();
        (seams.endNow ? seams.endNow : [](int status) { ::_exit(status); })(0);
    }
    // The application holds the display, which draws through the client, so it is destroyed while
    // the client is still open.
    application.reset();
    client->Close();
    if (logFileOpen)
        log::closeFile();
    return 0;
}

}  // namespace newsleaf
