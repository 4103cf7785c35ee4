import QtQuick
import Dropvane.Views

// The card beside the dropper in full mode: what the dock does, the kinds of
// files it takes, and a link to a demonstration.
Item {
    id: pane

    readonly property bool isLinkHovered: linkHover.hovered

    signal openDemo

    Rectangle {
        id: card
        objectName: "card"

        anchors.fill: parent
        radius: 12
        color: "white"
    }

    // Drawn here rather than taken from QtQuick.Controls (see the upload list).
    Rectangle {
        id: scrollIndicator
        objectName: "scrollIndicator"

        readonly property real track: scroller.height - 4
        readonly property real ratio: scroller.visibleArea.heightRatio
        readonly property real scrolled: ratio < 1 ? Math.max(0, Math.min(1, scroller.visibleArea.yPosition / (1 - ratio))) : 0

        z: 1
        x: pane.width - width - 4
        y: scroller.y + 2 + scrolled * (track - height)
        width: 5
        height: Math.max(20, ratio * track)
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.35)
        visible: scroller.interactive
    }

    // The first rows from the top, the last two at the bottom, the space
    // between them flexible down to the rows' own spacing. A card too short
    // for all of them scrolls its first rows inside themselves, above the last
    // two, which always show whole: "Watch Demo" is never cut at the bottom.
    Flickable {
        id: scroller
        objectName: "scroller"

        // The room between the top padding and the last rows' spacing.
        readonly property real offered: Math.max(0, pane.height - 40 - lastRows.height - 18)

        // Where the visible part ends when the first rows do not all fit: under
        // the last whole line that fits, so that no line shows cut at rest.
        function wholeLinesWithin(room) {
            if (firstRows.height <= room + 0.5)
                return room;
            let end = 0;
            for (let i = 0; i < firstRows.children.length; ++i) {
                const row = firstRows.children[i];
                const lines = Math.max(1, row.lineCount || 1);
                for (let k = 1; k <= lines; ++k) {
                    const below = row.y + k * row.height / lines;
                    if (below <= room + 0.5)
                        end = Math.max(end, below);
                }
            }
            return end;
        }

        anchors {
            top: parent.top
            left: parent.left
            right: parent.right
            topMargin: 20
            leftMargin: 20
            rightMargin: 20
        }
        height: wholeLinesWithin(offered)
        contentWidth: width
        contentHeight: firstRows.height
        interactive: contentHeight > height + 0.5
        boundsBehavior: Flickable.StopAtBounds
        clip: interactive

        Column {
            id: firstRows
            objectName: "top"

            width: scroller.width
            spacing: 18

            Text {
                objectName: "title"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible

                width: parent.width
                text: "Organise your documents."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Brand.warmGray
                font: Brand.face("Montserrat-SemiBold", 22)
            }

            Text {
                objectName: "dragText"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible

                width: parent.width
                text: "Drag any document you want to file into your Dropvane portfolio. When you find files on your "
                      + "computer such as insurance documents, car lease contracts, mobile phone contracts \u2013 "
                      + "anything \u2013 just drag it. The dropper opens as soon as you start dragging."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                lineHeightMode: Text.FixedHeight
                lineHeight: fontInfo.pixelSize * 1.22 + 4
                color: Brand.warmGray
                font: Brand.face("Montserrat-Regular", 15)
            }

            Text {
                objectName: "photoText"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible

                width: parent.width
                text: "Even if it's a photo or image \u2013 we can automatically process it."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                lineHeightMode: Text.FixedHeight
                lineHeight: fontInfo.pixelSize * 1.22 + 4
                color: Brand.notificationBlue
                font: Brand.face("Montserrat-Regular", 15)
            }

            Text {
                objectName: "fileManagerText"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible

                width: parent.width
                text: "You can also right-click files in your file manager and choose Add to Dropvane."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Brand.warmGray
                font: Brand.face("Montserrat-Regular", 14)
            }
        }
    }

    // The last two rows stay at the bottom, whatever the height.
    Column {
        id: lastRows
        objectName: "bottom"

        anchors {
            left: parent.left
            right: parent.right
            bottom: parent.bottom
            margins: 20
        }
        spacing: 18

        Text {
            objectName: "supportedText"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible

            width: parent.width
            text: "Supported files: PDF, JPG, PNG, HEIC (iPhone photos), TIFF, Word, RTF and text."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Brand.withOpacity(Brand.warmGray, 0.8)
            font: Brand.face("Montserrat-Regular", 13)
        }

        Item {
            id: link
            objectName: "demoLink"

            implicitWidth: linkRow.implicitWidth
            implicitHeight: linkRow.implicitHeight

            Accessible.role: Accessible.Link
            Accessible.name: "Watch Demo"
            Accessible.ignored: !visible
            function accessiblePressAction() {
                pane.openDemo();
            }
            activeFocusOnTab: true
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                    pane.openDemo();
                    event.accepted = true;
                }
            }

            FocusRing {
                control: link
                cornerRadius: 4
            }

            Row {
                id: linkRow

                spacing: 6

                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "play.circle.fill"
                    size: 15
                    color: Brand.notificationBlue
                }

                Text {
                    id: linkText
                    objectName: "demoText"

                    text: "Watch Demo"
                    textFormat: Text.PlainText
                    color: Brand.notificationBlue
                    font: {
                        const face = Brand.face("Montserrat-SemiBold", 15);
                        face.underline = !pane.isLinkHovered;
                        return face;
                    }
                }
            }

            HoverHandler {
                id: linkHover

                cursorShape: Qt.PointingHandCursor
            }

            MouseArea {
                anchors.fill: parent
                onClicked: pane.openDemo()
            }
        }
    }
}
