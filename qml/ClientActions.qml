// Client-mode helpers of our interface: an ink canvas across the bottom of
// the page, shown by the action "ink", so pen strokes become fast ink on the
// panel while the display bridge owns it, with a stroke count above it that
// changes the page once each stroke is done.
import QtQuick
import Fernhill 1.0

Item {
    id: actions
    anchors.fill: parent
    z: 1

    function showInk() { canvas.visible = true }

    Text {
        visible: canvas.visible
        anchors.left: parent.left
        anchors.leftMargin: 48
        anchors.bottom: canvas.top
        text: "strokes " + canvas.strokeCount
        font.pixelSize: 26
    }

    InkCanvas {
        id: canvas
        visible: false
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 400
        penWidth: 6
        onStrokeFinished: (erase, x, y, w, h) => console.log("client-ink stroke " + Math.round(x) + "," + Math.round(y)
                                                            + " " + Math.round(w) + "x" + Math.round(h))
    }
}
