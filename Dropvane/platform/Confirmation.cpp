#include "Confirmation.h"

namespace dropvane {

// Out of line so the vtable has one home in dropvane_core.
OpenQuestion::~OpenQuestion() = default;

} // namespace dropvane
