#pragma once

#include "resources/SymbolTable.h"

#include <QPainterPath>
#include <QRectF>
#include <QTransform>

#include <optional>

class QRawFont;

namespace dropvane {

// SVG path data with absolute commands (M, L, H, V, A, Z), as the symbol table
// writes its outlines; nothing for data it cannot read.
std::optional<QPainterPath> parseSvgPath(QStringView data);

// A symbol's outline in the units of `iconFont` (y down, baseline at 0): the
// glyph, with its badge set into the lower trailing corner behind a thin gap,
// or our own outline. Empty for an unknown symbol.
QPainterPath symbolOutline(const SymbolShape &shape, const QRawFont &iconFont);

// Draws `ink` so that its larger side measures `size`, centred in `box`, turned
// left for right when `mirrored`. A symbol "at a point size" is its ink at that
// size, as the look was drawn: a 15-point chevron is 15 points wide.
QTransform inkTransform(const QRectF &ink, qreal size, const QRectF &box, bool mirrored);

} // namespace dropvane
