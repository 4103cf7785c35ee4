#include "Fonts.h"

#include <QFontDatabase>
#include <QLoggingCategory>
#include <QString>

namespace dropvane {

namespace {
Q_LOGGING_CATEGORY(lcFonts, "dropvane.fonts")
}

void registerApplicationFonts() {
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    // Compiled in; a face missing here means a broken build, said once per face.
    static const char *const faces[] = {
        ":/dropvane/fonts/Montserrat_400Regular.ttf",
        ":/dropvane/fonts/Montserrat_600SemiBold.ttf",
        ":/dropvane/fonts/Montserrat_700Bold.ttf",
        ":/dropvane/fonts/MaterialIcons-Regular.ttf",
    };
    for (const char *face : faces) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(face)) < 0) {
            qCWarning(lcFonts) << "font face not registered:" << face;
        }
    }
}

} // namespace dropvane
