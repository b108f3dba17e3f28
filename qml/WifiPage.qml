// The Wi-Fi page of our interface (action "wifi"): the networks in reach
// with their signal and marks, the radio switch, joining with or without a
// password, disconnecting and forgetting. Every change of the service is
// logged on standard error ("wifi ..."), so tests see what the page shows.
// startArgs: join and password join that network at once; quit: true ends
// the shell after that join's answer.
import QtQuick

Rectangle {
    id: page
    property var args: ({})
    property string chosen: ""
    property string joinResult: ""

    anchors.fill: parent
    z: 2
    color: "white"

    function chosenRecord() {
        for (var i = 0; i < wifi.networks.length; ++i) {
            if (wifi.networks[i].ssid === chosen)
                return wifi.networks[i]
        }
        return null
    }

    function logState() {
        var names = []
        for (var i = 0; i < wifi.networks.length; ++i)
            names.push(wifi.networks[i].ssid)
        console.log("wifi state available=" + wifi.available + " enabled=" + wifi.enabled + " busy=" + wifi.busy
                    + " connected=" + JSON.stringify(wifi.connected) + " networks=" + JSON.stringify(names)
                    + " message=" + JSON.stringify(wifi.message))
    }

    Connections {
        target: wifi
        function onChanged() { page.logState() }
        function onJoined(ssid, ok, error) {
            page.joinResult = ok ? "Joined " + ssid : "Could not join " + ssid + (error ? ": " + error : "")
            console.log("wifi joined " + JSON.stringify(ssid) + " " + ok + " " + JSON.stringify(error))
            if (page.args.quit)
                Qt.quit()
        }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 20

        Text {
            text: "Wi-Fi"
            font.pixelSize: 56
            font.bold: true
        }

        Text {
            visible: !wifi.available
            text: "NetworkManager's nmcli is not installed: Wi-Fi cannot be changed here."
            font.pixelSize: 26
        }

        Row {
            spacing: 16
            PageButton {
                text: wifi.enabled ? "Turn Wi-Fi off" : "Turn Wi-Fi on"
                enabled: wifi.available
                onClicked: wifi.setEnabled(!wifi.enabled)
            }
            PageButton {
                text: "Refresh"
                enabled: wifi.available
                onClicked: wifi.refresh()
            }
            PageButton {
                text: "Scan"
                enabled: wifi.available
                onClicked: wifi.refresh(true)
            }
            PageButton {
                text: "Disconnect"
                enabled: wifi.available && wifi.connected !== ""
                onClicked: wifi.disconnectNow()
            }
        }

        Text {
            width: parent.width
            text: (wifi.busy ? "Working… " : "") + wifi.message
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 26
        }
        Text {
            width: parent.width
            text: page.joinResult
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 26
        }

        Row {
            spacing: 16
            visible: page.chosen !== ""
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: page.chosen
                textFormat: Text.PlainText
                font.pixelSize: 28
                font.bold: true
            }
            Rectangle {
                width: 320
                height: 56
                border.width: 2
                border.color: "black"
                visible: page.chosenRecord() !== null && page.chosenRecord().secure && !page.chosenRecord().saved
                TextInput {
                    id: passwordField
                    anchors.fill: parent
                    anchors.margins: 12
                    font.pixelSize: 24
                    echoMode: TextInput.Password
                }
            }
            PageButton {
                text: "Join"
                onClicked: {
                    wifi.join(page.chosen, passwordField.text)
                    passwordField.text = ""
                }
            }
            PageButton {
                text: "Forget"
                visible: page.chosenRecord() !== null && page.chosenRecord().saved
                onClicked: wifi.forget(page.chosen)
            }
        }

        ListView {
            width: parent.width
            height: parent.height - y
            clip: true
            spacing: 8
            model: wifi.networks
            delegate: Rectangle {
                width: ListView.view.width
                height: 72
                border.width: modelData.ssid === page.chosen ? 3 : 1
                border.color: "black"
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    spacing: 24
                    Text {
                        width: 340
                        text: modelData.ssid
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 28
                        font.bold: modelData.active
                    }
                    Text {
                        text: modelData.signal + "%"
                        font.pixelSize: 26
                    }
                    Text {
                        text: [modelData.secure ? "secured" : "open", modelData.saved ? "saved" : "",
                               modelData.active ? "connected" : ""].filter(function(word) { return word }).join(" · ")
                        font.pixelSize: 26
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: page.chosen = modelData.ssid
                }
            }
        }
    }

    Component.onCompleted: {
        logState()
        if (args.join !== undefined) {
            chosen = args.join
            wifi.join(args.join, args.password || "")
        }
    }
}
