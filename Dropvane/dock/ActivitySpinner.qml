import QtQuick

// Lines marked "qmllint disable unqualified" name ids outside a delegate or a
// loaded component: valid QML, which qmllint 6.4 cannot follow (its
// ComponentBehavior pragma comes with Qt 6.5).

// The indeterminate progress spinner: twelve spokes fading round the centre.
// It turns only while `running`; stopped, it draws nothing changing.
Item {
    id: spinner

    property bool running: false
    property color color: "#5c555d"
    readonly property bool isAnimating: turn.running

    implicitWidth: 32
    implicitHeight: 32

    Item {
        id: wheel
        objectName: "wheel"

        anchors.fill: parent

        Repeater {
            model: 12

            Rectangle {
                required property int index

                x: (wheel.width - width) / 2 // qmllint disable unqualified
                y: 0
                width: Math.max(1.5, wheel.width * 0.09) // qmllint disable unqualified
                height: wheel.height * 0.28 // qmllint disable unqualified
                radius: width / 2
                color: spinner.color // qmllint disable unqualified
                opacity: 1 - index / 14
                transform: Rotation {
                    origin.x: width / 2 // qmllint disable unqualified
                    origin.y: wheel.height / 2 // qmllint disable unqualified
                    angle: -index * 30 // qmllint disable unqualified
                }
            }
        }

        RotationAnimator on rotation {
            id: turn

            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running && spinner.visible
        }
    }
}
