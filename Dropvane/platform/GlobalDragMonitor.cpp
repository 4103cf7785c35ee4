/*
 * Holds the abstract drag monitor's out-of-line destructor, which releases nothing itself.
 */
#include "GlobalDragMonitor.h"

namespace dropvane {

GlobalDragMonitor::~GlobalDragMonitor() = default;

} // namespace dropvane
