import QtQuick
import QtQuick.Shapes
import Dropvane.Views

// A rectangle whose corners each have their own radius, filled with a colour or
// with the dock gradient and optionally stroked; `inset` draws it that far
// inside the item's edge (a border drawn inside the shape).
Shape {
    id: shape

    property real topLeftRadius: 0
    property real topRightRadius: 0
    property real bottomLeftRadius: 0
    property real bottomRightRadius: 0
    property real inset: 0
    property color fillColor: "transparent"
    property bool brandGradient: false
    property color strokeColor: "transparent"
    property real strokeWidth: 0
    // Dash and gap lengths in points; empty for a solid line.
    property var dashes: []

    readonly property real edgeLeft: inset
    readonly property real edgeTop: inset
    readonly property real edgeRight: width - inset
    readonly property real edgeBottom: height - inset
    readonly property real tl: Math.max(0, topLeftRadius - inset)
    readonly property real tr: Math.max(0, topRightRadius - inset)
    readonly property real bl: Math.max(0, bottomLeftRadius - inset)
    readonly property real br: Math.max(0, bottomRightRadius - inset)


    // The dock gradient: notificationBlue at the bottom-leading corner,
    // reminderGreen at the top-trailing one.
    LinearGradient {
        id: dockGradient

        x1: 0
        y1: shape.height
        x2: shape.width
        y2: 0

        GradientStop {
            position: 0
            color: Brand.notificationBlue
        }
        GradientStop {
            position: 1
            color: Brand.reminderGreen
        }
    }

    ShapePath {
        fillColor: shape.fillColor
        fillGradient: shape.brandGradient ? dockGradient : null
        strokeColor: shape.strokeWidth > 0 ? shape.strokeColor : "transparent"
        strokeWidth: shape.strokeWidth > 0 ? shape.strokeWidth : -1
        strokeStyle: shape.dashes.length > 0 ? ShapePath.DashLine : ShapePath.SolidLine
        // ShapePath counts dashes in stroke widths.
        dashPattern: shape.dashes.length > 0 && shape.strokeWidth > 0
                     ? shape.dashes.map(d => d / shape.strokeWidth) : [4, 2]
        capStyle: ShapePath.FlatCap
        joinStyle: ShapePath.MiterJoin
        miterLimit: 10
        startX: shape.edgeLeft + shape.tl
        startY: shape.edgeTop

        PathLine {
            x: shape.edgeRight - shape.tr
            y: shape.edgeTop
        }
        PathArc {
            x: shape.edgeRight
            y: shape.edgeTop + shape.tr
            radiusX: shape.tr
            radiusY: shape.tr
        }
        PathLine {
            x: shape.edgeRight
            y: shape.edgeBottom - shape.br
        }
        PathArc {
            x: shape.edgeRight - shape.br
            y: shape.edgeBottom
            radiusX: shape.br
            radiusY: shape.br
        }
        PathLine {
            x: shape.edgeLeft + shape.bl
            y: shape.edgeBottom
        }
        PathArc {
            x: shape.edgeLeft
            y: shape.edgeBottom - shape.bl
            radiusX: shape.bl
            radiusY: shape.bl
        }
        PathLine {
            x: shape.edgeLeft
            y: shape.edgeTop + shape.tl
        }
        PathArc {
            x: shape.edgeLeft + shape.tl
            y: shape.edgeTop
            radiusX: shape.tl
            radiusY: shape.tl
        }
    }
}
