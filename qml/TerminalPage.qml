// The terminal page of our interface (action "terminal"): the shell's lines,
// an input line sent with Enter, and Ctrl-C, Ctrl-D, Clear and Stop. The
// shell starts with a window that fits the page. startArgs.send is typed
// once the shell runs, for the end-to-end tests; the lines are logged when
// they change, and quit: true ends the shell program when the shell ends.
import QtQuick

Rectangle {
    id: page
    anchors.fill: parent
    color: "white"
    z: 2

    property var args: ({})
    readonly property int fontSize: 24

    FontMetrics {
        id: metrics
        font.family: "DejaVu Sans Mono"
        font.pixelSize: page.fontSize
    }

    function startShell() {
        terminal.start(Math.floor(lines.width / metrics.averageCharacterWidth),
                       Math.floor(lines.height / metrics.height))
        if (args.send)
            terminal.send(args.send)
    }

    Row {
        id: bar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: 16
        spacing: 16
        Repeater {
            model: [{"label": "Start", "run": page.startShell},
                    {"label": "Ctrl-C", "run": function() { terminal.interrupt() }},
                    {"label": "Ctrl-D", "run": function() { terminal.endOfInput() }},
                    {"label": "Clear", "run": function() { terminal.clear() }},
                    {"label": "Stop", "run": function() { terminal.stop() }}]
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
    }

    ListView {
        id: lines
        anchors.top: bar.bottom
        anchors.bottom: input.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        clip: true
        model: terminal.lines
        onCountChanged: positionViewAtEnd()
        delegate: Text {
            text: modelData
            font: metrics.font
        }
    }

    Rectangle {
        id: input
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        height: 72
        border.width: 3
        TextInput {
            id: field
            anchors.fill: parent
            anchors.margins: 12
            font: metrics.font
            focus: true
            onAccepted: {
                terminal.send(text + "\n")
                text = ""
            }
        }
    }

    Connections {
        target: terminal
        function onLinesChanged() { console.log("terminal lines " + JSON.stringify(terminal.lines)) }
        function onExited(code) {
            console.log("terminal exited " + code)
            if (page.args.quit)
                Qt.quit()
        }
    }

    Component.onCompleted: Qt.callLater(startShell)
    Component.onDestruction: terminal.stop()
}
