/*
 * Builds the complete ShellConfig from one environment and argument list. The panel size and the
 * system platform are settled first, because the data folder, program paths, mapping files and
 * tablet name derive from them. Most settings fall back on their own when a variable is unset, but
 * whether a set, empty variable also falls back differs from one to the next.
 */
#include "shell/core/startup/shell_config.h"

#include <QByteArray>

#include <deque>

#include "common/decimal.h"
#include "panel/swtfb_wire.h"
#include "shell/core/startup/startup_config.h"

namespace {

// The raw values of the variables, as the rules of the wire header and the
// e-paper binding take them: null when unset.
class RawVariables {
public:
    // Keeps only a reference, so the environment must outlive this object.
    explicit RawVariables(const QProcessEnvironment &environment) : environment_(environment) {}

    const char *operator()(const char *name)
    {
        const QString key = QString::fromLatin1(name);
        if (!environment_.contains(key))
            return nullptr;
        // A deque does not move its elements when it grows, so pointers handed out earlier stay
        // valid for as long as this object lives. The width and height pointers rely on that,
        // being used again after later calls.
        kept_.push_back(environment_.value(key).toLocal8Bit());
        return kept_.back().constData();
    }

private:
    const QProcessEnvironment &environment_;
    std::deque<QByteArray> kept_;
};

// A decimal number of milliseconds, used only when greater than 0.
int positiveMs(const QString &value, int fallback)
{
    // The Latin-1 temporary lives to the end of this statement, long enough for the view into it.
    const std::optional<int> ms = decimal::parse<int>(QByteArrayView(value.toLatin1()));
    return ms && *ms > 0 ? *ms : fallback;
}

InputDeviceSettings inputDevice(const QProcessEnvironment &environment, const QString &mappingFile,
                                const char *deviceName, const char *nodeVariable, QSize windowlessArea)
{
    InputDeviceSettings device;
    device.mappingFile = mappingFile;
    device.deviceName = QString::fromLatin1(deviceName);
    device.chosenNode = environment.value(QString::fromLatin1(nodeVariable));
    // Read from the same variable for pen and touch.
    device.rangeFallback = penRangeFrom(QByteArrayView(environment.value(QStringLiteral("VESK_PEN_RANGE")).toLatin1()));
    device.windowlessArea = windowlessArea;
    return device;
}

}  // namespace

ShellConfig shellConfigFrom(const QProcessEnvironment &environment, const QStringList &arguments)
{
    // An unset variable and an empty one both come back empty here; where the difference matters,
    // isSet or a default passed to environment.value tells them apart.
    const auto value = [&environment](const char *name) { return environment.value(QString::fromLatin1(name)); };
    const auto isSet = [&environment](const char *name) { return environment.contains(QString::fromLatin1(name)); };
    RawVariables raw(environment);
    ShellConfig config;

    const char *width = raw(swtfb::widthVariable);
    const char *height = raw(swtfb::heightVariable);
    const swtfb::PanelSize panel = swtfb::panelSizeOr(width, height, swtfb::paperProMove);
    config.panel = QSize(panel.width, panel.height);
    config.client = value("VESK_CLIENT") == QStringLiteral("1");
    config.interfaceFile = arguments.size() >= 2 ? arguments.at(1) : QStringLiteral("/opt/vesk/qml/Main.qml");

    config.system = SystemPlatform::live(environment);
    config.rootDir = config.system.rootDir;
    config.dataDir = dataDirOf(config.rootDir);
    config.runDir = config.system.runDir;

    const auto program = [&](const char *variable, const char *name) {
        // The default applies only when the variable is unset; set but empty, it gives an empty
        // path.
        return environment.value(QString::fromLatin1(variable), config.rootDir + QStringLiteral("/bin/") + QLatin1String(name));
    };
    config.programs = {program("VESK_MAIL_BIN", "vesk-mail"),  program("VESK_AI_BIN", "vesk-ai"),
                       program("VESK_SHARE_BIN", "vesk-share"), program("VESK_PRINT_BIN", "vesk-print"),
                       program("VESK_CAL_BIN", "vesk-cal"),     program("VESK_AUDIO_BIN", "vesk-audio")};

    // Without a window the input maps onto the panel size as given, a
    // dimension that does not count being 1.
    const swtfb::PanelSize area = swtfb::panelSizeOr(width, height, {1, 1});
    // With only SWTFB_WIDTH=1200 the panel is 1200 x 1696 but this area is 1200 x 1.
    const QSize windowless(area.width, area.height);
    config.pen = inputDevice(environment, config.dataDir + QStringLiteral("/pen.conf"), "Elan marker input",
                             "VESK_PEN_DEVICE", windowless);
    config.touch = inputDevice(environment, config.dataDir + QStringLiteral("/touch.conf"), "Elan touch input",
                               "VESK_TOUCH_DEVICE", windowless);

    config.perf = isSet("VESK_PERF");
    config.display.panel = config.panel;
    const QString boost = value("VESK_COLOUR_BOOST");
    // An empty value keeps the display's default. Text that is no number counts as 0, so "none"
    // turns the boost off and "2" gives 1.
    if (!boost.isEmpty())
        config.display.colourBoost = decimal::parse<int>(QByteArrayView(boost.toLatin1())).value_or(0) > 0 ? 1 : 0;
    config.display.traceRequests = isSet("VESK_BRIDGE_DEBUG");
    config.display.perf = config.perf;
    config.bridgeConnectTimeoutMs = positiveMs(value("VESK_BRIDGE_TIMEOUT_MS"), 20000);

    config.epaper = epaper::bindingSettings(raw("VESK_SCREENMODE"), raw("VESK_EPAPER_LIB"));
    // Client mode forces this off whatever VESK_SCREENMODE says, and an explicit off stays off
    // outside client mode.
    config.epaper.off = config.epaper.off || config.client;
    config.blink = isSet("VESK_BLINK");

    // The optional lets a set but empty VESK_TABLET override the name derived from the width.
    config.tablet = startup::tabletName(config.panel.width(),
                                        isSet("VESK_TABLET") ? std::optional<QString>(value("VESK_TABLET")) : std::nullopt);
    config.startPage = environment.value(QStringLiteral("VESK_PAGE"), QStringLiteral("Home"));
    config.onlyApp = value("VESK_ONLY");
    config.package = value("VESK_PACKAGE");
    config.startArgs = startup::startArgs(value("VESK_PAGE_ARGS").toUtf8());

    // Left without a value when unset, so an empty VESK_SNAPSHOT still counts as a request.
    if (isSet("VESK_SNAPSHOT"))
        config.snapshot = value("VESK_SNAPSHOT");
    config.snapshotDelayMs = positiveMs(value("VESK_SNAPSHOT_MS"), 1500);
    config.warmPages = value("VESK_WARM_PAGES").trimmed();
    return config;
}
