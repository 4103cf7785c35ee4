import QtQuick
import Dropvane.Views

// The coloured marker of a space: its first colour entry, or a faint gray.
Item {
    id: dot

    // A space as the session store lists it (its "colour" entries may be absent).
    required property var space

    readonly property color colour: Brand.spaceDotColour(space ? space.colour : undefined)

    implicitWidth: 12
    implicitHeight: 12

    Rectangle {
        anchors.centerIn: parent
        width: 12
        height: 12
        radius: 6
        color: dot.colour
    }
}
