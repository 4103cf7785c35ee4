import QtQuick
import Dropvane.Views

// The look of the main action of a pane: a white label on the dock gradient
// in a rounded frame. Pressed wins over hovered; hover changes ease out in 0.15 s.
Item {
    id: style

    required property bool pressed
    required property bool hovered
    property string text
    // A system symbol shown before the text, or none.
    property string symbol

    // 0 at rest, 1 hovered; eased so that everything tied to the hover moves together.
    property real hoverAmount: hovered ? 1 : 0

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 24
    scale: pressed ? 0.98 : 1 + 0.02 * hoverAmount

    Behavior on hoverAmount {
        NumberAnimation {
            duration: 150
            easing.type: Easing.OutQuad
        }
    }

    // Black at 0.1 blurred over 4 points at rest, at 0.2 over 8 hovered: the
    // two cached shadows cross-fade with the hover, so the easing repaints nothing.
    SoftShadow {
        objectName: "restShadow"

        anchors.fill: parent
        radius: 10
        blur: 4
        offsetY: 2
        strength: 0.1 * (1 - style.hoverAmount)
    }

    SoftShadow {
        objectName: "hoverShadow"

        anchors.fill: parent
        radius: 10
        blur: 8
        offsetY: 2
        strength: 0.2 * style.hoverAmount
    }

    CornerShape {
        id: background
        objectName: "background"

        anchors.fill: parent
        topLeftRadius: 10
        topRightRadius: 10
        bottomLeftRadius: 10
        bottomRightRadius: 10
        brandGradient: true
    }

    // The hover's brightness: white added at 0.04, in the same outline as the
    // gradient (a rounded Rectangle is drawn in pieces by the software scene
    // graph, which leave 1-pixel seams once scaled).
    CornerShape {
        objectName: "brightness"

        anchors.fill: parent
        topLeftRadius: 10
        topRightRadius: 10
        bottomLeftRadius: 10
        bottomRightRadius: 10
        fillColor: "white"
        opacity: 0.04 * style.hoverAmount
        visible: opacity > 0
    }

    CornerShape {
        id: border
        objectName: "border"

        anchors.fill: parent
        topLeftRadius: 10
        topRightRadius: 10
        bottomLeftRadius: 10
        bottomRightRadius: 10
        strokeColor: Brand.withOpacity("white", 0.3)
        strokeWidth: 1
    }

    Row {
        id: label
        objectName: "label"

        anchors.centerIn: parent
        spacing: 6

        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: style.symbol !== ""
            name: style.symbol
            size: 16
            color: "white"
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: style.text
            color: "white"
            font: Brand.face("Montserrat-SemiBold", 15)
            textFormat: Text.PlainText
        }
    }
}
