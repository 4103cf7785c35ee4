import QtQuick
import Dropvane.Views

// Marks the control that has the keyboard, while the user works the dock from
// it; nothing is drawn otherwise.
Rectangle {
    required property Item control
    property real cornerRadius: 6

    anchors.fill: parent
    anchors.margins: -2
    visible: control.activeFocus
    radius: cornerRadius + 2
    color: "transparent"
    border.color: Brand.notificationBlue
    border.width: 2
}
