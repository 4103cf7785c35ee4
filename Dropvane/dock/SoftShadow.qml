import QtQuick
import Dropvane.Views

// A soft shadow under a rounded shape, drawn from a cached blurred nine-patch
// (ShadowImage): no per-frame work, and soft at any scale. Placed behind the
// shape, filling the same rectangle; `strength` is the shadow's opacity.
Item {
    id: shadow

    property real radius: 10
    property real blur: 4
    property real offsetY: 2
    property real strength: 0.1

    ShadowImage {
        x: -2 * shadow.blur
        y: shadow.offsetY - 2 * shadow.blur
        width: shadow.width + 4 * shadow.blur
        height: shadow.height + 4 * shadow.blur
        radius: shadow.radius
        blur: shadow.blur
        opacity: shadow.strength
        visible: shadow.strength > 0
    }
}
