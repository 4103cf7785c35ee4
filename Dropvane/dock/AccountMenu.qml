import QtQuick
import QtQuick.Window
import Dropvane.Views

// Lines marked "qmllint disable unqualified" name ids outside a delegate:
// valid QML, which qmllint 6.4 cannot follow.
// Where dropped files go: the selected space and the signed-in address on a
// full-width strip; a click opens the popover with the spaces, the accounts,
// and the commands to add an account and to sign out. The popover is a window
// of its own: it is wider than the dock.
Item {
    id: menu

    required property SessionStore session
    // The popover opens towards the screen's interior.
    required property bool dockedRight

    property bool isOpen: false
    // The popover's row that Enter or Space picks, when worked from the keyboard.
    property int keyRow: -1
    readonly property bool isHovered: hover.hovered
    readonly property var selectedSpace: PaneTexts.selectedSpace(session.spaces, session.selectedSpaceId)
    readonly property var email: PaneTexts.currentEmail(session.accounts, session.currentAccountId)
    readonly property string toolTip: PaneTexts.filesGoTo(session.currentLabel)
    // 0 at rest, 1 hovered or open, eased in 0.12 s.
    property real highlight: isHovered || isOpen ? 1 : 0

    // A sentence for a screen reader: a choice made in the popover.
    signal announce(string text)

    implicitHeight: lines.implicitHeight + 20

    Accessible.role: Accessible.ButtonMenu
    Accessible.name: toolTip !== "" ? toolTip : "Account"
    Accessible.onPressAction: menu.toggle()

    // With the keyboard: Enter or Space opens the popover; while it is open the
    // arrows and Tab go through its rows, Enter or Space picks one, Escape
    // closes it (and goes on to the dock once it is closed).
    activeFocusOnTab: true
    Keys.onPressed: event => {
        const press = event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space;
        if (!isOpen) {
            if (press) {
                toggle();
                event.accepted = true;
            }
            return;
        }
        const rows = menuRows();
        if (event.key === Qt.Key_Escape) {
            isOpen = false;
        } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Tab) {
            keyRow = rows.length > 0 ? (keyRow + 1) % rows.length : -1;
        } else if (event.key === Qt.Key_Up || event.key === Qt.Key_Backtab) {
            keyRow = rows.length > 0 ? (keyRow + rows.length - 1) % rows.length : -1;
        } else if (press) {
            if (keyRow >= 0 && keyRow < rows.length)
                rows[keyRow].triggered();
        } else {
            return;
        }
        event.accepted = true;
    }

    // The popover's rows that can be picked, top to bottom.
    function menuRows() {
        const rows = [];
        for (let i = 0; i < content.children.length; ++i) {
            const child = content.children[i];
            if (child.visible && child.rowEnabled === true)
                rows.push(child);
        }
        return rows;
    }

    // The row the keyboard is on takes the accessible focus. Orca leaves
    // focus events in a window that is not the active one unsaid, and the
    // popover never is (the dock keeps the keyboard), so the row is also
    // announced.
    onKeyRowChanged: {
        const rows = menuRows();
        if (keyRow >= 0 && keyRow < rows.length) {
            ScreenReader.focusMovedTo(rows[keyRow]);
            announce(rows[keyRow].Accessible.name);
        }
    }

    onIsOpenChanged: {
        keyRow = -1;
        if (isOpen) {
            // The strip's tooltip would stand over the popover.
            ToolTips.hide();
            popover.place();
            // Fresh lists while the popover is open.
            session.startRefresh();
        }
    }

    function toggle() {
        isOpen = !isOpen;
    }

    // A mouse button went down somewhere on the desktop.
    function mouseDownAnywhere() {
        watch.mouseDownAnywhere();
    }

    // Another window became the active one (0 when X11 cannot name it).
    function activeWindowChanged(window: var) {
        watch.activeWindowChanged(window);
    }

    // The popover cannot take the focus (the dock never does), so presses
    // outside it, the focus going elsewhere and Escape over it are watched for.
    PopoverWatch {
        id: watch

        window: popover
        anchor: menu
        active: menu.isOpen
        onDismissed: menu.isOpen = false
    }

    Behavior on highlight {
        NumberAnimation {
            duration: 120
            easing.type: Easing.OutQuad
        }
    }

    Rectangle {
        id: strip
        objectName: "strip"

        anchors.fill: parent
        gradient: Gradient {
            GradientStop {
                position: 0
                color: Qt.rgba(0.98 - 0.05 * menu.highlight, 0.98 - 0.05 * menu.highlight,
                               0.98 - 0.05 * menu.highlight, 1)
            }
            GradientStop {
                position: 1
                color: Qt.rgba(0.94 - 0.06 * menu.highlight, 0.94 - 0.06 * menu.highlight,
                               0.94 - 0.06 * menu.highlight, 1)
            }
        }
    }

    Rectangle {
        id: topLine
        objectName: "topLine"

        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
        }
        height: 1
        color: Qt.rgba(0.84, 0.84, 0.84, 1)
    }

    Rectangle {
        id: bottomLine
        objectName: "bottomLine"

        anchors {
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        height: 1
        color: Qt.rgba(0.84, 0.84, 0.84, 1)
    }

    Column {
        id: lines
        objectName: "lines"

        anchors {
            left: parent.left
            leftMargin: 16
            right: chevron.left
            rightMargin: 10
            verticalCenter: parent.verticalCenter
        }
        spacing: 2

        Row {
            id: spaceLine
            objectName: "spaceLine"

            visible: menu.selectedSpace !== undefined && menu.selectedSpace !== null
            spacing: 6

            SpaceDot {
                anchors.verticalCenter: parent.verticalCenter
                space: menu.selectedSpace
            }

            Text {
                id: spaceName
                objectName: "spaceName"

                width: Math.min(implicitWidth, lines.width - 18)
                text: spaceLine.visible ? menu.selectedSpace.name : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Brand.notificationBlue
                font: Brand.face("Montserrat-Bold", 18)
            }
        }

        Text {
            id: emailLine
            objectName: "emailLine"

            width: lines.width
            text: menu.email !== undefined && menu.email !== null ? menu.email : "\u2026"
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            color: Brand.warmGray
            font: Brand.face("Montserrat-Regular", 14)
        }
    }

    Symbol {
        id: chevron
        objectName: "chevron"

        anchors {
            right: parent.right
            rightMargin: 16
            verticalCenter: parent.verticalCenter
        }
        name: "chevron.down"
        size: 15
        weight: Font.DemiBold
        color: menu.isHovered || menu.isOpen ? Brand.notificationBlue : Brand.withOpacity(Brand.warmGray, 0.5)
    }

    HoverHandler {
        id: hover
    }

    MouseArea {
        anchors.fill: parent
        onClicked: menu.toggle()
    }

    ToolTipArea {
        text: menu.isOpen ? "" : menu.toolTip
    }

    FocusRing {
        control: menu
        anchors.margins: 2
        cornerRadius: 4
    }

    Window {
        id: popover
        objectName: "popover"

        // Below the strip, reaching towards the screen's interior.
        function place() {
            const below = menu.mapToGlobal(0, menu.height);
            x = Math.round(menu.dockedRight ? below.x + menu.width - width : below.x);
            y = Math.round(below.y);
        }

        function close() {
            menu.isOpen = false;
        }

        width: 320
        height: content.implicitHeight
        visible: menu.isOpen
        flags: Qt.Popup | Qt.FramelessWindowHint | Qt.NoDropShadowWindowHint
        color: "transparent"
        title: "Dropvane account menu"

        onVisibleChanged: {
            if (!visible)
                menu.isOpen = false;
        }

        // Without a compositing manager the window itself takes the rounded outline.
        WindowMask {
            id: popoverMask

            objectName: "popoverMask"
            radius: 10
        }

        // Unblended, a translucent edge would show as black; shaped, the edge
        // is as hard as the shape and the border the grey it would look over white.
        Rectangle {
            objectName: "popoverBackground"

            anchors.fill: parent
            radius: 10
            antialiasing: !popoverMask.isMasking
            color: "white"
            border.color: popoverMask.isMasking ? "#d9d9d9" : Qt.rgba(0, 0, 0, 0.15)
            border.width: 1
        }

        Column {
            id: content
            objectName: "popoverContent"

            width: parent.width
            topPadding: 8
            bottomPadding: 8
            spacing: 2

            SectionTitle {
                visible: menu.session.spaces.length > 0 // qmllint disable unqualified
                text: "Send files to"
            }

            Repeater {
                objectName: "spaceRows"

                model: menu.session.spaces // qmllint disable unqualified

                MenuRow {
                    id: spaceRow

                    required property var modelData

                    width: content.width // qmllint disable unqualified
                    objectName: "space:" + modelData.id
                    accessibleName: modelData.name + (modelData.canUpload ? "" : ", view only")
                    isKeyCurrent: menu.keyRow >= 0 && menu.menuRows()[menu.keyRow] === spaceRow // qmllint disable unqualified
                    selected: modelData.id === menu.session.selectedSpaceId // qmllint disable unqualified
                    rowEnabled: modelData.canUpload
                    onTriggered: {
                        menu.session.selectSpace(modelData.id); // qmllint disable unqualified
                        popover.close(); // qmllint disable unqualified
                        menu.announce("Files now go to " + modelData.name); // qmllint disable unqualified
                    }

                    Row {
                        width: parent.width
                        spacing: 6

                        SpaceDot {
                            anchors.verticalCenter: parent.verticalCenter
                            space: spaceRow.modelData
                        }

                        Text {
                            width: Math.min(implicitWidth, parent.width - 18 - (viewOnly.visible ? viewOnly.width + 6 : 0))
                            text: spaceRow.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            font: Brand.systemFont(15)
                        }

                        Text {
                            id: viewOnly

                            visible: !spaceRow.modelData.canUpload
                            text: "view only"
                            textFormat: Text.PlainText
                            color: Brand.secondaryLabel
                            font: Brand.systemFont(15)
                        }
                    }
                }
            }

            Divider {
                visible: menu.session.spaces.length > 0 // qmllint disable unqualified
            }

            SectionTitle {
                objectName: "accountsTitle"

                text: PaneTexts.accountsTitle(menu.session.accounts.length) // qmllint disable unqualified
            }

            Repeater {
                objectName: "accountRows"

                model: menu.session.accounts // qmllint disable unqualified

                MenuRow {
                    id: accountRow

                    required property var modelData

                    width: content.width // qmllint disable unqualified
                    objectName: "account:" + modelData.id
                    accessibleName: modelData.email
                    selectedText: "signed in"
                    isKeyCurrent: menu.keyRow >= 0 && menu.menuRows()[menu.keyRow] === accountRow // qmllint disable unqualified
                    selected: modelData.id === menu.session.currentAccountId // qmllint disable unqualified
                    rowEnabled: true
                    onTriggered: {
                        menu.session.switchAccount(modelData.id); // qmllint disable unqualified
                        popover.close(); // qmllint disable unqualified
                    }

                    Text {
                        width: parent.width
                        text: accountRow.modelData.email
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        font: Brand.systemFont(15)
                    }
                }
            }

            MenuRow {
                id: addAccount
                objectName: "addAccount"

                width: content.width
                accessibleName: "Add another account\u2026"
                isKeyCurrent: menu.keyRow >= 0 && menu.menuRows()[menu.keyRow] === addAccount
                selected: false
                rowEnabled: true
                onTriggered: {
                    menu.session.startSignIn();
                    popover.close();
                }

                Row {
                    spacing: 4

                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "plus"
                        size: 15
                        color: "black"
                    }

                    Text {
                        text: "Add another account\u2026"
                        textFormat: Text.PlainText
                        font: Brand.systemFont(15)
                    }
                }
            }

            Divider {}

            MenuRow {
                id: signOut
                objectName: "signOut"

                width: content.width
                accessibleName: signOutText.text
                isKeyCurrent: menu.keyRow >= 0 && menu.menuRows()[menu.keyRow] === signOut
                selected: false
                rowEnabled: true
                onTriggered: {
                    popover.close();
                    menu.session.startSignOut();
                }

                Text {
                    id: signOutText

                    width: parent.width
                    text: PaneTexts.signOut(menu.email)
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    color: Brand.withOpacity(Brand.red, 0.8)
                    font: Brand.systemFont(15)
                }
            }
        }
    }

    component SectionTitle: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
        leftPadding: 14
        rightPadding: 14
        topPadding: 4
        bottomPadding: 4
        textFormat: Text.PlainText
        color: Brand.secondaryLabel
        font: Brand.systemFont(12, Font.DemiBold)
    }

    component Divider: Item {
        width: parent ? parent.width : 0
        height: 13

        Rectangle {
            anchors {
                left: parent.left
                right: parent.right
                leftMargin: 14
                rightMargin: 14
                verticalCenter: parent.verticalCenter
            }
            height: 1
            color: Qt.rgba(0, 0, 0, 0.1)
        }
    }
}
