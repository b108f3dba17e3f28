// The power page of our interface (action "power"): battery, the light with
// its slider, whether the power button was found, and the idle minutes
// before sleep. startArgs may set light and sleepMinutes as a person would,
// and sleep: true puts the tablet to sleep as the sleep button does; the
// page logs what the power service answers on standard error, and quit: true
// ends the shell then.
import QtQuick

Rectangle {
    id: page
    property var args: ({})

    anchors.fill: parent
    z: 2
    color: "white"

    function report() {
        console.log("power light " + power.light + " lightAvailable " + power.lightAvailable
                    + " sleepMinutes " + power.sleepMinutes + " powerKey " + power.powerKey
                    + " wokeForAlarm " + power.wokeForAlarm())
    }

    Component.onCompleted: {
        if (args.light !== undefined)
            power.light = args.light
        if (args.sleepMinutes !== undefined)
            power.sleepMinutes = args.sleepMinutes
        if (args.sleep)
            power.sleepNow()
        report()
        if (args.quit)
            Qt.quit()
    }

    Connections {
        target: power
        function onLightChanged() { console.log("power lightChanged " + power.light) }
        function onSleepMinutesChanged() { console.log("power sleepMinutesChanged " + power.sleepMinutes) }
        function onPowerPressed() { console.log("power pressed") }
        function onIdle() { console.log("power idle") }
        function onResumed() { console.log("power resumed") }
        function onSleepFailed() { console.log("power sleepFailed") }
        function onBatteryEmpty() { console.log("power batteryEmpty") }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 48
        spacing: 32

        Text {
            text: "Power"
            font.pixelSize: 64
            font.bold: true
        }
        Text {
            text: "Battery " + (sys.battery < 0 ? "none" : sys.battery + " %") + (sys.charging ? ", charging" : "")
            font.pixelSize: 32
        }
        Text {
            text: power.powerKey ? "Power button found" : "No power button"
            font.pixelSize: 32
        }

        Rectangle {
            width: 320
            height: 72
            border.width: 3
            Text {
                anchors.centerIn: parent
                text: "Sleep now"
                font.pixelSize: 32
            }
            MouseArea {
                anchors.fill: parent
                onClicked: power.sleepNow()
            }
        }

        Text {
            text: power.lightAvailable ? "Light " + power.light : "No front light"
            font.pixelSize: 32
        }
        Rectangle {
            id: slider
            visible: power.lightAvailable
            width: parent.width
            height: 72
            border.width: 3
            Rectangle {
                width: parent.width * power.light / 100
                height: parent.height
                color: "black"
            }
            MouseArea {
                anchors.fill: parent
                function setFrom(x) { power.light = Math.max(0, Math.min(100, Math.round(x / width * 100))) }
                onPressed: (mouse) => setFrom(mouse.x)
                onPositionChanged: (mouse) => setFrom(mouse.x)
            }
        }

        Row {
            spacing: 24
            Text {
                text: power.sleepMinutes > 0 ? "Sleep after " + power.sleepMinutes + " min" : "Never sleep"
                font.pixelSize: 32
                width: 420
            }
            Repeater {
                model: [{"label": "−", "step": -1}, {"label": "+", "step": 1}]
                Rectangle {
                    width: 96
                    height: 72
                    border.width: 3
                    Text {
                        anchors.centerIn: parent
                        text: modelData.label
                        font.pixelSize: 40
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: power.sleepMinutes = power.sleepMinutes + modelData.step
                    }
                }
            }
        }
    }
}
