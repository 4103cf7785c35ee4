import QtQuick
import Dropvane.Views

// Makes a label (the logo) behave as a button: it grows under the pointer with
// a shadow and shrinks while pressed; hover changes ease out in 0.15 s.
Item {
    id: style

    required property bool pressed
    required property bool hovered
    property real cornerRadius: 0
    default property alias label: holder.data

    property real hoverAmount: hovered ? 1 : 0

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    scale: pressed ? 0.96 : 1 + 0.06 * hoverAmount

    Behavior on hoverAmount {
        NumberAnimation {
            duration: 150
            easing.type: Easing.OutQuad
        }
    }

    SoftShadow {
        objectName: "shadow"

        anchors.fill: parent
        radius: style.cornerRadius
        strength: 0.2 * style.hoverAmount
        blur: 5
        offsetY: 2
    }

    Item {
        id: holder
        objectName: "holder"

        anchors.fill: parent
    }
}
