#include "Workspace.h"

namespace dropvane {

// Out of line so the vtable lives in dropvane_core, which has no QtGui.
Workspace::~Workspace() = default;

} // namespace dropvane
