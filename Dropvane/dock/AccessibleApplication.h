#pragma once

namespace dropvane {

// Makes the application's accessible root (what AT-SPI offers a screen reader)
// list every shown top-level window, popups included. Qt's own root leaves
// popups out, and the account menu's popover is one: without this its spaces,
// accounts and sign-out could not be reached. Call it before the application
// object exists, before anything asks for the root.
void installAccessibleApplication();

} // namespace dropvane
