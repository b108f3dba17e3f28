// vesk-shell: the composition root. It builds every backend object in a fixed
// order, publishes each to the interface, loads the interface file, brings the
// first frame to the panel and runs the event loop. All objects live in this
// scope and are destroyed in reverse order when the loop returns.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QStyleHints>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

#include "shell/core/startup/activity_filter.h"
#include "shell/core/display/client_bridge.h"
#include "shell/core/display/eink_display.h"
#include "shell/core/startup/heartbeat.h"
#include "shell/core/ink/ink_canvas.h"
#include "shell/core/ink/pen_gestures.h"
#include "shell/core/input/pen_input.h"
#include "panel/screen_mode.h"
#include "panel/swtfb_wire.h"
#include "shell/core/startup/shell_config.h"
#include "shell/core/startup/shell_fonts.h"
#include "shell/core/startup/startup_config.h"
#include "shell/core/system/system.h"
#include "shell/core/startup/warm_pages.h"
#include "shell/documents/book_view.h"
#include "shell/documents/icon_provider.h"
#include "shell/documents/pdf_document.h"
#include "shell/documents/photo_enhancer.h"
#include "shell/documents/rm_library.h"
#include "shell/notebooks/drawing_canvas.h"
#include "shell/notebooks/notebook_store.h"
#include "shell/services/music_engine.h"
#include "shell/services/power.h"
#include "shell/services/qtfb_host.h"
#include "shell/services/qtfb_view.h"
#include "shell/services/region.h"
#include "shell/services/terminal.h"
#include "shell/services/wifi.h"
#include "shell/tools/ai_helper.h"
#include "shell/tools/ink_reader.h"
#include "shell/tools/mail_engine.h"
#include "shell/tools/printer.h"
#include "shell/tools/qr_provider.h"
#include "shell/tools/screen_share.h"

namespace {

// The interface file can use these types only after importing this module at version 1.0, so this
// has to run before the file is loaded. The quoted names are the ones the interface writes.
void registerTypes()
{
    const char *module = "Fernhill";
    qmlRegisterType<InkCanvas>(module, 1, 0, "InkCanvas");
    qmlRegisterType<ScreenMode>(module, 1, 0, "ScreenMode");
    qmlRegisterType<QtfbView>(module, 1, 0, "QtfbView");
    qmlRegisterType<PdfDocument>(module, 1, 0, "PdfDocument");
    qmlRegisterType<DrawingCanvas>(module, 1, 0, "DrawingCanvas");
    qmlRegisterType<BookView>(module, 1, 0, "BookView");
    qmlRegisterType<PenGestures>(module, 1, 0, "PenGestures");
}

}  // namespace

