#pragma once

#include <optional>

// The dock's frames in screen coordinates whose y grows upwards, as pure
// functions; the real window converts them to Qt's y-down coordinates.
namespace dropvane::DockGeometry {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minY() const { return y; }
    double maxY() const { return y + height; }
    double maxX() const { return x + width; }
    double midY() const { return y + height / 2; }
    bool contains(double px, double py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    friend bool operator==(const Rect &, const Rect &) = default;
};

enum class Mode { tab, dropper, full };
enum class Edge { left, right };

inline constexpr double tabWidth = 34;
inline constexpr double tabHeight = 200;
inline constexpr double dropperWidth = 300;
inline constexpr double instructionsWidth = 340;

double width(Mode mode);

// The panel's frame for `mode` on a screen whose visible frame is `visible`
// (none: no screen, the zero rectangle).
Rect frameFor(Mode mode, const std::optional<Rect> &visible, Edge edge, double tabPosition);

// The panel's bottom while the tab is dragged: the start origin moved by the
// pointer's travel, kept inside the visible frame.
double draggedTabOrigin(const Rect &visible, double startOrigin, double startPointer, double pointer);

// The stored fraction for a tab frame: its centre over the visible height.
double tabPositionFor(const Rect &visible, const Rect &tabFrame);

// A y-up rectangle on a screen of height `screenHeight` (y-up origin at the
// bottom of the primary screen) in Qt's y-down coordinates.
Rect toTopDown(const Rect &upward, double screenHeight);
Rect toBottomUp(const Rect &downward, double screenHeight);

} // namespace dropvane::DockGeometry
