/*
 * Turns a space's list of colour texts into the colour of its dot. The first entry is stripped of
 * number signs, checked digit by digit and split into three bytes; an entry that does not fit
 * gives no colour rather than a default.
 */
#include "SpaceColour.h"

namespace dropvane {

std::optional<Rgb> parseSpaceColour(const QString &entry) {
    // The two indexes bound a half-open range, so an entry of number signs alone shrinks to an
    // empty range and is refused by the length check.
    qsizetype first = 0;
    qsizetype last = entry.size();
    while (first < last && entry.at(first) == QLatin1Char('#')) {
        ++first;
    }
    while (last > first && entry.at(last - 1) == QLatin1Char('#')) {
        --last;
    }
    const QStringView digits = QStringView(entry).mid(first, last - first);
    if (digits.size() != 6) {
        return std::nullopt;
    }
    // toUInt alone would take a sign or "0x"; only the digits themselves count.
    for (const QChar c : digits) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    // Red sits in the highest byte: "#FF8000" is read as 0xFF8000 and gives 255, 128 and 0.
    return Rgb{int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)};
}

std::optional<Rgb> spaceDotColour(const std::optional<QStringList> &colours) {
    if (!colours || colours->isEmpty()) {
        return std::nullopt;
    }
    return parseSpaceColour(colours->first());
}

} // namespace dropvane
