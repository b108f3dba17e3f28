// The bridge's scene in its second form: the bridge calls cleanUpdate for
// every update that is not fast ink, and the scene reloads only the
// refreshed rectangle while tiledUpdates is on.
import QtQuick
import Fernhill 1.0
import "modes.js" as Modes

Item {
    id: scene

    property bool penActive: false
    property int fastGen: 0
    property int waveform: 0
    property int seq: 0

    property int shown: 0
    // Tiles pile up over the base picture; past this many the whole panel
    // is reloaded once instead.
    readonly property int maxTiles: 32

    function cleanUpdate(x, y, w, h, mode) {
        console.log("[scene] cleanUpdate " + x + "," + y + " " + w + "x" + h + " mode " + mode)
        shown++
        screenMode.mode = Modes.screenModeFor(mode)
        if (!tiledUpdates || tiles.count >= maxTiles || (w === width && h === height)) {
            tiles.clear()
            base.source = "image://framebuffer/panel?" + shown
        } else {
            tiles.append({ tx: x, ty: y, tw: w, th: h, n: shown })
        }
    }

    onPenActiveChanged: console.log("[scene] penActive " + penActive)
    onFastGenChanged: console.log("[scene] fastGen " + fastGen)
    onWaveformChanged: console.log("[scene] waveform " + waveform)
    onSeqChanged: console.log("[scene] seq " + seq)
    Component.onCompleted: console.log("[scene] tiledUpdates " + tiledUpdates)

    Image {
        id: base
        anchors.fill: parent
        cache: false
        smooth: false
        source: "image://framebuffer/panel?0"
    }

    ListModel { id: tiles }

    Repeater {
        model: tiles
        Image {
            x: model.tx
            y: model.ty
            width: model.tw
            height: model.th
            cache: false
            smooth: false
            source: "image://framebuffer/t/" + model.tx + "/" + model.ty + "/" + model.tw + "/" + model.th
                    + "?" + model.n
        }
    }

    ScreenMode {
        id: screenMode
        anchors.fill: parent
    }

    FastInk {
        x: 0
        y: 0
        width: scene.width
        height: scene.height
    }
}
