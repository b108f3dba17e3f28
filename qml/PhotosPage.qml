// The photos page of our interface, shown by the action "photos": the
// pictures of the Documents folder as a grid of enhanced thumbnails, which
// appear as the photo worker makes them; a tap shows the large enhanced copy.
// Logs each photo that gets ready for the end-to-end tests.
import QtQuick

Rectangle {
    id: album
    anchors.fill: parent
    color: "white"
    z: 2

    readonly property string documents: sys.dataDir + "/Documents"
    readonly property var photoSuffixes: ["jpg", "jpeg", "png", "gif", "webp", "bmp"]
    property var paths: []
    // thumb() and enhanced() are calls: bindings look again when this moves.
    property int revision: 0
    property string shown: ""

    Component.onCompleted: {
        var found = []
        var entries = sys.listDir(documents)
        for (var i = 0; i < entries.length; ++i) {
            if (!entries[i].dir && photoSuffixes.indexOf(entries[i].suffix) >= 0)
                found.push(entries[i].path)
        }
        paths = found
        console.log("photos-page listed " + found.length)
        photos.enhance(found)
    }

    Connections {
        target: photos
        function onReady(path) {
            album.revision++
            console.log("photos-page ready " + path.substring(path.lastIndexOf("/") + 1) + " " + (photos.thumb(path) !== ""))
        }
    }

    Text {
        id: title
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 24
        text: album.shown !== "" ? "Tap to go back" : album.paths.length + " photos in Documents"
        font.pixelSize: 32
    }

    GridView {
        visible: album.shown === ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: title.bottom
        anchors.bottom: parent.bottom
        anchors.margins: 24
        cellWidth: 300
        cellHeight: 300
        clip: true
        model: album.paths
        delegate: Item {
            width: 300
            height: 300
            readonly property string thumb: album.revision >= 0 ? photos.thumb(modelData) : ""
            Rectangle {
                anchors.fill: parent
                anchors.margins: 10
                border.width: 2
                Image {
                    anchors.fill: parent
                    anchors.margins: 4
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    source: thumb !== "" ? "file://" + thumb : ""
                }
                Text {
                    visible: thumb === ""
                    anchors.centerIn: parent
                    text: "…"
                    font.pixelSize: 48
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: album.shown = modelData
            }
        }
    }

    Image {
        visible: album.shown !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: title.bottom
        anchors.bottom: parent.bottom
        anchors.margins: 24
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        source: {
            if (album.shown === "" || album.revision < 0)
                return ""
            var big = photos.enhanced(album.shown, true)
            return big !== "" ? "file://" + big : "file://" + album.shown
        }
        MouseArea {
            anchors.fill: parent
            onClicked: album.shown = ""
        }
    }
}
