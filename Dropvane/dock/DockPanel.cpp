/*
 * Defines the virtual destructors of both interface classes out of line.
 */
#include "DockPanel.h"

namespace dropvane {

DockPanel::~DockPanel() = default;
DockScreen::~DockScreen() = default;

} // namespace dropvane
