// The region page of our interface (action "region"): the clock and date of
// the chosen zone, the 24-hour and metric switches, the zones of each area
// to choose from, and finding the place from the network. Changes are
// logged on standard error ("region ..."). startArgs: zone sets that zone
// at once, detect: true looks the place up; quit: true ends the shell
// after that lookup's answer.
import QtQuick

Rectangle {
    id: page
    property var args: ({})
    property string area: "Europe"
    property var zoneList: []
    property string detectResult: ""

    anchors.fill: parent
    z: 2
    color: "white"

    function logState() {
        console.log("region state zone=" + region.timeZone + " offset=" + region.offset + " city="
                    + JSON.stringify(region.city) + " country=" + JSON.stringify(region.country) + " clock24="
                    + region.clock24 + " metric=" + region.metric + " clock=" + region.clock + " detecting="
                    + region.detecting)
    }

    function showArea(name) {
        area = name
        zoneList = region.zones(name)
        console.log("region zones " + name + " " + zoneList.length)
    }

    Connections {
        target: region
        function onChanged() { page.logState() }
        function onTick() { console.log("region tick " + region.clock) }
        function onDetected(ok, message) {
            page.detectResult = ok ? "Found " + message : message
            console.log("region detected " + ok + " " + JSON.stringify(message))
            if (page.args.quit)
                Qt.quit()
        }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 20

        Text {
            text: region.clock
            font.pixelSize: 96
            font.bold: true
        }
        Text {
            text: region.date + " · " + region.timeZone + " (" + region.offset + ")"
            textFormat: Text.PlainText
            font.pixelSize: 28
        }
        Text {
            text: region.city + (region.country !== "" ? ", " + region.country : "")
            textFormat: Text.PlainText
            font.pixelSize: 28
        }

        Row {
            spacing: 16
            PageButton {
                text: region.clock24 ? "24-hour clock" : "12-hour clock"
                onClicked: region.clock24 = !region.clock24
            }
            PageButton {
                text: region.metric ? "Metric" : "Imperial"
                onClicked: region.metric = !region.metric
            }
            PageButton {
                text: region.detecting ? "Finding…" : "Find my place"
                enabled: !region.detecting
                onClicked: region.detect()
            }
        }
        Text {
            width: parent.width
            text: page.detectResult
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 26
        }

        Flow {
            width: parent.width
            spacing: 12
            Repeater {
                model: region.areas()
                PageButton {
                    text: modelData
                    border.width: modelData === page.area ? 4 : 2
                    onClicked: page.showArea(modelData)
                }
            }
        }

        ListView {
            width: parent.width
            height: parent.height - y
            clip: true
            spacing: 6
            model: page.zoneList
            delegate: Rectangle {
                width: ListView.view.width
                height: 60
                border.width: modelData.id === region.timeZone ? 3 : 1
                border.color: "black"
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    text: modelData.city + "   " + modelData.offset
                    textFormat: Text.PlainText
                    font.pixelSize: 26
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: region.setTimeZone(modelData.id)
                }
            }
        }
    }

    Component.onCompleted: {
        showArea(area)
        logState()
        if (args.zone !== undefined)
            region.setTimeZone(args.zone)
        if (args.detect)
            region.detect()
    }
}
