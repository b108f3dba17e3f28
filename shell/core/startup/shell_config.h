#pragma once
// Everything the shell takes from its environment and its command line,
// read once by main and handed to the objects that need it. No other part
// of the shell reads these variables; the only one the shell writes is
// VESK_SCREENMODE, for the programs it starts.
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include "panel/epaper_binding.h"
#include "shell/core/display/display_client_settings.h"
#include "shell/core/input/input_device_settings.h"
#include "shell/core/system/system_platform.h"

struct ShellConfig {
    QSize panel;          // SWTFB_WIDTH x SWTFB_HEIGHT, each else 954 x 1696
    bool client = false;  // VESK_CLIENT is exactly "1": panelrelay owns the panel
    QString interfaceFile;  // the first argument, else /opt/vesk/qml/Main.qml

    // The installation root, its data directory and the supervisor's folder.
    QString rootDir;
    QString dataDir;
    QString runDir;
    SystemPlatform system;

    // Companion and outside programs, each overridable by its own variable.
    struct Programs {
        QString mail, ai, share, print, calendar, audio;
    } programs;

    InputDeviceSettings pen;
    InputDeviceSettings touch;  // used in client mode only
    DisplayClientSettings display;
    int bridgeConnectTimeoutMs = 20000;  // VESK_BRIDGE_TIMEOUT_MS
    epaper::BindingSettings epaper;      // off in client mode, where the bridge owns the panel
    bool perf = false;                   // VESK_PERF
    bool blink = false;                  // VESK_BLINK: a blinking text cursor

    // Plain values for the interface.
    QString tablet;
    QString startPage;
    QString onlyApp;
    QString package;
    QVariantMap startArgs;

    std::optional<QString> snapshot;  // VESK_SNAPSHOT, also when empty
    int snapshotDelayMs = 1500;
    QString warmPages;  // VESK_WARM_PAGES without surrounding white space
};

// arguments: the application's arguments, program name first.
ShellConfig shellConfigFrom(const QProcessEnvironment &environment, const QStringList &arguments);
