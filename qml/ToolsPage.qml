// The tools page of our interface (action "tools"): requests to the mail
// engine with their answers, the QR code of a typed text, and screen
// sharing with its PIN, addresses and viewers. Everything is logged on
// standard error ("tools ..."). startArgs: mail, a list of
// {"args": [...], "input": text} sent at once; qr, a text shown as a code
// (qrWidth its width, qrSave a path the shown code is saved to); share:
// true starts sharing, stopOn: "urls" stops it once addresses arrive;
// quit: true ends the shell when all of that is done.
import QtQuick

Rectangle {
    id: page
    property var args: ({})
    property var waiting: ({})
    property bool qrDone: true
    property bool shareDone: true
    property bool shareStarted: false
    property var lines: []

    anchors.fill: parent
    z: 2
    color: "white"

    function note(text) {
        console.log("tools " + text)
        lines = lines.concat([text]).slice(-12)
    }

    function send(list, input) {
        var id = mail.request(list, input === undefined ? "" : input)
        var copy = Object.assign({}, waiting)
        copy[id] = true
        waiting = copy
        note("mail sent " + id + " " + JSON.stringify(list))
    }

    function maybeQuit() {
        if (args.quit && Object.keys(waiting).length === 0 && qrDone && shareDone)
            Qt.quit()
    }

    function showCode(text) {
        qrField.text = text
        code.source = "image://qr/" + encodeURIComponent(text)
    }

    Connections {
        target: mail
        function onReply(id, data) { page.note("mail reply " + id + " " + JSON.stringify(data)) }
        function onFinished(id, ok) {
            page.note("mail finished " + id + " " + ok)
            var copy = Object.assign({}, page.waiting)
            delete copy[id]
            page.waiting = copy
            page.maybeQuit()
        }
    }

    Connections {
        target: share
        function onChanged() {
            page.note("share running=" + share.running + " pin=" + share.pin.length + " urls="
                      + JSON.stringify(share.urls) + " viewers=" + share.viewers + " error="
                      + JSON.stringify(share.error))
            if (share.running && page.args.stopOn === "urls" && share.urls.length > 0)
                share.stop()
            if (page.shareStarted && !share.running) {
                page.shareStarted = false
                page.shareDone = true
                Qt.callLater(page.maybeQuit)
            }
        }
    }

    Component.onCompleted: {
        note("mail available=" + mail.available + " folder=" + mail.folder)
        var requests = args.mail || []
        for (var i = 0; i < requests.length; ++i)
            send(requests[i].args, requests[i].input)
        if (args.qr !== undefined) {
            qrDone = false
            showCode(args.qr)
        }
        if (args.share) {
            shareDone = false
            shareStarted = true
            share.start()
        }
        maybeQuit()
    }

    Column {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 16

        Text {
            text: "Mail engine" + (mail.available ? "" : " (not installed)")
            font.pixelSize: 36
            font.bold: true
        }
        Row {
            spacing: 12
            Rectangle {
                width: 560
                height: 56
                border.width: 2
                TextInput {
                    id: argsField
                    anchors.fill: parent
                    anchors.margins: 12
                    font.pixelSize: 24
                    text: "accounts"
                }
            }
            PageButton {
                text: "Send"
                onClicked: page.send(argsField.text.split(" ").filter(function(word) { return word !== "" }))
            }
        }

        Text {
            text: "QR code"
            font.pixelSize: 36
            font.bold: true
        }
        Row {
            spacing: 12
            Rectangle {
                width: 560
                height: 56
                border.width: 2
                TextInput {
                    id: qrField
                    anchors.fill: parent
                    anchors.margins: 12
                    font.pixelSize: 24
                }
            }
            PageButton {
                text: "Show"
                onClicked: page.showCode(qrField.text)
            }
        }
        Image {
            id: code
            width: page.args.qrWidth || 300
            height: width
            sourceSize.width: width
            smooth: false
            cache: false
            onStatusChanged: {
                if (status !== Image.Ready)
                    return
                page.note("qr " + implicitWidth + "x" + implicitHeight)
                if (!page.args.qrSave) {
                    page.qrDone = true
                    page.maybeQuit()
                    return
                }
                // Saved once the scene has drawn it.
                Qt.callLater(function() {
                    code.grabToImage(function(result) {
                        page.note("qr saved " + result.saveToFile(page.args.qrSave))
                        page.qrDone = true
                        page.maybeQuit()
                    })
                })
            }
        }

        Text {
            text: "Screen sharing"
            font.pixelSize: 36
            font.bold: true
        }
        Row {
            spacing: 12
            PageButton {
                text: share.running ? "Stop sharing" : "Share the screen"
                onClicked: share.running ? share.stop() : share.start()
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: share.running ? "PIN " + share.pin + " · " + share.viewers + " watching" : ""
                font.pixelSize: 28
            }
        }
        Text {
            text: share.urls.join("  ")
            textFormat: Text.PlainText
            font.pixelSize: 24
        }
        Text {
            width: parent.width
            text: share.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 24
        }

        Repeater {
            model: page.lines
            Text {
                width: page.width - 64
                text: modelData
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20
            }
        }
    }
}
