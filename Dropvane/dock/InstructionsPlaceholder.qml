import QtQuick
import Dropvane.Views

// Holds the instructions' place beside the dropper until the instructions
// pane exists.
Item {
    id: placeholder

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Brand.withOpacity("white", 0.94)
    }

    Text {
        anchors.centerIn: parent
        width: parent.width - 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: "Drop files on the tab or here, and they go to your Inbox."
        color: Brand.warmGray
        font: Brand.face("Montserrat-Regular", 14)
        textFormat: Text.PlainText
    }
}
