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

    // One row: less than this and the list shows nothing of use.
    readonly property real minimumHeight: 48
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
    }

    function keep(first, last) {
        // Rows added in the same turn count as one addition.
        const more = showLater.running && keptFrom >= 0;
        keptFrom = more ? Math.min(keptFrom, first) : first;
        keptTo = more ? Math.max(keptTo, last) : last;
        showLater.restart();
    }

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

        width: ListView.view.width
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
