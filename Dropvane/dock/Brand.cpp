/*
 * Supplies the QML views with fonts and colours. Font requests pass through face(), which
 * registers the bundled font file it needs before building the QFont; systemFont() only picks a
 * face name from a weight and delegates. Colour helpers return new values, and no state is kept
 * here.
 */
#include "Brand.h"

#include "resources/Fonts.h"
#include "resources/SymbolTable.h"
#include "session/SpaceColour.h"

namespace dropvane {

QString Brand::symbolFamily() {
    registerFontFace(FontFace::MaterialIcons);
    return materialIconsFamily;
}

QFont Brand::face(const QString &name, int size, double tracking) {
    // The font files register one family, "Montserrat", whose faces differ by weight.
    QFont font(QStringLiteral("Montserrat"));
    // Each branch registers its own file, since a weight can only be matched by a face that has
    // been registered.
    if (name == QLatin1String("Montserrat-SemiBold")) {
        registerFontFace(FontFace::MontserratSemiBold);
        font.setWeight(QFont::DemiBold);
    } else if (name == QLatin1String("Montserrat-Bold")) {
        registerFontFace(FontFace::MontserratBold);
        font.setWeight(QFont::Bold);
    } else {
        registerFontFace(FontFace::MontserratRegular);
        font.setWeight(QFont::Normal);
    }
    font.setPixelSize(size);
    if (tracking != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    }
    return font;
}

QFont Brand::systemFont(int size, int weight) {
    // The dock's texts are all drawn in the bundled faces: the desktop's default
    // sans would stand out beside them.
    if (weight >= QFont::Bold)
        return face(QStringLiteral("Montserrat-Bold"), size);
    if (weight >= QFont::DemiBold)
        return face(QStringLiteral("Montserrat-SemiBold"), size);
    return face(QStringLiteral("Montserrat-Regular"), size);
}

QColor Brand::withOpacity(const QColor &colour, double opacity) {
    QColor result = colour;
    // Opacity multiplies the alpha already present: 0.5 at opacity 0.4 gives 0.2.
    result.setAlphaF(float(colour.alphaF() * opacity));
    return result;
}

QColor Brand::spaceDotColour(const QVariant &colours) {
    // An invalid or null variant leaves the list unset, which is distinct from an empty list.
    std::optional<QStringList> list;
    if (colours.isValid() && !colours.isNull()) {
        list = colours.toStringList();
    }
    // The qualification selects the namespace function; unqualified, the name would find this
    // member.
    if (const std::optional<Rgb> rgb = dropvane::spaceDotColour(list)) {
        return QColor(rgb->red, rgb->green, rgb->blue);
    }
    return withOpacity(gray(), 0.4);
}

} // namespace dropvane
