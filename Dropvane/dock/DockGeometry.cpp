/*
 * Computes the dock's frames from a mode, a screen edge and a stored tab fraction, without
 * touching a window. tabPositionFor() reverses the tab placement of frameFor(), so a dragged tab
 * can be stored and placed again.
 */
#include "DockGeometry.h"

#include <algorithm>
#include <cmath>

namespace dropvane::DockGeometry {

double width(Mode mode) {
    switch (mode) {
    case Mode::tab:
        return tabWidth;
    case Mode::dropper:
        return dropperWidth;
    case Mode::full:
        return dropperWidth + instructionsWidth;
    }
    return tabWidth;
}

Rect frameFor(Mode mode, const std::optional<Rect> &visible, Edge edge, double tabPosition) {
    if (!visible) {
        return {};
    }
    const Rect &v = *visible;
    Rect frame;
    frame.width = width(mode);
    if (mode == Mode::tab) {
        frame.height = tabHeight;
        // The fraction places the tab's centre: on a visible frame from 0 to 875, 0.2 gives 175 -
        // 100 = 75. The clamps below keep the tab on screen.
        frame.y = v.minY() + v.height * tabPosition - tabHeight / 2;
        frame.y = std::max(frame.y, v.minY());
        frame.y = std::min(v.maxY() - tabHeight, frame.y);
    } else {
        // std::round rounds halves away from zero.
        frame.height = std::round(v.height * 0.8);
        // For a height of 875 the panel is 700 high and starts at round(87.5) = 88.
        frame.y = std::round((v.height - frame.height) * 0.5) + v.minY();
    }
    frame.x = edge == Edge::right ? v.maxX() - frame.width : v.x;
    return frame;
}

double draggedTabOrigin(const Rect &visible, double startOrigin, double startPointer, double pointer) {
    double y = startOrigin + (pointer - startPointer);
    y = std::max(visible.minY(), y);
    return std::min(visible.maxY() - tabHeight, y);
}

double tabPositionFor(const Rect &visible, const Rect &tabFrame) {
    return visible.height > 0 ? (tabFrame.midY() - visible.minY()) / visible.height : 0.2;
}

Rect toTopDown(const Rect &upward, double screenHeight) {
    return {upward.x, screenHeight - upward.y - upward.height, upward.width, upward.height};
}

Rect toBottomUp(const Rect &downward, double screenHeight) {
    // The flip is its own inverse, so one formula serves both directions.
    return toTopDown(downward, screenHeight);
}

} // namespace dropvane::DockGeometry
