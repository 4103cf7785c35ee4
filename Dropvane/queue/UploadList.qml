import QtQuick
import Dropvane.Views

// Lines marked "qmllint disable unqualified" name the list from inside its
// delegate: valid QML, which qmllint 6.4 cannot follow.
// The queue's rows, one upload row each, in list order. Rows added come into
// view (as many as fit, the first of them always), so the user sees them
// start; shown anew, the list starts at the row where the sending goes on.
// Either stays in view while the list settles, until the user moves the list.
ListView {
    id: list

    // Three rows (or all of them, when fewer) is the least a pane short of room
    // may leave the list; other parts give way before that.
    readonly property int minimumRows: Math.min(count, 3)
    readonly property real rowHeight: 48
    readonly property real minimumHeight: Math.max(1, minimumRows) * rowHeight + Math.max(0, minimumRows - 1) * spacing
    // While the rows do not all fit they narrow by this much on the right,
    // where the pane draws the scroll indicator, so that it never lies over
    // their buttons.
    readonly property bool overflows: contentHeight > height + 0.5
    readonly property real indicatorRoom: overflows ? 9 : 0
    // The rows to keep in view; -1 when none.
    property int keptFrom: -1
    property int keptTo: -1

    signal retryRequested(string itemId)
    signal stopRequested(string itemId)
    signal removeRequested(string itemId)

    function showKept() {
        // Laid out first: a list without height places nothing.
        if (keptFrom < 0 || count === 0 || height <= 0)
            return;
        positionViewAtIndex(Math.min(keptTo, count - 1), ListView.Contain);
        positionViewAtIndex(Math.min(keptFrom, count - 1), ListView.Contain);
        // The row the keyboard is on stays in sight, new rows or not.
        revealFocused();
    }

    // The row holding the keyboard focus (on one of its buttons) comes whole
    // into view; a list scrolled by the user otherwise stays where it is.
    function revealFocused() {
        const window = Window.window;
        if (!window || height <= 0)
            return;
        for (let up = window.activeFocusItem; up; up = up.parent) {
            if (up.parent === contentItem) {
                // The row's own place: a row far out of view may have no index at hand.
                if (up.y < contentY)
                    contentY = up.y;
                else if (up.y + up.height > contentY + height)
                    contentY = up.y + up.height - height;
                return;
            }
        }
    }

    function keep(first, last) {
        // Rows added in the same turn count as one addition.
        const more = showLater.running && keptFrom >= 0;
        keptFrom = more ? Math.min(keptFrom, first) : first;
        keptTo = more ? Math.max(keptTo, last) : last;
        showLater.restart();
    }

    // One list around the rows for a screen reader, every row in it: the
    // list makes rows only near the view, so while a screen reader listens
    // it keeps them all.
    Accessible.role: Accessible.List
    Accessible.name: "Uploads"
    Accessible.ignored: !visible
    cacheBuffer: ScreenReader.isActive ? Math.max(320, count * (48 + spacing)) : 320

    clip: true
    spacing: 8
    boundsBehavior: Flickable.StopAtBounds
    Component.onCompleted: {
        if (model && model.rowToShow) {
            const row = model.rowToShow();
            keep(row, row);
        }
    }
    onHeightChanged: showLater.restart()
    onCountChanged: showLater.restart()
    onMovementStarted: keptFrom = keptTo = -1

    Connections {
        target: list.Window.window

        function onActiveFocusItemChanged() {
            list.revealFocused();
        }
    }

    Connections {
        target: list.model

        function onRowsInserted(parent, first, last) {
            list.keep(first, last);
        }
        function onRowsRemoved() {
            list.keptFrom = list.keptTo = -1;
        }
    }

    // Once the list has its new rows and its place.
    Timer {
        id: showLater

        interval: 0
        onTriggered: list.showKept()
    }

    delegate: UploadRowView {
        required property var model

        width: ListView.view.width - list.indicatorRoom // qmllint disable unqualified
        fileName: model.fileName
        itemState: model.state
        message: model.message
        spaceName: model.spaceName
        progress: model.progress
        onRetryRequested: list.retryRequested(model.itemId) // qmllint disable unqualified
        onStopRequested: list.stopRequested(model.itemId) // qmllint disable unqualified
        onRemoveRequested: list.removeRequested(model.itemId) // qmllint disable unqualified
    }
}
