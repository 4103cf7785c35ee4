import QtQuick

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

                x: (wheel.width - width) / 2
                y: 0
                width: Math.max(1.5, wheel.width * 0.09)
                height: wheel.height * 0.28
                radius: width / 2
                color: spinner.color
                opacity: 1 - index / 14
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: wheel.height / 2
                    angle: -index * 30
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
