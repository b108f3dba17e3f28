// A page for end-to-end runs of the ink surface and the gesture overlay
// inside the shell: an ink canvas over the upper half, a button in the lower
// half and a gesture overlay over everything. It logs each finished stroke,
// gesture and click; after startArgs.quitAfter of them it saves the canvas
// to startArgs.out and quits.
import QtQuick
import Fernhill 1.0

Item {
    id: page
    width: 1001
    height: 2001
    property int events: 0

    function note(line) {
        console.log("ink-page " + line)
        page.events += 1
        if (page.events >= startArgs.quitAfter) {
            console.log("ink-page saved " + canvas.save(startArgs.out))
            Qt.quit()
        }
    }

    InkCanvas {
        id: canvas
        width: parent.width
        height: 1000
        penWidth: 6
        onStrokeFinished: (erase, x, y, w, h) => page.note("stroke " + erase)
    }
    MouseArea {
        y: 1200
        width: parent.width
        height: 600
        onClicked: page.note("click")
    }
    PenGestures {
        anchors.fill: parent
        onStroke: (points, eraser, rect) => page.note("gesture " + points.length / 2 + " " + eraser)
    }
}
