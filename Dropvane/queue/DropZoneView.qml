import QtQuick
import Dropvane.Views

// The dashed drop target of the dropper: inviting at rest, stronger while a
// file drag is under way, blue while one is over it. A click asks for the file
// chooser. The hosting pane registers the drop and says when it is targeted.
Item {
    id: zone

    // A file drag is over the drop area.
    required property bool isTargeted
    // A file drag is under way somewhere on screen.
    required property bool isReady
    // False while the zone is partly scrolled out of a pane: its dashes, a
    // Shape, would draw beyond the pane's clip.
    property bool showsBorder: true

    readonly property bool isHovered: tip.hovered
    readonly property bool isStrong: isReady || isTargeted
    readonly property string title: isStrong ? "Drop to send" : "Drop files here"
    readonly property string toolTip: "Click to choose files"

    // Set by the states below; ready and targeted changes animate, hover does not.
    property color contentColor: Brand.withOpacity(Brand.warmGray, 0.7)
    property color borderColor: Brand.withOpacity(Brand.warmGray, 0.3)
    property real borderWidth: 2
    property color fillColor: "transparent"

    signal openFilePicker

    // The least a pane short of room may give it: the icon and both lines whole,
    // 14 points clear of the border above and below.
    readonly property real compactHeight: Math.ceil(content.height) + 28

    implicitWidth: 280
    implicitHeight: 140
    state: isTargeted ? "targeted" : isReady ? "ready" : isHovered ? "hovered" : "rest"

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: toolTip
    function accessiblePressAction() {
        zone.openFilePicker();
    }
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            zone.openFilePicker();
            event.accepted = true;
        }
    }

    states: [
        State {
            name: "targeted"

            PropertyChanges {
                zone.contentColor: Brand.notificationBlue
                zone.borderColor: Brand.notificationBlue
                zone.borderWidth: 3
                zone.fillColor: Brand.withOpacity(Brand.notificationBlue, 0.1)
            }
        },
        State {
            name: "ready"

            PropertyChanges {
                zone.contentColor: Brand.withOpacity(Brand.warmGray, 0.95)
                zone.borderColor: Brand.withOpacity(Brand.warmGray, 0.75)
                zone.borderWidth: 3
                zone.fillColor: Brand.withOpacity(Brand.warmGray, 0.06)
            }
        },
        State {
            name: "hovered"

            PropertyChanges {
                zone.contentColor: Brand.withOpacity(Brand.warmGray, 0.5)
            }
        },
        State {
            name: "rest"
        }
    ]
    transitions: [
        Transition {
            from: "rest"
            to: "hovered"
        },
        Transition {
            from: "hovered"
            to: "rest"
        },
        Transition {
            ColorAnimation {
                duration: 150
                easing.type: Easing.OutQuad
            }
            NumberAnimation {
                property: "borderWidth"
                duration: 150
                easing.type: Easing.OutQuad
            }
        }
    ]

    Rectangle {
        id: fill
        objectName: "fill"

        anchors.fill: parent
        radius: 10
        color: zone.fillColor
    }

    CornerShape {
        id: border
        objectName: "border"

        anchors.fill: parent
        topLeftRadius: 10
        topRightRadius: 10
        bottomLeftRadius: 10
        bottomRightRadius: 10
        visible: zone.showsBorder
        inset: zone.borderWidth / 2
        strokeColor: zone.borderColor
        strokeWidth: zone.borderWidth
        dashes: [6, 6]
    }

    Row {
        id: content
        objectName: "content"

        anchors.centerIn: parent
        spacing: 10

        Symbol {
            id: plus
            objectName: "plus"

            anchors.verticalCenter: parent.verticalCenter
            name: "plus.circle"
            size: 20
            color: zone.contentColor
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Text {
                id: titleText
                objectName: "titleText"

                text: zone.title
                color: zone.contentColor
                font: Brand.face(zone.isStrong ? "Montserrat-SemiBold" : "Montserrat-Regular", 16)
                textFormat: Text.PlainText
            }

            Text {
                id: subtitleText
                objectName: "subtitleText"

                text: "As many as you like, or a folder"
                color: zone.contentColor
                opacity: 0.7
                font: Brand.face("Montserrat-Regular", 11)
                textFormat: Text.PlainText
            }
        }
    }

    MouseArea {
        id: pointer
        objectName: "pointer"

        anchors.fill: parent
        onClicked: zone.openFilePicker()
    }

    FocusRing {
        control: zone
        cornerRadius: 12
    }

    ToolTipArea {
        id: tip

        text: zone.toolTip
    }
}
