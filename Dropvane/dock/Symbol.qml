import QtQuick
import QtQuick.Shapes
import Dropvane.Views

// A system symbol by its name, drawn at a font size in points: a glyph of the
// Material Icons font, or an outline of ours where the font has none.
Item {
    id: symbol

    required property string name
    property int size: 20
    property int weight: Font.Normal
    property color color: Brand.warmGray

    readonly property string glyph: Brand.symbolGlyph(name)
    readonly property string path: Brand.symbolPath(name)

    implicitWidth: size
    implicitHeight: size

    Text {
        anchors.centerIn: parent
        visible: symbol.glyph !== ""
        text: symbol.glyph
        color: symbol.color
        textFormat: Text.PlainText
        renderType: Text.QtRendering

        font {
            family: Brand.symbolFamily
            pixelSize: symbol.size
            weight: symbol.weight
        }
    }

    Shape {
        anchors.centerIn: parent
        width: symbol.size
        height: symbol.size
        visible: symbol.path !== ""

        ShapePath {
            fillColor: symbol.color
            fillRule: ShapePath.OddEvenFill
            strokeWidth: -1
            scale: Qt.size(symbol.size / 24, symbol.size / 24)

            PathSvg {
                path: symbol.path
            }
        }
    }
}
