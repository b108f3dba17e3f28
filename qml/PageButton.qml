// A framed text button of our settings pages.
import QtQuick

Rectangle {
    property alias text: label.text
    property bool enabled: true
    signal clicked()
    width: label.implicitWidth + 32
    height: 56
    radius: 8
    border.width: 2
    border.color: enabled ? "black" : "#999999"
    Text {
        id: label
        anchors.centerIn: parent
        font.pixelSize: 24
        color: parent.enabled ? "black" : "#999999"
    }
    MouseArea {
        anchors.fill: parent
        onClicked: if (parent.enabled) parent.clicked()
    }
}
