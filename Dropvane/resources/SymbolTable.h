#pragma once

#include <QString>
#include <QStringList>

namespace dropvane {

// How one system symbol of the dock's views is drawn: a glyph of the Material
// Icons font (with a second glyph as a badge in its lower trailing corner, or
// turned left for right where the font draws it the other way round), or, where
// that font has nothing fitting, an outline of our own (SVG path data on a
// 24 x 24 grid, filled even-odd).
struct SymbolShape {
    QString glyph;
    QString path;
    QString badge = {};
    bool mirrored = false;
    bool isKnown() const { return !glyph.isEmpty() || !path.isEmpty(); }
};

// The drawing for a symbol name ("clock", "checkmark.circle.fill", ...); an
// unknown name has neither glyph nor path.
SymbolShape symbolShape(const QString &name);

// Every name the views use, for tests.
QStringList symbolNames();

inline const QString materialIconsFamily = QStringLiteral("Material Icons");

} // namespace dropvane
