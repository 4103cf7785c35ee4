import QtQuick
import Dropvane.Views

// Lines marked "qmllint disable unqualified" name ids outside a delegate or a
// loaded component: valid QML, which qmllint 6.4 cannot follow (its
// ComponentBehavior pragma comes with Qt 6.5).

// What the dropper shows until its own pane exists: the drop zone and the
// queue's rows on a card. Files dropped anywhere on it are handed over.
Item {
    id: pane

    // The queue's items (UploadListModel).
    required property var rows
    // A file drag is under way somewhere on screen.
    required property bool isReady

    readonly property bool isTargeted: drop.containsDrag

    signal filesDropped(var urls)
    signal openFilePicker
    signal retryRequested(string itemId)
    signal removeRequested(string itemId)

    Rectangle {
        id: card
        objectName: "card"

        anchors.fill: parent
        radius: 14
        color: Brand.withOpacity("white", 0.94)
    }

    Column {
        id: content
        objectName: "content"

        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        DropZoneView {
            id: zone
            objectName: "zone"

            width: parent.width
            height: 140
            isTargeted: pane.isTargeted
            isReady: pane.isReady
            onOpenFilePicker: pane.openFilePicker()
        }

        ListView {
            id: list
            objectName: "list"

            width: parent.width
            height: parent.height - zone.height - content.spacing
            clip: true
            spacing: 8
            boundsBehavior: Flickable.StopAtBounds
            model: pane.rows

            delegate: UploadRowView {
                required property var model

                width: ListView.view.width
                fileName: model.fileName
                itemState: model.state
                message: model.message
                spaceName: model.spaceName
                onRetryRequested: pane.retryRequested(model.itemId) // qmllint disable unqualified
                onRemoveRequested: pane.removeRequested(model.itemId) // qmllint disable unqualified
            }
        }
    }

    DropArea {
        id: drop
        objectName: "drop"

        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: dropped => {
            if (DropIntake.loadFileURLs(dropped.urls, urls => pane.filesDropped(urls)))
                dropped.accept(Qt.CopyAction);
        }
    }
}
