#pragma once

namespace dropvane {

// The faces bundled in the resources.
enum class FontFace { MontserratRegular, MontserratSemiBold, MontserratBold, MaterialIcons };

// Registers one bundled face with the application's font database, once. The
// views ask for each face as they first use it (through Brand), so the faces of
// panes never opened stay unread in the program's image: at rest only the tab's
// face is in memory. Needs the QGuiApplication.
void registerFontFace(FontFace face);

// Registers every bundled face at once, for tests that draw them all.
void registerApplicationFonts();

} // namespace dropvane
