import QtQuick
import Dropvane.Views

// Fills the dropper while nobody is signed in: an invitation to sign in
// through the browser, the waiting state with a way out, and the last error.
Item {
    id: pane

    required property SessionStore session

    readonly property bool hasError: session.error !== undefined && session.error !== null
    readonly property bool isWaiting: session.isLoading
    // What the pane needs at the least; the dropper scrolls below it.
    readonly property real neededHeight: stack.height

    Column {
        id: stack
        objectName: "stack"

        // Centred, but never above the pane's top when it is lower than the stack.
        y: Math.max(0, (parent.height - height) / 2)
        width: parent.width
        spacing: 16

        Text {
            id: invitation
            objectName: "invitation"

            width: parent.width
            text: "Sign in to start sending documents to Dropvane."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Brand.warmGray
            font: Brand.face("Montserrat-Regular", 15)

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            id: errorLabel
            objectName: "errorLabel"

            visible: pane.hasError
            anchors.horizontalCenter: parent.horizontalCenter
            // From the parts' own sizes: a width taken from the row's would loop.
            width: Math.min(parent.width, errorIcon.width + errorRow.spacing + errorText.implicitWidth + 20)
            height: errorRow.implicitHeight + 20
            radius: 8
            color: Brand.withOpacity(Brand.red, 0.1)

            Accessible.role: Accessible.AlertMessage
            Accessible.name: errorText.text
            Accessible.ignored: !visible

            Row {
                id: errorRow

                anchors.centerIn: parent
                spacing: 6

                Symbol {
                    id: errorIcon

                    anchors.verticalCenter: parent.verticalCenter
                    name: "exclamationmark.triangle.fill"
                    size: 13
                    color: Brand.red
                }

                Text {
                    id: errorText
                    objectName: "errorText"

                    width: Math.min(implicitWidth, errorLabel.width - 20 - errorIcon.width - errorRow.spacing)
                    text: pane.hasError ? pane.session.error : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: Brand.red
                    font: Brand.face("Montserrat-Regular", 13)
                }
            }
        }

        Column {
            id: waiting
            objectName: "waiting"

            visible: pane.isWaiting
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8

            ActivitySpinner {
                anchors.horizontalCenter: parent.horizontalCenter
                running: pane.isWaiting
                color: Brand.warmGray
            }

            Text {
                id: waitingText
                objectName: "waitingText"

                anchors.horizontalCenter: parent.horizontalCenter
                text: "Waiting for the browser\u2026"
                textFormat: Text.PlainText
                color: Brand.warmGray
                font: Brand.face("Montserrat-Regular", 13)

                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }

            Text {
                id: cancel
                objectName: "cancel"

                anchors.horizontalCenter: parent.horizontalCenter
                text: "Cancel"
                textFormat: Text.PlainText
                color: Brand.red
                font: Brand.systemFont(13)

                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.ignored: !visible
                function accessiblePressAction() {
                    pane.session.cancelSignIn();
                }
                activeFocusOnTab: true
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                        pane.session.cancelSignIn();
                        event.accepted = true;
                    }
                }

                FocusRing {
                    control: cancel
                    cornerRadius: 4
                }

                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -6
                    onClicked: pane.session.cancelSignIn()
                }
            }
        }

        BrandButton {
            id: signIn
            objectName: "signIn"

            visible: !pane.isWaiting
            width: parent.width
            text: "Sign In with Browser"
            symbol: "person.badge.key.fill"
            onClicked: pane.session.startSignIn()
        }
    }
}
