// The notebooks of the store "notebooks", newest first, each with its cover:
// make a new one, rename, duplicate or remove it. The action "notebooks"
// opens this page over the interface; its steps (startArgs.steps) drive the
// store as a person would and log every answer on standard error, so tests
// see what the store did through the interface.
import QtQuick

Rectangle {
    id: page
    property var args: ({})
    property var entries: []
    readonly property var papers: ["blank", "lines", "grid", "narrow", "smallgrid", "cornell", "todo",
        "isometric", "music", "dots"]
    property int paperIndex: 2

    anchors.fill: parent
    z: 2
    color: "white"

    function refresh() { entries = notebooks.list() }

    // "$3" in a step stands for the answer of step 3.
    function resolve(value, results) {
        if (typeof value === "string" && value.length > 1 && value[0] === "$")
            return results[parseInt(value.substring(1))]
        return value
    }

    function runStep(step, results) {
        switch (step.op) {
        case "create":
            return step.picture === undefined ? notebooks.create(step.name, step.paper, step.w, step.h)
                                              : notebooks.create(step.name, step.paper, step.w, step.h, step.picture)
        case "rename": return notebooks.rename(resolve(step.dir, results), step.name)
        case "duplicate": return notebooks.duplicate(resolve(step.dir, results))
        case "remove": return notebooks.remove(resolve(step.dir, results))
        case "list": return notebooks.list()
        }
        return "unknown step"
    }

    function fileUrl(path) {
        return "file://" + path.split("/").map(encodeURIComponent).join("/")
    }

    Component.onCompleted: {
        var steps = args.steps || []
        var results = []
        for (var i = 0; i < steps.length; ++i) {
            var result = runStep(steps[i], results)
            results.push(result)
            console.log("notebooks-page " + i + " " + steps[i].op + " " + JSON.stringify(result))
        }
        refresh()
        console.log("notebooks-page shown " + entries.length)
        if (args.quit)
            Qt.quit()
    }

    component Button: Rectangle {
        property alias text: label.text
        signal clicked()
        width: label.implicitWidth + 32
        height: 56
        radius: 8
        border.width: 2
        border.color: "black"
        Text {
            id: label
            anchors.centerIn: parent
            font.pixelSize: 24
        }
        MouseArea {
            anchors.fill: parent
            onClicked: parent.clicked()
        }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 20

        Text {
            text: "Notebooks"
            font.pixelSize: 56
            font.bold: true
        }

        Row {
            spacing: 16
            Rectangle {
                width: 360
                height: 56
                border.width: 2
                border.color: "black"
                TextInput {
                    id: nameField
                    anchors.fill: parent
                    anchors.margins: 12
                    font.pixelSize: 24
                    text: "New notebook"
                }
            }
            Button {
                text: "Paper: " + page.papers[page.paperIndex]
                onClicked: page.paperIndex = (page.paperIndex + 1) % page.papers.length
            }
            Button {
                text: "New"
                onClicked: {
                    notebooks.create(nameField.text, page.papers[page.paperIndex], 1400, 2100)
                    page.refresh()
                }
            }
        }

        ListView {
            width: parent.width
            height: parent.height - y
            clip: true
            spacing: 16
            model: page.entries
            delegate: Row {
                spacing: 24
                height: 260
                Rectangle {
                    width: 180
                    height: 250
                    border.width: 1
                    border.color: "#999999"
                    Image {
                        anchors.fill: parent
                        anchors.margins: 1
                        fillMode: Image.PreserveAspectFit
                        cache: false
                        source: modelData.thumb ? page.fileUrl(modelData.thumb) : ""
                    }
                }
                Column {
                    spacing: 12
                    Text {
                        text: modelData.name
                        font.pixelSize: 32
                    }
                    Text {
                        text: modelData.pages + (modelData.pages === 1 ? " page" : " pages")
                        font.pixelSize: 24
                    }
                    Row {
                        spacing: 12
                        Button {
                            text: "Rename"
                            onClicked: {
                                notebooks.rename(modelData.dir, nameField.text)
                                page.refresh()
                            }
                        }
                        Button {
                            text: "Duplicate"
                            onClicked: {
                                notebooks.duplicate(modelData.dir)
                                page.refresh()
                            }
                        }
                        Button {
                            text: "Delete"
                            onClicked: {
                                notebooks.remove(modelData.dir)
                                page.refresh()
                            }
                        }
                    }
                }
            }
        }
    }
}
