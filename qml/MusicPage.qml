// The music page of our interface (action "music"): buttons for a few
// commands of the audio program, a line for any command as JSON, and the log
// of its events. startArgs.command is sent at once, for the end-to-end
// tests; every event is logged, and quit: true ends the shell program after
// the first event.
import QtQuick

Rectangle {
    id: page
    anchors.fill: parent
    color: "white"
    z: 2

    property var args: ({})
    property var events: []

    function sendText(text) {
        var command
        try {
            command = JSON.parse(text)
        } catch (e) {
            events = events.concat(["not JSON: " + text])
            return
        }
        music.send(command)
    }

    Column {
        id: controls
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        spacing: 16

        Text {
            text: music.available ? (music.running ? "The audio program runs" : "The audio program is stopped")
                                  : "No audio program in this package"
            font.pixelSize: 28
        }
        Row {
            spacing: 16
            Repeater {
                model: [{"label": "Status", "command": {"cmd": "status"}},
                        {"label": "Play", "command": {"cmd": "play"}},
                        {"label": "Pause", "command": {"cmd": "pause"}},
                        {"label": "Scan", "command": {"cmd": "bt-scan"}}]
                Rectangle {
                    width: 140
                    height: 64
                    border.width: 3
                    Text {
                        anchors.centerIn: parent
                        text: modelData.label
                        font.pixelSize: 28
                    }
                    TapHandler { onTapped: music.send(modelData.command) }
                }
            }
            Rectangle {
                width: 140
                height: 64
                border.width: 3
                Text {
                    anchors.centerIn: parent
                    text: "Quit"
                    font.pixelSize: 28
                }
                TapHandler { onTapped: music.quit() }
            }
        }
        Rectangle {
            width: parent.width
            height: 72
            border.width: 3
            TextInput {
                anchors.fill: parent
                anchors.margins: 12
                font.pixelSize: 26
                text: '{"cmd": "status"}'
                onAccepted: page.sendText(text)
            }
        }
    }

    ListView {
        anchors.top: controls.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        clip: true
        model: page.events
        onCountChanged: positionViewAtEnd()
        delegate: Text {
            text: modelData
            font.pixelSize: 24
            width: ListView.view.width
            wrapMode: Text.Wrap
        }
    }

    Connections {
        target: music
        function onEvent(data) {
            var line = JSON.stringify(data)
            console.log("music event " + line)
            page.events = page.events.concat([line])
            if (page.args.quit)
                Qt.quit()
        }
    }

    Component.onCompleted: if (args.command) music.send(args.command)
}
