// The app page of our interface (action "app"): a hosted app's screen
// across the page, pen and touch on it forwarded to the app in panel
// pixels, a bar to start and stop it, and, while the display bridge owns the
// panel, the app's frames sent straight to it (app-direct output).
// startArgs: exec, dir, name, args (a list); quit: true ends the shell once
// the app's run is over.
import QtQuick
import Fernhill 1.0

Item {
    id: page
    anchors.fill: parent
    z: 2

    property var args: ({})
    readonly property bool canGoDirect: typeof display.setAppDirect === "function"

    // Input numbers of the app-screen protocol; appHost is a context
    // property, so its enum cannot be named here.
    readonly property int touchPress: 16
    readonly property int touchRelease: 17
    readonly property int touchUpdate: 18
    readonly property int penPress: 32
    readonly property int penRelease: 33
    readonly property int penUpdate: 34

    function startApp() {
        var started = appHost.start(args.exec, args.dir || "/tmp", args.name || "App", args.args || [])
        console.log("app start " + started)
        if (started && canGoDirect)
            display.setAppDirect(true)
    }

    function forward(type, x, y, pressure) {
        var p = screen.mapToItem(null, x, y)
        appHost.sendInput(type, Math.round(p.x), Math.round(p.y), Math.round(pressure))
    }

    Rectangle {
        anchors.fill: parent
        color: "white"
    }

    QtfbView {
        id: screen
        anchors.fill: parent

        MouseArea {
            anchors.fill: parent
            onPressed: (mouse) => page.forward(page.touchPress, mouse.x, mouse.y, 0)
            onPositionChanged: (mouse) => page.forward(page.touchUpdate, mouse.x, mouse.y, 0)
            onReleased: (mouse) => page.forward(page.touchRelease, mouse.x, mouse.y, 0)
        }

        PointHandler {
            acceptedDevices: PointerDevice.Stylus
            onActiveChanged: page.forward(active ? page.penPress : page.penRelease, point.position.x,
                                          point.position.y, point.pressure * 4095)
            onPointChanged: if (active) page.forward(page.penUpdate, point.position.x, point.position.y,
                                                     point.pressure * 4095)
        }
    }

    Row {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        spacing: 16
        Repeater {
            model: [{"label": "Start", "run": page.startApp}, {"label": "Stop", "run": function() { appHost.stop() }}]
            Rectangle {
                width: 140
                height: 64
                border.width: 3
                Text {
                    anchors.centerIn: parent
                    text: modelData.label
                    font.pixelSize: 28
                }
                TapHandler { onTapped: modelData.run() }
            }
        }
        Text {
            id: status
            anchors.verticalCenter: parent.verticalCenter
            text: appHost.running ? appHost.appName : ""
            font.pixelSize: 28
        }
    }

    Connections {
        target: appHost
        function onFailed(message) {
            status.text = message
            console.log("app failed: " + message)
        }
        function onFinished() {
            console.log("app finished")
            if (page.canGoDirect)
                display.setAppDirect(false)
            if (page.args.quit)
                Qt.quit()
        }
        function onFullRefreshRequested() { display.refreshAll("Force") }
        function onRefreshModeRequested(mode) { console.log("app refresh mode " + mode) }
    }

    Component.onCompleted: if (args.exec) startApp()
    Component.onDestruction: if (canGoDirect) display.setAppDirect(false)
}
