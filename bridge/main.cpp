// panelrelay: owns the e-ink panel by running its full-screen scene, which
// shows the shared framebuffer that clients draw into; their refresh
// requests arrive on the socket thread.
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickView>
#include <QUrl>
#include <qqml.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bridge/fast_ink.h"
#include "bridge/framebuffer_provider.h"
#include "bridge/panel_framebuffer.h"
#include "bridge/quit_on_signal.h"
#include "bridge/relay_config.h"
#include "bridge/socket_thread.h"
#include "panel/swtfb_wire.h"
#include "bridge/update_delivery.h"
#include "panel/screen_mode.h"

namespace {

// Checked before main: without the panel size there is nothing to set up.
const swtfb::PanelSize panelSize = readPanelSizeOrExit();
// Built after panelSize because objects in one source file are initialized in the order of their
// definitions; swapping the two would read the size too early.
PanelFramebuffer panel(panelSize.width, panelSize.height);

const char defaultScene[] = "/opt/panel/relay.qml";

}  // namespace

int main(int argc, char **argv)
{
    // Writing to a client that has gone then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::string error;
    // Comes before the socket opens, so a client that can connect finds the framebuffer file in
    // place.
    panel.sharedFile = createSharedFramebuffer(swtfb::framebufferPath, panel.width, panel.height, error);
    if (!panel.sharedFile.valid()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    panel.framebufferImage.fill(Qt::white);
    std::fprintf(stderr, "[bridge] shm ready at %s (%zu bytes, %dx%d RGB565)\n", swtfb::framebufferPath,
                 swtfb::framebufferBytes(std::uint32_t(panel.width), std::uint32_t(panel.height)), panel.width,
                 panel.height);

    QGuiApplication app(argc, argv);
    // Types, screen mode binding, image provider and context property must all be in place before
    // setSource, which creates the scene that uses them.
    qmlRegisterType<FastInk>("Fernhill", 1, 0, "FastInk");
    qmlRegisterType<ScreenMode>("Fernhill", 1, 0, "ScreenMode");
    ScreenMode::useBinding(epaper::bindingSettings(std::getenv("VESK_SCREENMODE"), std::getenv("VESK_EPAPER_LIB")));
    quitOnTerminationSignals(app);

    // It refers to panel, which is global and so outlives the engine.
    auto *provider = new FramebufferProvider(panel);  // owned by the engine
    SocketThread socketThread(panel);
    QQuickView view;
    view.engine()->addImageProvider(QStringLiteral("framebuffer"), provider);
    view.rootContext()->setContextProperty(QStringLiteral("tiledUpdates"),
                                           tiledUpdatesEnabled(std::getenv("VESK_DISPLAY_TILES")));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(panel.width, panel.height);

    const QString scene = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString::fromLatin1(defaultScene);
    // A local file is loaded at once, so the status checked next already tells whether the scene
    // works.
    view.setSource(QUrl::fromLocalFile(scene));
    if (view.status() == QQuickView::Error) {
        for (const QQmlError &qmlError : view.errors())
            std::fprintf(stderr, "[bridge] QML error: %s\n", qPrintable(qmlError.toString()));
        return 2;
    }
    view.show();
    UpdateDelivery delivery(panel, displayDebugEnabled(std::getenv("VESK_DISPLAY_DEBUG")));
    delivery.setView(&view);
    delivery.setRootObject(view.rootObject());

    // Opened only once the scene stands, so no client connects to a relay that then fails on its
    // QML.
    if (!socketThread.openSocket())
        return 1;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&socketThread] { socketThread.stop(); });
    // Connected before the thread starts, so no request is missed. The queued connection moves the
    // work to the GUI thread, where the scene may be touched; updateDelivered follows only when
    // the delivery has returned.
    QObject::connect(
        &socketThread, &SocketThread::updateRequested, &delivery,
        [&delivery, &socketThread](int mode, QRect rect) {
            delivery.deliverUpdate(mode, rect);
            socketThread.updateDelivered();
        },
        Qt::QueuedConnection);
    socketThread.start();
    std::fprintf(stderr, "[bridge] running — clients connect to %s\n", swtfb::socketPath);

    const int code = app.exec();
    // The thread uses panel and emits to delivery, so it must have finished before the locals here
    // are destroyed.
    socketThread.stop();
    socketThread.wait();
    // Lets go of the root object while the view that owns it still exists.
    delivery.setRootObject(nullptr);
    return code;
}