int main(int argc, char **argv)
{
    // Writing to a pipe or socket whose other end has closed now returns an error instead of
    // ending the shell.
    std::signal(SIGPIPE, SIG_IGN);

    QGuiApplication app(argc, argv);
    // The arguments come from the application object, so it must exist first.
    const ShellConfig config = shellConfigFrom(QProcessEnvironment::systemEnvironment(), QGuiApplication::arguments());
    // Every frame, snapshot and window is panel-sized; a panel too large
    // for that would run without ever showing anything.
    if (!swtfb::panelSizeUsable({config.panel.width(), config.panel.height()})) {
        std::fprintf(stderr,
                     "[vesk] a panel of %dx%d pixels is too large to show — set SWTFB_WIDTH and SWTFB_HEIGHT to "
                     "the panel size in pixels\n",
                     config.panel.width(), config.panel.height());
        return 1;
    }
    // A flash time of 0 keeps text cursors steady.
    if (!config.blink)
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    QGuiApplication::setApplicationName(QStringLiteral("vesk-shell"));

    registerTypes();
    // This and the next call set values for the whole class, so they come before the interface
    // creates any object of these types.
    ScreenMode::useBinding(config.epaper);
    InkCanvas::setPerfTiming(config.perf);
    QElapsedTimer clock;
    // Started after the application object is built, so the times printed below leave that part
    // out.
    clock.start();

    const QSize panel = config.panel;
    const bool client = config.client;
    const QString &root = config.rootDir;
    const QString &dataDir = config.dataDir;

    // The objects from here to the view are declared before it and so outlive it on the way out.
    // Those declared after the view are destroyed before it.
    System system(config.system);
    PenInput pen(PenInput::Kind::Pen, config.pen);
    EinkDisplay eink(config.epaper);

    // The screen-mode items stay off while the bridge owns the panel; the
    // programs the shell starts are told so too.
    if (client)
        qputenv("VESK_SCREENMODE", "off");
    // Built in both modes, but only client mode gives it the window and connects it.
    ClientBridge bridge(config.display);
    std::unique_ptr<PenInput> touch;
    if (client)
        touch = std::make_unique<PenInput>(PenInput::Kind::Touch, config.touch);

    Power power;
    Wifi wifi;
    Region region(dataDir + QStringLiteral("/settings.ini"));
    MailEngine mail(config.programs.mail, dataDir + QStringLiteral("/mail"));

    // Context properties are set on this view's root context before the interface is loaded, so
    // its bindings find them when they are first worked out. A new backend object needs its
    // property set before setSource().
    QQuickView view;
    QQmlContext *context = view.rootContext();
    context->setContextProperty(QStringLiteral("sys"), &system);
    // Queued, because quitting has no effect before the event loop runs: a quit asked for while
    // the interface loads is carried out once exec() starts.
    QObject::connect(view.engine(), &QQmlEngine::quit, &app, &QGuiApplication::quit, Qt::QueuedConnection);
    pen.setWindow(&view);
    eink.setWindow(&view);
    if (client) {
        bridge.attachWindow(&view);
        touch->setWindow(&view);
        // The interface sees one name, "display", whichever of the two objects drives the panel.
        context->setContextProperty(QStringLiteral("display"), &bridge);
    } else {
        context->setContextProperty(QStringLiteral("display"), &eink);
    }

    context->setContextProperty(QStringLiteral("power"), &power);
    context->setContextProperty(QStringLiteral("wifi"), &wifi);
    context->setContextProperty(QStringLiteral("region"), &region);
    context->setContextProperty(QStringLiteral("mail"), &mail);
    AiHelper ai(config.programs.ai, dataDir + QStringLiteral("/ai"));
    context->setContextProperty(QStringLiteral("ai"), &ai);
    ScreenShare share(config.programs.share);
    context->setContextProperty(QStringLiteral("share"), &share);
    Printer printer(config.programs.print, dataDir + QStringLiteral("/print"));
    context->setContextProperty(QStringLiteral("printer"), &printer);
    // The calendar is a second MailEngine with its own program and data folder, so the two share
    // no files there.
    MailEngine calendar(config.programs.calendar, dataDir + QStringLiteral("/calendar"));
    context->setContextProperty(QStringLiteral("calendar"), &calendar);
    QtfbHost appHost;

    shellfonts::installApplicationFonts(root + QStringLiteral("/fonts"));

    MusicEngine music(config.programs.audio, root);
    context->setContextProperty(QStringLiteral("music"), &music);
    PhotoEnhancer photos(dataDir + QStringLiteral("/.photos"));
    context->setContextProperty(QStringLiteral("photos"), &photos);
    RmLibrary rmlib;
    context->setContextProperty(QStringLiteral("rmlib"), &rmlib);
    // The folder is made first, so it's there when the store is given its path.
    QDir().mkpath(dataDir + QStringLiteral("/notebooks"));
    NotebookStore notebooks(dataDir + QStringLiteral("/notebooks"));
    context->setContextProperty(QStringLiteral("notebooks"), &notebooks);
    context->setContextProperty(QStringLiteral("appHost"), &appHost);

    if (client) {
        // Passes each changed area of a hosted program's picture to the bridge. An update that
        // arrives when there is no program is dropped. The bridge is the connection's context, so
        // the function isn't called once the bridge is gone.
        QObject::connect(&appHost, &QtfbHost::updated, &bridge, [&appHost, &bridge](QRect rect) {
            if (appHost.hasApp())
                bridge.pushAppFrame(appHost.image(), rect);
        });
    }

    // The engine takes ownership of image providers, so these are created with new and never
    // deleted here.
    view.engine()->addImageProvider(QStringLiteral("icons"), new IconProvider);
    view.engine()->addImageProvider(QStringLiteral("qr"), new QrProvider);
    static ActivityFilter activityFilter(&power);
    // The filter sees the window's events before the window itself does.
    view.installEventFilter(&activityFilter);

    context->setContextProperty(QStringLiteral("pen"), &pen);
    // Null unless in client mode, so the interface must test it before use.
    context->setContextProperty(QStringLiteral("touch"), touch.get());
    context->setContextProperty(QStringLiteral("tablet"), config.tablet);
    context->setContextProperty(QStringLiteral("startPage"), config.startPage);
    context->setContextProperty(QStringLiteral("onlyApp"), config.onlyApp);
    const startup::PackageProfile profile = startup::packageProfile(root, config.package);
    context->setContextProperty(QStringLiteral("fullPackage"), profile.fullPackage);
    context->setContextProperty(QStringLiteral("appPackage"), config.package);
    // Looked up once at the start; an updater added later is seen only after a restart.
    context->setContextProperty(QStringLiteral("hasUpdater"), QFileInfo::exists(root + QStringLiteral("/bin/vesk-update")));
    context->setContextProperty(QStringLiteral("packageName"), profile.packageName);
    context->setContextProperty(QStringLiteral("startArgs"), config.startArgs);

    // The root item follows the window's size, so resizing the view to the panel below also lays
    // out the interface.
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setColor(Qt::white);

    const QString &interfaceFile = config.interfaceFile;
    const QString qmlDir = QFileInfo(interfaceFile).absolutePath();
    // These fonts are looked for beside the interface file, while the application fonts above come
    // from the root folder.
    shellfonts::installSymbolFonts(qmlDir + QStringLiteral("/fonts/"));

    InkReader inkReader(qmlDir + QStringLiteral("/models/chars.bin"));
    context->setContextProperty(QStringLiteral("inkReader"), &inkReader);
    Terminal terminal;
    context->setContextProperty(QStringLiteral("terminal"), &terminal);
    // A missing model is only reported; the shell starts without it.
    std::fprintf(stderr, "[vesk] handwriting model %s\n", inkReader.ready() ? "loaded" : "missing");

    // A local file is loaded before this returns, so the status can be checked at once. An error
    // ends the program with 2 before any window is shown.
    view.setSource(QUrl::fromLocalFile(interfaceFile));
    if (view.status() == QQuickView::Error) {
        for (const QQmlError &error : view.errors())
            std::fprintf(stderr, "[vesk] QML error: %s\n", error.toString().toLocal8Bit().constData());
        return 2;
    }
    std::fprintf(stderr, "[perf] interface loaded at %lld ms\n", static_cast<long long>(clock.elapsed()));

    if (!client) {
        // Any snapshot setting, even an empty path, gives a panel-sized window instead of a full
        // screen one.
        if (config.snapshot) {
            view.resize(panel);
            view.show();
        } else {
            view.showFullScreen();
        }
    } else {
        // The server is connected before the window is shown, so frames have somewhere to go. A
        // failure ends the program with 3, apart from 1 for the panel size and 2 for the
        // interface.
        if (!bridge.connectToServer(config.bridgeConnectTimeoutMs))
            return 3;
        std::fprintf(stderr, "[perf] display server connected at %lld ms\n", static_cast<long long>(clock.elapsed()));
        // The clock is held by reference, which holds because it lives until main returns.
        QObject::connect(&bridge, &ClientBridge::firstFrameShown, &bridge, [&clock] {
            std::fprintf(stderr, "[perf] first screen sent at %lld ms\n", static_cast<long long>(clock.elapsed()));
        });
        view.resize(panel);
        view.show();
        // In client mode markUiUp can be reached from here and from the first frame swap below.
        QObject::connect(&bridge, &ClientBridge::firstFrameShown, &system, &System::markUiUp);
    }

    // The function needs its own connection to disconnect it, but connect() returns that only
    // after the function is made. The shared pointer is filled in afterwards and seen by both, so
    // the first frame swap marks the interface as up and later ones do nothing.
    auto firstFrame = std::make_shared<QMetaObject::Connection>();
    *firstFrame = QObject::connect(&view, &QQuickWindow::frameSwapped, &system, [firstFrame, &system] {
        QObject::disconnect(*firstFrame);
        system.markUiUp();
    });

    // Comes after the window is shown, so the request to show it doesn't wait for this.
    if (!config.warmPages.isEmpty())
        warmpages::warm(*view.engine(), startup::warmPageNames(config.warmPages, qmlDir), qmlDir);

    // With an empty path there is no picture to save and the shell keeps running.
    if (config.snapshot && !config.snapshot->isEmpty()) {
        // The delay can only end once the event loop runs. The path is copied into the function,
        // and the quit makes exec() return, so a snapshot run ends by itself.
        QTimer::singleShot(config.snapshotDelayMs, &view, [&view, snapshotPath = *config.snapshot] {
            view.grabWindow().save(snapshotPath);
            QGuiApplication::quit();
        });
    }

    // Created only once the interface has loaded and, in client mode, the server is connected; a
    // start that fails returns before this line.
    Heartbeat heartbeat(config.runDir + QStringLiteral("/alive"));

    std::fprintf(stderr, "[vesk] shell running (%s)\n", interfaceFile.toLocal8Bit().constData());
    // Objects above stay alive while this runs, and its result becomes the exit code.
    return app.exec();
}
