#include "Notifier.h"

namespace dropvane {

// Out of line so the vtable and meta-object have one home in dropvane_core.
Notifier::~Notifier() = default;

} // namespace dropvane
