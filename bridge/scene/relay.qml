// The bridge's scene for this machine: shows the shared framebuffer, with
// fast ink on the overlay above it, and reports each update it is told of.
// The bridge writes penActive, fastGen, waveform and seq on every update.
import QtQuick
import Fernhill 1.0
import "modes.js" as Modes

Item {
    id: scene

    property bool penActive: false
    property int fastGen: 0
    property int waveform: 0
    property int seq: 0

    onPenActiveChanged: console.log("[scene] penActive " + penActive)
    // seq is written last, so the other three already hold this update.
    onSeqChanged: console.log("[scene] update " + seq + " waveform " + waveform + " fastGen " + fastGen
                              + " penActive " + penActive)
    Component.onCompleted: console.log("[scene] tiledUpdates " + tiledUpdates)

    Image {
        anchors.fill: parent
        cache: false
        smooth: false
        source: "image://framebuffer/panel?" + scene.seq
    }

    ScreenMode {
        anchors.fill: parent
        mode: Modes.screenModeFor(scene.waveform)
    }

    // Ink stays on the overlay after a clean update has put it into the
    // picture below, so the overlay is shown only while the pen is active.
    FastInk {
        visible: scene.penActive
        x: 0
        y: 0
        width: scene.width
        height: scene.height
    }
}
