import QtQuick
import Dropvane.Views

// Lines marked "qmllint disable unqualified" name ids outside a delegate or a
// loaded component: valid QML, which qmllint 6.4 cannot follow (its
// ComponentBehavior pragma comes with Qt 6.5).

// Everything the dock's window shows, per mode and edge: the edge tab, or the
// dropper (with the instructions on the interior side in full mode), always on
// the dock gradient, rounded on the interior side only. The only view that
// reaches the stores; what it shows follows from them.
Item {
    id: root

    required property DockPanelController dock
    required property UploadQueue queue
    required property SessionStore session

    readonly property bool dockedRight: dock.edge === DockValues.right
    readonly property bool isTab: dock.mode === DockValues.tab
    readonly property bool isFull: dock.mode === DockValues.full
    readonly property real tabRadius: 10
    readonly property real dropperRadius: 16
    readonly property real cornerRadius: isTab ? tabRadius : dropperRadius
    // How wide the part of the window that shows is: less than the views while
    // the dock opens from the tab or closes into it (set by the window).
    property real shownWidth: width
    // How far that part has come from the tab's width to the dropper's, 0 to 1.
    readonly property real revealed: Math.min(1, Math.max(0, (shownWidth - DockValues.tabWidth) / (DockValues.dropperWidth - DockValues.tabWidth)))

    // The dropper's first control is to take the keyboard once it is there.
    property bool focusWhenOpen: false

    // To the dropper: focus its first control, or what remains of it.
    signal focusFirstRequested
    signal focusRemainingRequested

    // Escape that no control took collapses the dropper.
    Keys.onEscapePressed: dock.collapse()

    onIsTabChanged: {
        if (isTab)
            keyboard.giveBack();
    }

    // The keyboard for the dropper, its first control focused: asked for from
    // the status menu, the application's action, or by pressing the tab.
    function openWithKeyboard() {
        focusWhenOpen = true;
        if (isTab)
            dock.toggle();
        focusDropper();
    }

    function focusDropper() {
        if (!focusWhenOpen || !paneLoader.item)
            return;
        focusWhenOpen = false;
        keyboard.take();
        root.focusFirstRequested();
    }

    Connections {
        target: root.dock

        function onKeyboardFocusRequested() {
            root.openWithKeyboard();
        }
    }

    // While the user works the dock from the keyboard the focus never falls
    // nowhere (a cleared row, "Clear finished" gone): it goes to what remains.
    Connections {
        target: root.Window.window

        function onActiveFocusItemChanged() {
            if (keyboard.taken && !root.isTab && !root.hasFocusedControl())
                refocus.restart();
        }
    }

    // A control that had the focus and is hidden keeps it, unseen and unsaid.
    Connections {
        target: root.Window.window ? root.Window.window.activeFocusItem : null
        ignoreUnknownSignals: true

        function onVisibleChanged() {
            if (keyboard.taken && !root.isTab && !root.hasFocusedControl())
                refocus.restart();
        }
    }

    function hasFocusedControl() {
        const window = root.Window.window;
        const item = window ? window.activeFocusItem : null;
        return item !== null && item !== window.contentItem && item.visible;
    }

    // Once the change that took the focus away is over.
    Timer {
        id: refocus

        interval: 0
        onTriggered: root.focusRemaining()
    }

    function focusRemaining() {
        if (keyboard.taken && !root.isTab && paneLoader.item && !hasFocusedControl())
            root.focusRemainingRequested();
    }

    // Tells a screen reader `text` without moving its focus.
    function announce(text) {
        announcement.say(text);
    }

    Connections {
        target: root.queue

        function onAnnounced(text) {
            root.announce(text);
        }
    }

    // A Qt 6.4 application has no announcement of its own to send; a
    // notification coming up is what screen readers speak at once (Orca
    // presents a notification as it shows, wherever the focus is). Made anew
    // for each sentence, since an item coming into the tree is what is told;
    // here rather than in the dropper, whose items, torn down, would tell it
    // again.
    Loader {
        id: announcement
        objectName: "announcement"

        property string text

        function say(line) {
            active = false;
            text = line;
            active = true;
            hideLater.restart();
        }

        active: false
        // A size of its own: an item of none is not showing to a screen reader.
        sourceComponent: Item {
            width: 1
            height: 1
            Accessible.role: Accessible.Notification
            Accessible.name: announcement.text // qmllint disable unqualified
        }

        Timer {
            id: hideLater

            interval: 5000
            onTriggered: announcement.active = false
        }
    }

    // The keyboard, only while the user asked for it (see KeyboardFocus).
    KeyboardFocus {
        id: keyboard
        objectName: "keyboardFocus"
    }

    CornerShape {
        id: gradient
        objectName: "gradient"

        anchors.fill: parent
        topLeftRadius: root.dockedRight ? root.cornerRadius : 0
        bottomLeftRadius: root.dockedRight ? root.cornerRadius : 0
        topRightRadius: root.dockedRight ? 0 : root.cornerRadius
        bottomRightRadius: root.dockedRight ? 0 : root.cornerRadius
        brandGradient: true
    }

    // Without a compositing manager the window itself takes the rounded outline.
    // Its corners grow with the part that shows, from the tab's to the dropper's.
    WindowMask {
        objectName: "windowMask"
        radius: root.isTab ? root.cornerRadius : Math.round(root.tabRadius + (root.dropperRadius - root.tabRadius) * root.revealed)
        roundLeft: root.dockedRight
        roundRight: !root.dockedRight
    }

    Loader {
        id: tabLoader
        objectName: "tabLoader"

        anchors.fill: parent
        // Made anew each time the tab shows, so its hover starts false.
        active: root.isTab
        sourceComponent: EdgeTab {
            objectName: "edgeTab"
            dockedRight: root.dockedRight // qmllint disable unqualified
            isTargeted: root.dock.isTabTargeted // qmllint disable unqualified
            isBusy: root.queue.isBusy // qmllint disable unqualified
            onToggleRequested: root.dock.toggle() // qmllint disable unqualified
            onOpenWithKeyboard: root.openWithKeyboard() // qmllint disable unqualified
            onTabDragChanged: root.dock.tabDragChanged() // qmllint disable unqualified
            onTabDragEnded: root.dock.tabDragEnded() // qmllint disable unqualified
            onTargetedChanged: targeted => root.dock.isTabTargeted = targeted // qmllint disable unqualified
            onFilesDropped: urls => root.dock.handleDrop(urls) // qmllint disable unqualified
        }
    }

    Loader {
        id: paneLoader
        objectName: "paneLoader"

        anchors.fill: parent
        active: !root.isTab
        onLoaded: root.focusDropper()
        sourceComponent: Item {
            id: panes
            objectName: "panes"

            Connections {
                target: root // qmllint disable unqualified

                function onFocusFirstRequested() {
                    dropper.focusFirst(); // qmllint disable unqualified
                }

                function onFocusRemainingRequested() {
                    dropper.focusRemaining(); // qmllint disable unqualified
                }
            }

            Row {
                id: row
                objectName: "row"

                anchors {
                    top: parent.top
                    bottom: parent.bottom
                    topMargin: 10
                    bottomMargin: 10
                    right: root.dockedRight ? parent.right : undefined // qmllint disable unqualified
                    left: root.dockedRight ? undefined : parent.left // qmllint disable unqualified
                }
                spacing: 10
                layoutDirection: root.dockedRight ? Qt.LeftToRight : Qt.RightToLeft // qmllint disable unqualified
                // Padding on the interior side only.
                leftPadding: root.dockedRight ? 10 : 0 // qmllint disable unqualified
                rightPadding: root.dockedRight ? 0 : 10 // qmllint disable unqualified

                InstructionsPane {
                    id: instructions
                    objectName: "instructions"

                    width: 330
                    height: row.height
                    visible: root.isFull || opacity > 0 // qmllint disable unqualified
                    opacity: root.isFull ? 1 : 0 // qmllint disable unqualified
                    onOpenDemo: ServiceLinks.openNativeApps()

                    // In from the window's leading edge docked right, its trailing edge
                    // docked left (from just beyond it: its own width and the padding), fading.
                    transform: Translate {
                        objectName: "instructionsSlide"

                        x: (root.isFull ? 0 : 1) * (root.dockedRight ? -1 : 1) * (instructions.width + 10) // qmllint disable unqualified

                        Behavior on x {
                            NumberAnimation {
                                duration: 220
                                easing.type: Easing.InOutQuad
                            }
                        }
                    }

                    Behavior on opacity {
                        NumberAnimation {
                            duration: 220
                            easing.type: Easing.InOutQuad
                        }
                    }
                }

                DropperPane {
                    id: dropper
                    objectName: "dropper"

                    width: 290
                    height: row.height
                    dock: root.dock // qmllint disable unqualified
                    session: root.session // qmllint disable unqualified
                    queue: root.queue // qmllint disable unqualified
                    onAnnounce: text => root.announce(text) // qmllint disable unqualified
                }
            }
        }
    }
}
