// One notebook to draw in: the drawing canvas with its pages, layers, undo
// and brushes. The action "notebook" opens this page over the interface on
// the notebook folder startArgs.dir, or on the newest notebook of the store
// (a new one when there is none). Its steps (startArgs.steps, each
// {"call": method, "args": [...]} or {"set": property, "value": v}) drive the
// canvas as a person would and log every answer on standard error, so tests
// see what the canvas did through the interface. Exports go to the
// Documents folder; the text field's words are placed as text, or name a
// picture (in Documents, or a whole path) to import.
import QtQuick
import Fernhill 1.0

Rectangle {
    id: page
    property var args: ({})
    property string shown: ""
    readonly property var brushes: ["ink", "pencil", "marker", "highlighter", "calligraphy", "eraser"]
    property int brushIndex: 0
    readonly property var tools: ["draw", "fill", "pick", "lasso", "shape"]
    readonly property var shapeKinds: ["rect", "square", "line", "arrow", "circle", "ellipse", "triangle",
                                       "diamond", "star", "hexagon"]
    readonly property string documents: sys.dataDir + "/Documents"

    function cycle(list, value) {
        return list[(list.indexOf(value) + 1) % list.length]
    }
    function showExport(kind, path) {
        messageLine.text = path === "" ? kind + " export failed" : "Exported " + path
        console.log("notebook-page export " + kind + " " + JSON.stringify(path))
    }

    anchors.fill: parent
    z: 2
    color: "white"

    function folderToOpen() {
        if (args.dir)
            return args.dir
        var entries = notebooks.list()
        if (entries.length > 0)
            return entries[0].dir
        return notebooks.create("Sketches", "grid", 1400, 2100)
    }

    function runStep(step) {
        if (step.set !== undefined) {
            canvas[step.set] = step.value
            return canvas[step.set]
        }
        var result = canvas[step.call].apply(canvas, step.args || [])
        return result === undefined ? null : result
    }

    function logState(tag) {
        console.log("notebook-page " + tag + " " + JSON.stringify({
            "page": canvas.page, "pageCount": canvas.pageCount, "currentLayer": canvas.currentLayer,
            "layers": canvas.layers, "dirty": canvas.dirty, "canUndo": canvas.canUndo, "title": canvas.title
        }))
    }

    Component.onCompleted: {
        console.log("notebook-page open " + JSON.stringify(canvas.open(folderToOpen())))
        var steps = args.steps || []
        for (var i = 0; i < steps.length; ++i) {
            var step = steps[i]
            console.log("notebook-page " + i + " " + (step.call || step.set) + " " + JSON.stringify(runStep(step)))
        }
        logState("shown")
        if (args.quit)
            Qt.quit()
    }

    component Button: Rectangle {
        property alias text: label.text
        property bool enabled: true
        signal clicked()
        width: label.implicitWidth + 28
        height: 52
        radius: 8
        border.width: 2
        border.color: enabled ? "black" : "#aaaaaa"
        Text {
            id: label
            anchors.centerIn: parent
            font.pixelSize: 22
            color: parent.enabled ? "black" : "#aaaaaa"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: if (parent.enabled) parent.clicked()
        }
    }

    Column {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 8

        Row {
            spacing: 8
            Text {
                text: canvas.title + "  ·  page " + (canvas.page + 1) + " of " + canvas.pageCount
                font.pixelSize: 26
                font.bold: true
                anchors.verticalCenter: parent.verticalCenter
            }
            Button { text: "◀"; enabled: canvas.page > 0; onClicked: canvas.goPage(canvas.page - 1) }
            Button { text: "▶"; enabled: canvas.page < canvas.pageCount - 1; onClicked: canvas.goPage(canvas.page + 1) }
            Button { text: "New page"; onClicked: canvas.addPage() }
            Button { text: "Delete page"; onClicked: canvas.deletePage() }
            Button { text: "Save"; onClicked: canvas.save() }
        }
        Row {
            spacing: 8
            Button { text: "Undo"; enabled: canvas.canUndo; onClicked: canvas.undo() }
            Button { text: "Redo"; enabled: canvas.canRedo; onClicked: canvas.redo() }
            Button {
                text: "Brush: " + canvas.brush
                onClicked: {
                    page.brushIndex = (page.brushIndex + 1) % page.brushes.length
                    canvas.brush = page.brushes[page.brushIndex]
                }
            }
            Button { text: "Size " + canvas.size; onClicked: canvas.size = canvas.size >= 16 ? 2 : canvas.size * 2 }
            Button {
                text: canvas.eraseStrokes ? "Eraser: strokes" : "Eraser: pixels"
                onClicked: canvas.eraseStrokes = !canvas.eraseStrokes
            }
            Button { text: "Fit"; onClicked: canvas.fit() }
            Button { text: "Zoom +"; onClicked: canvas.zoomTo(canvas.zoom + 1) }
        }
        Row {
            spacing: 8
            Button { text: "New layer"; onClicked: canvas.addLayer() }
            Repeater {
                model: canvas.layers
                Button {
                    text: modelData.name + (modelData.visible ? "" : " (hidden)")
                    border.width: index === canvas.currentLayer ? 5 : 2
                    onClicked: canvas.currentLayer = index
                }
            }
            Button { text: "Up"; onClicked: canvas.moveLayer(canvas.currentLayer, 1) }
            Button { text: "Down"; onClicked: canvas.moveLayer(canvas.currentLayer, -1) }
            Button {
                text: "Hide"
                onClicked: canvas.setLayerVisible(canvas.currentLayer, !canvas.layers[canvas.currentLayer].visible)
            }
            Button { text: "Delete layer"; onClicked: canvas.deleteLayer(canvas.currentLayer) }
        }
        Row {
            spacing: 8
            Button { text: "Tool: " + canvas.tool; onClicked: canvas.tool = page.cycle(page.tools, canvas.tool) }
            Button { text: "Shape: " + canvas.shapeKind; onClicked: canvas.shapeKind = page.cycle(page.shapeKinds, canvas.shapeKind) }
            Button { text: canvas.shapeFill ? "Filled" : "Outline"; onClicked: canvas.shapeFill = !canvas.shapeFill }
            Button { text: canvas.shapes ? "Snap: on" : "Snap: off"; onClicked: canvas.shapes = !canvas.shapes }
            Button { text: canvas.ruler ? "Ruler: on" : "Ruler: off"; onClicked: canvas.ruler = !canvas.ruler }
            Button { text: "Perspective " + canvas.perspective; onClicked: canvas.perspective = (canvas.perspective + 1) % 3 }
            Button { text: "Symmetry " + canvas.symmetry; onClicked: canvas.symmetry = [0, 1, 2, 3, 4, 6, 8][([0, 1, 2, 3, 4, 6, 8].indexOf(canvas.symmetry) + 1) % 7] }
            Button { text: canvas.touchGestures ? "Fingers: on" : "Fingers: off"; onClicked: canvas.touchGestures = !canvas.touchGestures }
        }
        Row {
            spacing: 8
            Button { text: "Commit"; enabled: canvas.selecting; onClicked: canvas.commitSelection() }
            Button { text: "Cancel"; enabled: canvas.selecting; onClicked: canvas.cancelSelection() }
            Button { text: "Delete"; enabled: canvas.selecting; onClicked: canvas.deleteSelection() }
            Button { text: "Duplicate"; enabled: canvas.selecting; onClicked: canvas.duplicateSelection() }
            Button { text: "Flip"; enabled: canvas.selecting; onClicked: canvas.flipSelection() }
            Button { text: "Red"; enabled: canvas.selecting; onClicked: canvas.recolourSelection("red") }
            Button { text: "Copy"; enabled: canvas.selecting; onClicked: canvas.copySelection() }
            Button { text: "Paste"; enabled: canvas.hasClip; onClicked: canvas.paste() }
            Rectangle {
                width: 220
                height: 52
                border.width: 2
                TextInput {
                    id: words
                    anchors.fill: parent
                    anchors.margins: 10
                    font.pixelSize: 22
                    clip: true
                }
            }
            Button { text: "Text"; onClicked: canvas.placeText(words.text, canvas.color, 40, "") }
            Button {
                text: "Picture"
                onClicked: canvas.importImage(words.text.indexOf("/") === 0 ? words.text : page.documents + "/" + words.text)
            }
        }
        Row {
            spacing: 8
            Button { text: "PNG"; onClicked: page.showExport("png", canvas.exportPng(page.documents)) }
            Button { text: "PDF"; onClicked: page.showExport("pdf", canvas.exportPdf(page.documents)) }
            Button { text: "SVG"; onClicked: page.showExport("svg", canvas.exportSvg(page.documents)) }
            Button {
                text: canvas.replaying ? "Stop replay " + Math.round(canvas.replayProgress * 100) + " %" : "Replay"
                onClicked: canvas.replaying ? canvas.stopReplay() : canvas.startReplay()
            }
        }
        Text {
            id: messageLine
            font.pixelSize: 22
            text: " "
        }
    }

    DrawingCanvas {
        id: canvas
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 8
        onMessage: function(text) {
            messageLine.text = text
            console.log("notebook-page message " + text)
        }
        onNeedsCleanRefresh: if (display) display.refreshAll("Clean")
        onColourPicked: function(colour) { canvas.color = colour }
        onShapeSnapped: function(kind) { messageLine.text = "Snapped to " + kind }
    }
}
