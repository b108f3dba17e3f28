// The PDF page of our interface, shown by the action "pdf": the PDFs of the
// Documents folder, and the reader, which shows a page on an ink canvas with
// page turns, zoom, the document's outline and the page's links (a web
// address is only shown, never opened). {"action":"pdf","file":"name.pdf","page":2} opens a
// file of Documents (or an absolute path) at once. Logs what it does for
// the end-to-end tests.
import QtQuick
import Fernhill 1.0

Rectangle {
    id: reader
    anchors.fill: parent
    color: "white"
    z: 2

    readonly property string documents: sys.dataDir + "/Documents"
    readonly property var zoomSteps: [1, 1.5, 2, 3, 4]
    property int current: 0
    property int zoomStep: 0
    // The point of the fitted page view at the canvas's top left corner.
    property real panX: 0
    property real panY: 0
    property var files: []
    property var outlineEntries: []
    property var pageLinks: []
    property bool outlineShown: false
    property string linkShown: ""

    function open(args) {
        if (args.file) {
            current = args.page || 0
            doc.source = args.file.charAt(0) === "/" ? args.file : documents + "/" + args.file
        } else {
            list()
        }
    }

    function list() {
        doc.source = ""
        var found = []
        var entries = sys.listDir(documents)
        for (var i = 0; i < entries.length; ++i) {
            if (!entries[i].dir && entries[i].suffix === "pdf")
                found.push(entries[i])
        }
        files = found
        console.log("pdf-page listed " + found.map(function(f) { return f.name }).join(","))
    }

    function showCurrent() {
        if (doc.source === "" || doc.pageCount === 0 || canvas.width < 1 || canvas.height < 1)
            return
        var zoom = zoomSteps[zoomStep]
        var shown = zoom === 1 ? doc.show(canvas, current) : doc.showZoomed(canvas, current, zoom, panX, panY)
        console.log("pdf-page shown " + current + " zoom " + zoom + " " + shown)
        // Link areas are in the fitted view's pixels.
        pageLinks = zoom === 1 ? doc.links(current, canvas.width, canvas.height) : []
        console.log("pdf-page links " + JSON.stringify(pageLinks))
    }

    function turn(by) {
        goTo(current + by)
    }

    function goTo(page) {
        var next = Math.max(0, Math.min(doc.pageCount - 1, page))
        outlineShown = false
        linkShown = ""
        if (next === current)
            return
        canvas.clear()
        current = next
        zoomStep = 0
        panX = 0
        panY = 0
        showCurrent()
    }

    // Zooms about the middle of the canvas.
    function zoomBy(steps) {
        var next = Math.max(0, Math.min(zoomSteps.length - 1, zoomStep + steps))
        if (next === zoomStep || !doc.canZoom())
            return
        var from = zoomSteps[zoomStep], to = zoomSteps[next]
        panX = Math.max(0, panX + canvas.width / 2 / from - canvas.width / 2 / to)
        panY = Math.max(0, panY + canvas.height / 2 / from - canvas.height / 2 / to)
        if (to === 1) {
            panX = 0
            panY = 0
        }
        zoomStep = next
        showCurrent()
    }

    PdfDocument {
        id: doc
        onLoaded: {
            console.log("pdf-page loaded " + pageCount + " " + JSON.stringify(error))
            reader.outlineEntries = source !== "" ? outline() : []
            reader.outlineShown = false
            console.log("pdf-page outline " + JSON.stringify(reader.outlineEntries))
            if (source !== "")
                reader.showCurrent()
        }
    }

    Row {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        height: 80
        spacing: 16

        Repeater {
            model: [
                { label: "Files", act: function() { reader.list() } },
                { label: "Back", act: function() { reader.turn(-1) } },
                { label: "Next", act: function() { reader.turn(1) } },
                { label: "Zoom out", act: function() { reader.zoomBy(-1) } },
                { label: "Zoom in", act: function() { reader.zoomBy(1) } },
                { label: "Outline", act: function() { reader.outlineShown = !reader.outlineShown } }
            ]
            Rectangle {
                width: label.width + 40
                height: bar.height
                border.width: 3
                radius: 12
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: modelData.label
                    font.pixelSize: 30
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: modelData.act()
                }
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: 30
            text: !doc.engineAvailable ? "No PDF engine"
                : doc.error !== "" ? doc.error
                : reader.linkShown !== "" ? reader.linkShown
                : doc.source === "" ? "Documents"
                : "Page " + (reader.current + 1) + " of " + doc.pageCount
        }
    }

    InkCanvas {
        id: canvas
        visible: doc.source !== "" && doc.error === ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 16
        penWidth: 3
        onWidthChanged: Qt.callLater(reader.showCurrent)
        onHeightChanged: Qt.callLater(reader.showCurrent)

        Repeater {
            model: reader.pageLinks
            MouseArea {
                x: modelData.x
                y: modelData.y
                width: modelData.w
                height: modelData.h
                onClicked: {
                    if (modelData.page !== undefined)
                        reader.goTo(modelData.page)
                    else
                        reader.linkShown = modelData.uri
                }
            }
        }
    }

    ListView {
        visible: reader.outlineShown && doc.source !== ""
        anchors.fill: canvas
        clip: true
        model: reader.outlineEntries
        delegate: Rectangle {
            width: ListView.view.width
            height: 72
            Text {
                anchors.verticalCenter: parent.verticalCenter
                x: 32 + modelData.level * 40
                text: modelData.title
                font.pixelSize: 32
                color: modelData.page >= 0 ? "black" : "gray"
            }
            MouseArea {
                anchors.fill: parent
                enabled: modelData.page >= 0
                onClicked: reader.goTo(modelData.page)
            }
        }
    }

    ListView {
        visible: doc.source === ""
        anchors.fill: canvas
        anchors.margins: 32
        clip: true
        model: reader.files
        delegate: Text {
            width: ListView.view.width
            height: 88
            verticalAlignment: Text.AlignVCenter
            text: modelData.name
            font.pixelSize: 36
            MouseArea {
                anchors.fill: parent
                onClicked: reader.open({ file: modelData.path })
            }
        }
    }
}
