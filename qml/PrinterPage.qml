// The printer page of our interface (action "printer"): finds printers,
// reads one printer's details from a typed address or a found printer,
// keeps the printers used before, prints a PDF with the chosen pages and
// settings, and prints typed text. Everything is logged on standard error
// ("printer ..."). startArgs: discover: true searches at once; address, a
// typed address whose details are read; print, the request's settings
// ({path, from, to, media, color, sides, copies, name}) sent once the
// details are there; text, {title, header, body, rich} turned into a PDF
// that is printed in place of path; quit: true ends the shell when all of
// that is done.
import QtQuick

Rectangle {
    id: page
    property var args: ({})
    property var printers: []
    property var details: null
    property string status: ""
    property var lines: []
    property bool waitingForDetails: false
    property bool waitingForJob: false

    anchors.fill: parent
    z: 2
    color: "white"

    function note(text) {
        console.log("printer " + text)
        lines = lines.concat([text]).slice(-10)
    }

    function maybeQuit() {
        if (args.quit && !printer.searching && !waitingForDetails && !waitingForJob)
            Qt.quit()
    }

    function readDetails(uri) {
        details = null
        waitingForDetails = true
        note("info " + uri)
        printer.info(uri)
    }

    function send(settings) {
        var opts = Object.assign({}, settings)
        if (page.args.text) {
            var t = page.args.text
            opts.path = printer.textToPdf(t.title || "", t.header || "", t.body || "", !!t.rich)
            note("text pdf " + opts.path)
        }
        opts.info = details
        opts.uri = details.uri
        waitingForJob = true
        note("print " + opts.path + " pages " + printer.pageCount(opts.path))
        printer.print(opts)
    }

    Connections {
        target: printer
        function onSearchingChanged() {
            page.note("searching " + printer.searching)
            Qt.callLater(page.maybeQuit)
        }
        function onFound(found) {
            page.note("found " + found.name + " " + found.uri)
            page.printers = page.printers.concat([found])
        }
        function onInfoReady(info) {
            page.note("details " + info.name + " formats " + JSON.stringify(info.formats))
            page.details = info
            page.waitingForDetails = false
            printer.remember(info)
            page.note("saved " + printer.saved().length)
            if (page.args.print)
                page.send(page.args.print)
            Qt.callLater(page.maybeQuit)
        }
        function onInfoFailed(error) {
            page.note("details failed " + error)
            page.status = error
            page.waitingForDetails = false
            Qt.callLater(page.maybeQuit)
        }
        function onProgress(text) {
            page.note("progress " + text)
            page.status = text
        }
        function onFinished(ok, text) {
            page.note("finished " + ok + " " + text)
            page.status = text
            page.waitingForJob = false
            Qt.callLater(page.maybeQuit)
        }
    }

    Component.onCompleted: {
        printers = printer.saved()
        note("saved " + printers.length)
        if (args.address !== undefined)
            readDetails(printer.addressFor(args.address))
        if (args.discover)
            printer.discover()
        maybeQuit()
    }

    Column {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 16

        Text {
            text: "Printers" + (printer.searching ? " (searching…)" : "")
            font.pixelSize: 36
            font.bold: true
        }
        Row {
            spacing: 12
            PageButton {
                text: "Search"
                enabled: !printer.searching
                onClicked: printer.discover()
            }
            Rectangle {
                width: 420
                height: 56
                border.width: 2
                TextInput {
                    id: addressField
                    anchors.fill: parent
                    anchors.margins: 12
                    font.pixelSize: 24
                }
            }
            PageButton {
                text: "Use address"
                onClicked: page.readDetails(printer.addressFor(addressField.text))
            }
        }
        Repeater {
            model: page.printers
            Row {
                spacing: 12
                PageButton {
                    text: modelData.name || modelData.uri
                    onClicked: page.readDetails(modelData.uri)
                }
                PageButton {
                    text: "Forget"
                    onClicked: {
                        printer.forget(modelData.uri)
                        page.printers = printer.saved()
                    }
                }
            }
        }

        Text {
            visible: page.details !== null
            width: parent.width
            text: page.details ? page.details.name + " · " + page.details.state + " " + page.details.message : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 28
        }
        Row {
            spacing: 12
            visible: page.details !== null
            Rectangle {
                width: 560
                height: 56
                border.width: 2
                TextInput {
                    id: pathField
                    anchors.fill: parent
                    anchors.margins: 12
                    font.pixelSize: 24
                    text: "/home/root/Documents/"
                }
            }
            PageButton {
                text: printer.busy ? "Cancel" : "Print"
                onClicked: printer.busy ? printer.cancel() : page.send({"path": pathField.text, "name": "Vellora"})
            }
        }
        Text {
            width: parent.width
            text: page.status
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 28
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
