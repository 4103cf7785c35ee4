import QtQuick
import Dropvane.Views

// Shows `text` as the tooltip of its parent after the pointer has rested on it
// for a moment. Nothing runs while the pointer is elsewhere.
Item {
    id: area

    property string text
    readonly property bool hovered: hover.hovered

    anchors.fill: parent

    HoverHandler {
        id: hover

        onHoveredChanged: {
            if (!hovered)
                ToolTips.hide(area);
        }
    }

    Timer {
        interval: 700
        running: hover.hovered && area.text !== ""
        onTriggered: ToolTips.show(area, area.text)
    }
}
