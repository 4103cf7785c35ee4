import QtQuick
import Dropvane.Views

// Lines marked "qmllint disable unqualified" name ids outside a delegate:
// valid QML, which qmllint 6.4 cannot follow.
// The dropper card: header, then either the sign-in pane or the account menu,
// the drop zone, the queue's summary and rows, and the inbox button. The whole
// card takes dropped files while somebody is signed in.
Item {
    id: pane

    required property DockPanelController dock
    required property SessionStore session
    required property UploadQueue queue

    readonly property bool dockedRight: dock.edge === DockValues.right
    readonly property bool isFull: dock.mode === DockValues.full
    readonly property bool isSignedIn: session.isSignedIn
    readonly property var email: PaneTexts.currentEmail(session.accounts, session.currentAccountId)
    readonly property bool isDropTargeted: dropArea.containsDrag
    readonly property bool hasItems: queue.itemCount > 0

    // The first control of the card, as Tab reaches it.
    function focusFirst() {
        const first = pane.nextItemInFocusChain(true);
        if (first)
            first.forceActiveFocus(Qt.OtherFocusReason);
    }

    // After the control that had the keyboard went away: the summary while
    // there are rows, else the drop zone; signed out, the first control.
    function focusRemaining() {
        if (signedInLoader.item)
            focusRemainingRequested();
        else
            focusFirst();
    }

    signal focusRemainingRequested

    // A sentence for a screen reader, said without moving its focus.
    signal announce(string text)

    CornerShape {
        id: card
        objectName: "card"

        anchors.fill: parent
        fillColor: "white"
        topLeftRadius: pane.dockedRight ? 12 : 0
        bottomLeftRadius: pane.dockedRight ? 12 : 0
        topRightRadius: pane.dockedRight ? 0 : 12
        bottomRightRadius: pane.dockedRight ? 0 : 12
    }

    // Behind the content, so that the controls keep their clicks; drops land here.
    DropArea {
        id: dropArea
        objectName: "dropArea"

        anchors.fill: parent
        keys: ["text/uri-list"]
        enabled: pane.isSignedIn
        onDropped: dropped => {
            if (!pane.isSignedIn)
                return;
            if (DropIntake.loadFileURLs(dropped.urls, urls => pane.dock.handleDrop(urls)))
                dropped.accept(Qt.CopyAction);
        }
    }

    Item {
        id: content
        objectName: "content"

        anchors {
            fill: parent
            margins: 16
        }

        Row {
            id: header
            objectName: "header"

            width: parent.width
            height: 40
            spacing: 6

            LogoButton {
                id: logo
                objectName: "logo"

                anchors.verticalCenter: parent.verticalCenter
                size: 40
                toolTip: "Open Dropvane in your browser"
                onClicked: ServiceLinks.openDashboard(pane.email)
            }

            Item {
                width: header.width - logo.width - instructionsIcon.width - pinIcon.width - tuckIcon.width
                       - 4 * header.spacing
                height: 1
            }

            HeaderIcon {
                id: instructionsIcon
                objectName: "instructionsIcon"

                anchors.verticalCenter: parent.verticalCenter
                symbol: pane.isFull ? "sidebar.squares.left" : "info.circle"
                help: pane.isFull ? "Hide instructions" : "Instructions"
                active: pane.isFull
                onActivated: pane.dock.toggleInstructions()
            }

            HeaderIcon {
                id: pinIcon
                objectName: "pinIcon"

                anchors.verticalCenter: parent.verticalCenter
                symbol: pane.dock.isPinned ? "pin.fill" : "pin"
                help: pane.dock.isPinned ? "Keep open: on" : "Keep open: off"
                accessibleName: "Keep open"
                isSwitch: true
                active: pane.dock.isPinned
                onActivated: pane.dock.isPinned = !pane.dock.isPinned
                function accessibleToggleAction() {
                    pane.dock.isPinned = !pane.dock.isPinned;
                }
            }

            HeaderIcon {
                id: tuckIcon
                objectName: "tuckIcon"

                anchors.verticalCenter: parent.verticalCenter
                symbol: pane.dockedRight ? "chevron.right" : "chevron.left"
                help: "Tuck away"
                active: false
                enabled: !pane.dock.isPinned
                opacity: pane.dock.isPinned ? 0.3 : 1
                onActivated: pane.dock.collapse()
            }
        }

        // Below the header: when the card is lower than its parts need, the list
        // gives up rows down to three, then the drop zone lowers to its compact
        // height; below that the list reaches down to the card's visible edge and
        // the inbox button waits under it, reached by scrolling this part.
        Flickable {
            id: scroller
            objectName: "scroller"

            // Out to the card's edges, as the account strip reaches them.
            x: -16
            y: header.height + 12
            width: content.width + 32
            height: content.height - y
            contentWidth: width
            contentHeight: Math.max(height, body.neededHeight)
            interactive: contentHeight > height
            clip: interactive
            boundsBehavior: Flickable.StopAtBounds

            // Whether a part of the signed-in body (which fills it) shows whole
            // in the visible part. The software scene graph clips no Shape (the
            // drop zone's dashes, the inbox button), so those show only whole
            // while this part scrolls.
            function showsWhole(item) {
                if (!interactive)
                    return true;
                return item.y >= contentY - 0.5 && item.y + item.height <= contentY + height + 0.5;
            }

            // The control the keyboard reaches comes into view.
            function reveal(item) {
                if (!interactive || !item)
                    return;
                const at = item.mapToItem(body, 0, 0);
                if (at.y < contentY)
                    contentY = Math.max(0, at.y - 4);
                else if (at.y + item.height > contentY + height)
                    contentY = Math.min(contentHeight - height, at.y + item.height - height + 4);
            }

            Connections {
                target: pane.Window.window

                function onActiveFocusItemChanged() {
                    const item = pane.Window.window.activeFocusItem;
                    for (let up = item; up; up = up.parent) {
                        if (up === body) {
                            // After a list has brought its row into its own view.
                            Qt.callLater(scroller.reveal, item);
                            return;
                        }
                    }
                }
            }

            Item {
                id: body
                objectName: "body"

                // What the pane loaded below needs at the least; it says so itself.
                property real neededHeight: 0

                x: 16
                width: content.width
                height: scroller.contentHeight

                Loader {
                    id: signInLoader
                    objectName: "signInLoader"

                    anchors.fill: parent
                    active: !pane.isSignedIn
                    sourceComponent: Item {
                        id: signedOut
                        objectName: "signedOut"

                        // The invitation whole, and a row of the waiting list when there is one.
                        Binding {
                            target: body // qmllint disable unqualified
                            property: "neededHeight"
                            value: signInPane.neededHeight + (waitingList.visible ? 12 + Math.min(waitingList.contentHeight, waitingList.rowHeight) : 0)
                        }

                        SignInPane {
                            id: signInPane
                            objectName: "signInPane"

                            anchors {
                                top: parent.top
                                left: parent.left
                                right: parent.right
                                bottom: waitingList.visible ? waitingList.top : parent.bottom
                                bottomMargin: waitingList.visible ? 12 : 0
                            }
                            session: pane.session // qmllint disable unqualified
                        }

                        // Files handed over meanwhile wait here ("Sign in to send") until somebody signs in.
                        UploadList {
                            id: waitingList
                            objectName: "signedOutList"

                            anchors {
                                left: parent.left
                                right: parent.right
                                bottom: parent.bottom
                            }
                            // Up to half the pane, never taking the invitation's room.
                            height: Math.min(contentHeight, Math.max(Math.min(signedOut.height / 2, signedOut.height - 12 - signInPane.neededHeight), rowHeight))
                            visible: pane.hasItems // qmllint disable unqualified
                            model: pane.queue.items // qmllint disable unqualified
                            onRetryRequested: itemId => pane.queue.retry(itemId) // qmllint disable unqualified
                            onStopRequested: itemId => pane.queue.stop(itemId) // qmllint disable unqualified
                            onRemoveRequested: itemId => pane.queue.remove(itemId) // qmllint disable unqualified
                        }
                    }
                }

                Loader {
                    id: signedInLoader
                    objectName: "signedInLoader"

                    anchors.fill: parent
                    active: pane.isSignedIn
                    sourceComponent: Item {
                        id: signedIn
                        objectName: "signedIn"

                        Connections {
                            target: pane // qmllint disable unqualified

                            function onFocusRemainingRequested() {
                                if (summaryText.visible)
                                    summaryText.forceActiveFocus(Qt.OtherFocusReason);
                                else
                                    zone.forceActiveFocus(Qt.OtherFocusReason);
                            }
                        }

                        // What the visible part of the card offers, and what the parts
                        // other than the zone and the list take of it.
                        readonly property real offered: scroller.height // qmllint disable unqualified
                        readonly property real aboveZone: accountMenu.y + accountMenu.height + 12
                        readonly property real aboveList: aboveZone + zone.height + (summary.visible ? 12 + summary.height : 0) + (list.visible ? 12 : 0)
                        readonly property real zoneRoom: offered - aboveZone - (summary.visible ? 12 + summary.height : 0)
                                                         - (list.visible ? 12 + list.minimumHeight : 0) - 12 - inbox.height
                        // Everything shows at once, the zone at least compact.
                        readonly property bool fits: zoneRoom >= zone.compactHeight

                        Binding {
                            target: body // qmllint disable unqualified
                            property: "neededHeight"
                            // Scrolling, the list reaches down to the visible edge (never
                            // below its three rows), so that no part is cut there at rest.
                            value: signedIn.fits ? signedIn.offered
                                                 : signedIn.aboveList + (list.visible ? Math.max(list.minimumHeight, signedIn.offered - signedIn.aboveList) : 0) + 12 + inbox.height
                        }

                        Connections {
                            target: pane.dock // qmllint disable unqualified

                            function onMouseDownAnywhere() {
                                accountMenu.mouseDownAnywhere();
                            }

                            function onActiveWindowChanged(window: var) {
                                accountMenu.activeWindowChanged(window);
                            }
                        }

                        AccountMenu {
                            id: accountMenu
                            objectName: "accountMenu"

                            // Out to the card's edges.
                            x: -16
                            y: 4
                            width: signedIn.width + 32
                            session: pane.session // qmllint disable unqualified
                            dockedRight: pane.dockedRight // qmllint disable unqualified
                            onAnnounce: text => pane.announce(text) // qmllint disable unqualified
                        }

                        DropZoneView {
                            id: zone
                            objectName: "zone"

                            anchors {
                                top: accountMenu.bottom
                                topMargin: 12
                            }
                            width: parent.width
                            height: Math.max(compactHeight, Math.min(140, signedIn.zoneRoom))
                            showsBorder: scroller.interactive ? scroller.showsWhole(zone) : true // qmllint disable unqualified
                            isTargeted: pane.isDropTargeted // qmllint disable unqualified
                            isReady: pane.dock.isDraggingFile // qmllint disable unqualified
                            onOpenFilePicker: DropIntake.presentFilePicker(urls => pane.dock.handleDrop(urls)) // qmllint disable unqualified
                        }

                        Item {
                            id: summary
                            objectName: "summary"

                            anchors {
                                top: zone.bottom
                                topMargin: 12
                            }
                            width: parent.width
                            height: visible ? Math.max(summaryText.implicitHeight, clearFinished.implicitHeight) : 0
                            visible: pane.hasItems // qmllint disable unqualified

                            Text {
                                id: summaryText
                                objectName: "summaryText"

                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: !visible
                                // Tab reaches it, so a screen reader reads it out among the controls.
                                activeFocusOnTab: true

                                anchors.verticalCenter: parent.verticalCenter
                                // Throttled while files are sent: a text laid out and drawn once per file
                                // cost a third of the time of a folder of thousands of small files.
                                text: PaneTexts.progress(pane.queue.shownCompletedCount, pane.queue.shownItemCount, pane.queue.shownFailedCount) // qmllint disable unqualified
                                textFormat: Text.PlainText
                                color: Brand.warmGray
                                font: Brand.face("Montserrat-Regular", 13)

                                FocusRing {
                                    control: summaryText // qmllint disable unqualified
                                    cornerRadius: 4
                                }
                            }

                            Text {
                                id: clearFinished
                                objectName: "clearFinished"

                                anchors {
                                    right: parent.right
                                    verticalCenter: parent.verticalCenter
                                }
                                visible: pane.queue.shownCompletedCount + pane.queue.shownFailedCount > 0 // qmllint disable unqualified
                                text: "Clear finished"
                                textFormat: Text.PlainText
                                color: Brand.notificationBlue
                                font: Brand.face("Montserrat-Regular", 13)

                                Accessible.role: Accessible.Button
                                Accessible.name: text
                                Accessible.ignored: !visible
                                function accessiblePressAction() {
                                    pane.queue.clearFinishedItems(); // qmllint disable unqualified
                                }
                                activeFocusOnTab: true
                                Keys.onPressed: event => {
                                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                                        pane.queue.clearFinishedItems(); // qmllint disable unqualified
                                        event.accepted = true;
                                    }
                                }

                                FocusRing {
                                    control: clearFinished // qmllint disable unqualified
                                    cornerRadius: 4
                                }

                                MouseArea {
                                    anchors.fill: parent
                                    anchors.margins: -4
                                    onClicked: pane.queue.clearFinishedItems() // qmllint disable unqualified
                                }
                            }
                        }

                        UploadList {
                            id: list
                            objectName: "list"

                            anchors {
                                top: summary.bottom
                                topMargin: 12
                                bottom: inbox.top
                                bottomMargin: 12
                            }
                            width: parent.width
                            visible: pane.hasItems // qmllint disable unqualified
                            model: pane.queue.items // qmllint disable unqualified
                            onRetryRequested: itemId => pane.queue.retry(itemId) // qmllint disable unqualified
                            onStopRequested: itemId => pane.queue.stop(itemId) // qmllint disable unqualified
                            onRemoveRequested: itemId => pane.queue.remove(itemId) // qmllint disable unqualified
                        }

                        // The list's scroll indicator, shown whenever the rows do not all
                        // fit, in the room the rows then leave on their right. Drawn here
                        // rather than taken from QtQuick.Controls, whose libraries and
                        // styles would stay loaded all day for this bar.
                        Rectangle {
                            id: scrollIndicator
                            objectName: "scrollIndicator"

                            readonly property real track: list.height - 4
                            readonly property real ratio: list.visibleArea.heightRatio
                            // How far the list is scrolled, from 0 at the top to 1 at the end.
                            readonly property real scrolled: ratio < 1 ? Math.max(0, Math.min(1, list.visibleArea.yPosition / (1 - ratio))) : 0

                            x: list.x + list.width - width - 2
                            y: list.y + 2 + scrolled * (track - height)
                            width: 5
                            height: Math.max(20, ratio * track)
                            radius: width / 2
                            color: Qt.rgba(0, 0, 0, 0.35)
                            visible: list.visible && list.overflows
                        }

                        BrandButton {
                            id: inbox
                            objectName: "inbox"

                            anchors.bottom: parent.bottom
                            width: parent.width
                            // Still in the keyboard's reach while out of view: focused, it scrolls in.
                            opacity: scroller.interactive && !scroller.showsWhole(inbox) ? 0 : 1 // qmllint disable unqualified
                            text: "Open your Inbox"
                            symbol: "arrow.up.forward.app"
                            toolTip: "See what's been read and where it goes, in your browser"
                            onClicked: ServiceLinks.openInbox(pane.session.selectedSpaceId, pane.email) // qmllint disable unqualified
                        }
                    }
                }
            }
        }

        // The card's scroll indicator, beside the list's when both scroll.
        Rectangle {
            id: cardScrollIndicator
            objectName: "cardScrollIndicator"

            readonly property real track: scroller.height - 4
            readonly property real ratio: scroller.visibleArea.heightRatio
            readonly property real scrolled: ratio < 1 ? Math.max(0, Math.min(1, scroller.visibleArea.yPosition / (1 - ratio))) : 0

            x: content.width + 16 - width - 4
            y: scroller.y + 2 + scrolled * (track - height)
            width: 5
            height: Math.max(20, ratio * track)
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.35)
            visible: scroller.interactive
        }
    }
}
