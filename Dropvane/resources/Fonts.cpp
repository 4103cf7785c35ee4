#include "Fonts.h"

#include <QFontDatabase>
#include <QLoggingCategory>
#include <QResource>
#include <QString>

#include <array>

namespace dropvane {

namespace {
Q_LOGGING_CATEGORY(lcFonts, "dropvane.fonts")

constexpr std::array<const char *, 4> facePaths = {
    ":/dropvane/fonts/Montserrat_400Regular.ttf",
    ":/dropvane/fonts/Montserrat_600SemiBold.ttf",
    ":/dropvane/fonts/Montserrat_700Bold.ttf",
    ":/dropvane/fonts/MaterialIcons-Regular.ttf",
};
} // namespace

void registerFontFace(FontFace face) {
    // Only the GUI thread registers faces, so plain flags suffice.
    static std::array<bool, facePaths.size()> registered{};
    const auto index = static_cast<size_t>(face);
    if (index >= facePaths.size() || registered[index]) {
        return;
    }
    registered[index] = true;
    const char *path = facePaths[index];
    // Stored uncompressed, so the font database reads the face where the
    // program's image maps it instead of keeping a copy on the heap. A face
    // missing here means a broken build, said once.
    const QResource resource(QString::fromLatin1(path));
    const QByteArray data =
        resource.compressionAlgorithm() == QResource::NoCompression && resource.isValid()
            ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size())
            : resource.uncompressedData();
    if (data.isEmpty() || QFontDatabase::addApplicationFontFromData(data) < 0) {
        qCWarning(lcFonts) << "font face not registered:" << path;
    }
}

void registerApplicationFonts() {
    for (size_t index = 0; index < facePaths.size(); ++index) {
        registerFontFace(static_cast<FontFace>(index));
    }
}

} // namespace dropvane
