import QtQuick

// Lines marked "qmllint disable unqualified" name ids outside a delegate or a
// loaded component: valid QML, which qmllint 6.4 cannot follow (its
// ComponentBehavior pragma comes with Qt 6.5).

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

            readonly property real spread: shadow.blur * (index + 1) / 4 // qmllint disable unqualified

            x: -spread / 2
            y: shadow.offsetY - spread / 2 // qmllint disable unqualified
            width: shadow.width + spread // qmllint disable unqualified
            height: shadow.height + spread // qmllint disable unqualified
            radius: shadow.radius + spread / 2 // qmllint disable unqualified
            color: "black"
            opacity: shadow.strength / 2.2 // qmllint disable unqualified
            visible: shadow.strength > 0 // qmllint disable unqualified
        }
    }
}
