import QtQuick

// A soft shadow under a rounded shape without shader effects: a few rounded
// rectangles growing outwards, each fainter, approximating a blur of `blur`
// points. Placed behind the shape, filling the same rectangle.
Item {
    id: shadow

    property real radius: 10
    property real blur: 4
    property real offsetY: 2
    property real strength: 0.1

    Repeater {
        model: 4

        Rectangle {
            required property int index

            readonly property real spread: shadow.blur * (index + 1) / 4

            x: -spread / 2
            y: shadow.offsetY - spread / 2
            width: shadow.width + spread
            height: shadow.height + spread
            radius: shadow.radius + spread / 2
            color: "black"
            opacity: shadow.strength / 2.2
            visible: shadow.strength > 0
        }
    }
}
