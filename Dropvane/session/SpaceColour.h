#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace dropvane {

// An opaque sRGB colour with components 0..255.
struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb &, const Rgb &) = default;
};

// The colour of one entry of a space's "colour" list: number signs at both ends
// dropped, then exactly six hexadecimal digits. Anything else is no colour.
std::optional<Rgb> parseSpaceColour(const QString &entry);

// The space dot's colour: the first entry parsed; none when the list is absent,
// empty or its first entry does not parse (later entries never count).
std::optional<Rgb> spaceDotColour(const std::optional<QStringList> &colours);

} // namespace dropvane
