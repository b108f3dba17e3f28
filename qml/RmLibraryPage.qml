// The stock application's library through "rmlib": its folders and
// documents, the path down to the open folder, and adding a PDF or EPUB to
// it. The action "rmlib" opens this page; args.folder opens a folder, and
// args.exports (each {path, parent, name}) are added first, each answer
// logged on standard error, so tests see the library through the interface.
import QtQuick

Rectangle {
    id: page
    property var args: ({})
    property string folder: ""
    property var items: []
    property var path: []
    property string status: ""
    property bool available: false

    anchors.fill: parent
    z: 2
    color: "white"

    function open(id) {
        folder = id
        items = rmlib.list(id)
        path = rmlib.trail(id)
        console.log("rmlib-page folder " + JSON.stringify(id) + " " + JSON.stringify(items))
    }

    function describe(entry) {
        if (entry.kind === "folder")
            return entry.count + (entry.count === 1 ? " item" : " items")
        var when = entry.modifiedMs > 0 ? " · " + new Date(entry.modifiedMs).toLocaleDateString() : ""
        return entry.kind + " · " + entry.pages + (entry.pages === 1 ? " page" : " pages") + when
    }

    Component.onCompleted: {
        available = rmlib.available
        console.log("rmlib-page available " + available)
        var exports = args.exports || []
        for (var i = 0; i < exports.length; ++i) {
            var result = rmlib.exportFile(exports[i].path, exports[i].parent || "", exports[i].name)
            console.log("rmlib-page export " + i + " " + JSON.stringify(result))
            status = result.ok ? "Added “" + exports[i].name + "”." : result.error
        }
        open(args.folder || "")
        if (args.quit)
            Qt.quit()
    }

    Column {
        anchors.fill: parent
        anchors.margins: 48
        spacing: 16

        Text {
            text: "reMarkable library"
            font.pixelSize: 56
            font.bold: true
        }
        Text {
            text: page.available ? "" : "reMarkable's library wasn't found on this tablet."
            visible: text !== ""
            font.pixelSize: 26
        }
        Flow {
            width: parent.width
            spacing: 8
            PageButton {
                text: "Library"
                onClicked: page.open("")
            }
            Repeater {
                model: page.path
                PageButton {
                    text: "› " + modelData.name
                    onClicked: page.open(modelData.id)
                }
            }
        }
        Rectangle { width: parent.width; height: 3; color: "black" }
        Text {
            text: page.items.length === 0 ? "Nothing here." : ""
            visible: text !== ""
            font.pixelSize: 26
        }
        Repeater {
            model: page.items
            Rectangle {
                width: parent.width
                height: 88
                border.width: 1
                border.color: "#999999"
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    Text {
                        text: (modelData.kind === "folder" ? "▸ " : "") + (modelData.name === "" ? "—" : modelData.name)
                        font.pixelSize: 30
                        font.bold: modelData.kind === "folder"
                    }
                    Text {
                        text: page.describe(modelData)
                        font.pixelSize: 22
                        color: "#555555"
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: modelData.kind === "folder"
                    onClicked: page.open(modelData.id)
                }
            }
        }
        Text {
            text: page.status
            visible: text !== ""
            font.pixelSize: 24
        }
    }
}
