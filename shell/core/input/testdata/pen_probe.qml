// A page that reports every mouse event it receives, for tests of the pen
// and touch input. In-process tests publish "probe", whose record() reads the
// current pen sample while the event is being delivered; run inside the
// shell, the page logs each event and, with startArgs.quitAfter set, quits
// after that many releases.
import QtQuick

Item {
    id: page
    width: 1001
    height: 2001
    property int releases: 0

    function report(kind, mouse) {
        console.log("pen-probe " + kind + " " + Math.round(mouse.x) + " " + Math.round(mouse.y) + " "
                    + mouse.button + " " + mouse.buttons + " " + pen.lastPressWasPen())
        if (typeof probe !== "undefined")
            probe.record(kind, mouse.x, mouse.y, mouse.button, mouse.buttons)
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: (mouse) => page.report("press", mouse)
        onPositionChanged: (mouse) => page.report("move", mouse)
        onReleased: (mouse) => {
            page.report("release", mouse)
            page.releases += 1
            if (typeof startArgs !== "undefined" && startArgs.quitAfter && page.releases >= startArgs.quitAfter)
                Qt.quit()
        }
    }
}
