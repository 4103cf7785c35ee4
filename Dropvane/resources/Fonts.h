#pragma once

namespace dropvane {

// Registers the faces bundled in the resources (Montserrat Regular, SemiBold
// and Bold, and the Material Icons font) with the application's font database.
// Call once, right after the QGuiApplication exists and before any view loads.
void registerApplicationFonts();

} // namespace dropvane
