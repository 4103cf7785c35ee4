import QtQuick
import Dropvane.Views

// A system symbol by its name, drawn at a size in points: the longer side of
// its ink measures `size`.
Item {
    id: symbol

    required property string name
    property int size: 20
    property int weight: Font.Normal
    property color color: Brand.warmGray

    implicitWidth: size
    implicitHeight: size

    SymbolItem {
        objectName: "symbolInk"

        anchors.centerIn: parent
        width: symbol.size
        height: symbol.size
        name: symbol.name
        size: symbol.size
        weight: symbol.weight
        color: symbol.color
    }
}
