import QtQuick
import Dropvane.Views

// One file of the upload queue: its state as an icon, its name and a status
// line, a thin bar of the bytes sent while sending, a stop button while it
// waits or sends, a retry button once it has failed. A click on the row asks
// to clear it.
Item {
    id: row

    required property string fileName
    // "waiting", "uploading", "complete" or "failed"
    required property string itemState
    // The failure's message, shown as it is; for a waiting row what it waits
    // for ("Sign in to send"), or empty.
    required property string message
    // The space's name captured with the file, or undefined.
    required property var spaceName
    // While sending: the share of the file sent, 0 to 1; below 0 while the
    // file is checksummed before anything is sent.
    property real progress: 0

    readonly property bool isFailed: itemState === "failed"
    readonly property bool isActive: itemState === "waiting" || itemState === "uploading"
    readonly property bool isRetryHovered: retryTip.hovered
    readonly property bool isStopHovered: stopTip.hovered
    // The row's state as a screen reader says it, after the file's name.
    readonly property string spokenState: {
        switch (itemState) {
        case "waiting":
            return message !== "" ? "waiting: " + message : "waiting";
        case "uploading":
            return "sending";
        case "complete":
            return "sent";
        default:
            return message !== "" ? "failed: " + message : "failed";
        }
    }
    // What each of the row's buttons acts on, spoken after the button's own name.
    readonly property string spokenRow: fileName + ", " + spokenState
    readonly property string statusLine: {
        switch (itemState) {
        case "waiting":
            return message !== "" ? message : "Waiting";
        case "uploading":
            return "Sending\u2026";
        case "complete":
            return spaceName ? "In " + spaceName + "'s Inbox" : "In your Inbox";
        default:
            return message;
        }
    }
    // What a click does, after whatever the row had to cut short: the name cut
    // in the middle, the status (a failure's reason) cut at the end.
    readonly property string toolTip: {
        const lines = [];
        if (nameText.truncated)
            lines.push(fileName);
        if (statusText.truncated)
            lines.push(statusLine);
        if (itemState === "complete" || isFailed)
            lines.push("Click to clear");
        return lines.join("\n");
    }

    signal retryRequested
    signal removeRequested
    signal stopRequested

    implicitWidth: 280
    implicitHeight: 48
    height: 48

    Accessible.role: Accessible.ListItem
    Accessible.name: itemState === "complete" ? spokenRow + " to " + (spaceName ? spaceName + "'s Inbox" : "your Inbox") : spokenRow
    Accessible.description: toolTip

    Rectangle {
        id: background
        objectName: "background"

        anchors.fill: parent
        radius: 10
        color: row.isFailed ? Brand.withOpacity(Brand.red, 0.1) : Brand.withOpacity(Brand.warmGray, 0.08)
    }

    // The whole row takes clicks, gaps included; the retry button lies above it.
    MouseArea {
        id: rowArea
        objectName: "rowArea"

        anchors.fill: parent
        onClicked: row.removeRequested()
    }

    ToolTipArea {
        text: row.isRetryHovered || row.isStopHovered ? "" : row.toolTip
    }

    // The row's click ("Click to clear") for a screen reader and the keyboard:
    // a button over the whole row while the row can be cleared. It takes no
    // pointer events; the row's own area does.
    Item {
        id: clearAction
        objectName: "clearAction"

        anchors.fill: parent
        visible: row.itemState === "complete" || row.isFailed

        Accessible.role: Accessible.Button
        Accessible.name: "Clear: " + row.spokenRow
        Accessible.ignored: !visible
        function accessiblePressAction() {
            row.removeRequested();
        }
        activeFocusOnTab: true
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                row.removeRequested();
                event.accepted = true;
            }
        }

        FocusRing {
            control: clearAction
            cornerRadius: 10
        }
    }

    Item {
        id: icon
        objectName: "icon"

        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22

        Symbol {
            id: stateSymbol
            objectName: "stateSymbol"

            anchors.centerIn: parent
            visible: row.itemState !== "uploading"
            name: row.itemState === "waiting" ? "clock" : row.itemState === "complete" ? "checkmark.circle.fill"
                                                                                       : "xmark.circle.fill"
            size: row.itemState === "waiting" ? 18 : 20
            color: row.itemState === "waiting" ? Brand.withOpacity(Brand.warmGray, 0.5)
                                               : row.itemState === "complete" ? Brand.reminderGreen
                                                                              : Brand.withOpacity(Brand.red, 0.7)
        }

        ActivitySpinner {
            id: spinner
            objectName: "spinner"

            anchors.centerIn: parent
            visible: row.itemState === "uploading"
            running: row.itemState === "uploading"
            scale: 0.7
        }
    }

    Column {
        id: texts
        objectName: "texts"

        anchors {
            left: icon.right
            leftMargin: 12
            right: retry.visible ? retry.left : stop.visible ? stop.left : parent.right
            rightMargin: retry.visible || stop.visible ? 12 : 14
            verticalCenter: parent.verticalCenter
        }
        spacing: 2

        Text {
            id: nameText
            objectName: "nameText"

            width: parent.width
            text: row.fileName
            color: Brand.warmGray
            font: Brand.face("Montserrat-Regular", 14)
            elide: Text.ElideMiddle
            maximumLineCount: 1
            textFormat: Text.PlainText
        }

        Text {
            id: statusText
            objectName: "statusText"

            width: parent.width
            text: row.statusLine
            color: row.isFailed ? Brand.withOpacity(Brand.red, 0.7) : Brand.withOpacity(Brand.warmGray, 0.6)
            font: Brand.face("Montserrat-Regular", 11)
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
    }

    // The bytes sent of the file, under the status line; while the file is
    // checksummed a short piece sweeps the track instead. Nothing animates
    // unless that piece shows.
    Item {
        id: bar
        objectName: "progressBar"

        anchors {
            left: texts.left
            right: texts.right
            top: texts.bottom
            topMargin: 3
        }
        height: 3
        visible: row.itemState === "uploading"
        readonly property bool indeterminate: row.progress < 0

        Rectangle {
            objectName: "progressTrack"

            anchors.fill: parent
            radius: height / 2
            color: Brand.withOpacity(Brand.warmGray, 0.15)
        }

        Rectangle {
            id: fill
            objectName: "progressFill"

            // Where the sweeping piece is, 0 to 1 along the track.
            property real sweep

            height: parent.height
            radius: height / 2
            color: Brand.notificationBlue
            width: bar.indeterminate ? bar.width * 0.3 : bar.width * Math.max(0, Math.min(1, row.progress))
            x: bar.indeterminate ? fill.sweep * bar.width * 0.7 : 0

            SequentialAnimation on sweep {
                running: bar.visible && bar.indeterminate
                loops: Animation.Infinite

                NumberAnimation {
                    from: 0
                    to: 1
                    duration: 700
                    easing.type: Easing.InOutQuad
                }
                NumberAnimation {
                    from: 1
                    to: 0
                    duration: 700
                    easing.type: Easing.InOutQuad
                }
            }
        }
    }

    Item {
        id: stop
        objectName: "stop"

        anchors {
            right: parent.right
            rightMargin: 14
            verticalCenter: parent.verticalCenter
        }
        width: 22
        height: 22
        visible: row.isActive

        Accessible.role: Accessible.Button
        Accessible.name: "Stop sending: " + row.spokenRow
        Accessible.ignored: !visible
        function accessiblePressAction() {
            row.stopRequested();
        }
        activeFocusOnTab: true
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                row.stopRequested();
                event.accepted = true;
            }
        }

        FocusRing {
            control: stop
            cornerRadius: 11
        }

        Symbol {
            id: stopSymbol
            objectName: "stopSymbol"

            anchors.centerIn: parent
            name: "stop.circle.fill"
            size: 20
            color: row.isStopHovered ? Brand.notificationBlue : Brand.withOpacity(Brand.warmGray, 0.6)
        }

        MouseArea {
            id: stopArea
            objectName: "stopArea"

            anchors.fill: parent
            onClicked: row.stopRequested()
        }

        ToolTipArea {
            id: stopTip

            text: "Stop sending"
        }
    }

    Item {
        id: retry
        objectName: "retry"

        anchors {
            right: parent.right
            rightMargin: 14
            verticalCenter: parent.verticalCenter
        }
        width: 22
        height: 22
        visible: row.isFailed

        Accessible.role: Accessible.Button
        Accessible.name: "Try again: " + row.spokenRow
        Accessible.ignored: !visible
        function accessiblePressAction() {
            row.retryRequested();
        }
        activeFocusOnTab: true
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                row.retryRequested();
                event.accepted = true;
            }
        }

        FocusRing {
            control: retry
            cornerRadius: 11
        }

        Symbol {
            id: retrySymbol
            objectName: "retrySymbol"

            anchors.centerIn: parent
            name: "arrow.clockwise.circle.fill"
            size: 20
            color: row.isRetryHovered ? Brand.notificationBlue : Brand.withOpacity(Brand.warmGray, 0.6)
        }

        MouseArea {
            id: retryArea
            objectName: "retryArea"

            anchors.fill: parent
            onClicked: row.retryRequested()
        }

        ToolTipArea {
            id: retryTip

            text: "Try again"
        }
    }
}
