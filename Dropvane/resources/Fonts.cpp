#include "Fonts.h"

#include <QFontDatabase>
#include <QLoggingCategory>
#include <QResource>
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
        // Stored uncompressed, so the font database reads the faces where the
        // program's image maps them instead of keeping a copy of each on the heap.
        const QResource resource(QString::fromLatin1(face));
        const QByteArray data =
            resource.compressionAlgorithm() == QResource::NoCompression && resource.isValid()
                ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size())
                : resource.uncompressedData();
        if (data.isEmpty() || QFontDatabase::addApplicationFontFromData(data) < 0) {
            qCWarning(lcFonts) << "font face not registered:" << face;
        }
    }
}

} // namespace dropvane
