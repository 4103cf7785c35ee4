import QtQuick
import Dropvane.Views

// The product mark, stretched to a square of `size` points, its corners
// rounded by 0.22 of the size when `rounded`.
Item {
    id: logo

    property real size: 34
    property bool rounded: true
    readonly property real cornerRadius: rounded ? size * 0.22 : 0
    // The edge tab clips only its bottom corners, by a radius of its own.
    property real bottomRadius: cornerRadius

    implicitWidth: size
    implicitHeight: size

    RoundedImage {
        id: image
        objectName: "image"

        anchors.centerIn: parent
        width: logo.size
        height: logo.size
        source: "qrc:/qt/qml/Dropvane/Views/resources/SquareLogo.svg"
        topLeftRadius: logo.cornerRadius
        topRightRadius: logo.cornerRadius
        bottomLeftRadius: logo.bottomRadius
        bottomRightRadius: logo.bottomRadius
    }
}
