import QtQuick
import Dropvane.Views

// The collapsed dock: the brand mark reading along the edge, the upload
// spinner at the top, the logo at the bottom. A click toggles the dock, a drag
// of 4 points or more moves it along the edge, and files can be dropped on it.
Item {
    id: tab

    required property bool dockedRight
    // A drag carrying files is over the tab (the controller's isTabTargeted).
    required property bool isTargeted
    // Some upload is waiting or running.
    required property bool isBusy

    readonly property bool isHovered: hover.hovered
    readonly property string toolTip: "Dropvane: click to open, or drop files here"
    // 0 at rest, 1 hovered; hover changes ease out in 0.15 s.
    property real hoverAmount: isHovered ? 1 : 0

    signal toggleRequested
    // Opened from the keyboard or a screen reader: the dropper takes the focus.
    signal openWithKeyboard
    signal tabDragChanged
    signal tabDragEnded
    signal targetedChanged(bool targeted)
    signal filesDropped(var urls)

    implicitWidth: 34
    implicitHeight: 200

    Accessible.role: Accessible.Button
    Accessible.name: toolTip
    function accessiblePressAction() {
        tab.openWithKeyboard();
    }
    // A screen reader moving its focus here lends the dock the keyboard (see
    // KeyboardFocus); Enter or Space then opens the dropper with the focus in it.
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            tab.openWithKeyboard();
            event.accepted = true;
        }
    }

    Behavior on hoverAmount {
        NumberAnimation {
            duration: 150
            easing.type: Easing.OutQuad
        }
    }

    // The tint, in the tab's own outline: rounded on the interior side only.
    CornerShape {
        id: tint
        objectName: "tint"

        anchors.fill: parent
        topLeftRadius: tab.dockedRight ? 10 : 0
        bottomLeftRadius: tab.dockedRight ? 10 : 0
        topRightRadius: tab.dockedRight ? 0 : 10
        bottomRightRadius: tab.dockedRight ? 0 : 10
        fillColor: Brand.withOpacity("white", tab.isTargeted ? 0.25 : 0.14 * tab.hoverAmount)
    }

    // The brand mark: reads upwards docked right, downwards docked left.
    Item {
        id: markFrame
        objectName: "markFrame"

        anchors.centerIn: parent
        anchors.horizontalCenterOffset: tab.dockedRight ? 2 : -2
        anchors.verticalCenterOffset: 6 - 34 / 2
        width: 18
        height: 120
        scale: tab.isTargeted ? 1.0 : 1 + 0.08 * tab.hoverAmount

        Text {
            id: mark
            objectName: "mark"

            anchors.centerIn: parent
            width: 120
            height: 18
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            rotation: tab.dockedRight ? -90 : 90
            text: "DROPVANE"
            color: "white"
            textFormat: Text.PlainText
            font: Brand.face("Montserrat-SemiBold", 12, 2)
        }
    }

    ActivitySpinner {
        id: spinner
        objectName: "spinner"

        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: 16
        height: 16
        color: "white"
        // Its place is kept while idle; it neither shows nor turns then.
        opacity: tab.isBusy ? 1 : 0
        running: tab.isBusy
    }

    SquareLogo {
        id: logo
        objectName: "logo"

        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        size: 34
        rounded: false
        bottomRadius: 10
    }

    HoverHandler {
        id: hover
    }

    TapHandler {
        onTapped: tab.toggleRequested()
    }

    DragHandler {
        id: drag

        target: null
        dragThreshold: 4
        onTranslationChanged: {
            if (active)
                tab.tabDragChanged();
        }
        // Crossing the threshold is the drag's first change.
        onActiveChanged: {
            if (active)
                tab.tabDragChanged();
            else
                tab.tabDragEnded();
        }
    }

    DropArea {
        id: drop
        objectName: "drop"

        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: tab.targetedChanged(true)
        onExited: tab.targetedChanged(false)
        onDropped: dropped => {
            tab.targetedChanged(false);
            const accepted = DropIntake.loadFileURLs(dropped.urls, urls => tab.filesDropped(urls));
            if (accepted)
                dropped.accept(Qt.CopyAction);
        }
    }

    // White: the brand gradient under it is as dark as the dropper's blue ring.
    FocusRing {
        control: tab
        anchors.margins: 2
        cornerRadius: 8
        border.color: "white"
    }

    ToolTipArea {
        text: tab.toolTip
    }
}
