/*
 * Builds the outlines of symbols and the transform that fits them into a box. symbolOutline()
 * takes a shape's SVG path data if it has any, read by parseSvgPath(), and otherwise a glyph of
 * the icon font, with a second glyph set into its corner as a badge. Outlines keep the coordinates
 * of their source; inkTransform() computes the scaling and centring from the bounds it is given.
 * Unreadable path data or a missing glyph ends in an empty outline.
 */
#include "SymbolDrawing.h"

#include <QPainterPathStroker>
#include <QRawFont>
#include <QtMath>

#include <cmath>

namespace dropvane {

namespace {

// Reads numbers and command letters off SVG path data.
class PathReader {
public:
    explicit PathReader(QStringView data)
        : m_data(data) {}

    void skipSeparators() {
        while (m_at < m_data.size() && (m_data[m_at].isSpace() || m_data[m_at] == u','))
            ++m_at;
    }
    bool atEnd() {
        skipSeparators();
        return m_at >= m_data.size();
    }
    bool nextIsNumber() {
        skipSeparators();
        if (m_at >= m_data.size())
            return false;
        const QChar c = m_data[m_at];
        return c.isDigit() || c == u'-' || c == u'+' || c == u'.';
    }
    // Nothing is returned both at the end and before a character that is no letter; the caller
    // tells the two apart with atEnd().
    std::optional<QChar> command() {
        skipSeparators();
        if (m_at >= m_data.size() || !m_data[m_at].isLetter())
            return std::nullopt;
        return m_data[m_at++];
    }
    std::optional<qreal> number() {
        if (!nextIsNumber())
            return std::nullopt;
        // nextIsNumber() has already moved m_at to the first character, which may be a sign. A
        // later sign belongs to the number only after an e, so 10-5 reads as 10 and then -5. The
        // position moves on only when the conversion succeeds.
        qsizetype end = m_at + 1;
        while (end < m_data.size() &&
               (m_data[end].isDigit() || m_data[end] == u'.' || m_data[end] == u'e' ||
                ((m_data[end] == u'-' || m_data[end] == u'+') && m_data[end - 1] == u'e')))
            ++end;
        bool ok = false;
        const qreal value = m_data.mid(m_at, end - m_at).toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        m_at = end;
        return value;
    }

private:
    QStringView m_data;
    qsizetype m_at = 0;
};

// SVG's elliptical arc from the current point to `to`, for circles and ellipses
// without rotation (the only ones our outlines use), through the centre form.
bool arcTo(QPainterPath &path, qreal rx, qreal ry, bool largeArc, bool sweep, QPointF to) {
    const QPointF from = path.currentPosition();
    if (from == to)
        return true;
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return true;
    }
    // Half the way between the end points, the form in which SVG computes the centre. At least one
    // of the two is not zero, since equal points returned above, so the denominator below is not
    // zero either.
    const qreal x1 = (from.x() - to.x()) / 2;
    const qreal y1 = (from.y() - to.y()) / 2;
    // Radii too small to reach are scaled up, as SVG says.
    const qreal lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // Radii of 1 between points 4 apart give lambda 4, so they double to 2 and just span the
    // distance.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const qreal numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const qreal denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After scaling up, the numerator is zero but for rounding, which could make it negative; the
    // max keeps the root real.
    qreal factor = std::sqrt(std::max<qreal>(0, numerator / denominator));
    // Two ellipses of this size pass through both points, with centres on either side of the
    // chord; the flags choose one. From (10, 0) to (20, 10) with radii of 10, flags 0 and 1 give
    // the factor 1 and the centre (10, 10). Flags 0 and 0 give (20, 0).
    if (largeArc == sweep)
        factor = -factor;
    const QPointF centre(factor * rx * y1 / ry + (from.x() + to.x()) / 2,
                         -factor * ry * x1 / rx + (from.y() + to.y()) / 2);
    // Qt counts angles anticlockwise on the screen (y down), SVG clockwise.
    auto angleOf = [&](QPointF p) {
        return qRadiansToDegrees(std::atan2(-(p.y() - centre.y()) / ry, (p.x() - centre.x()) / rx));
    };
    // Dividing by the radii in angleOf gives angles on the unit circle, as Qt's arcTo expects for
    // ellipses. For the centre (10, 10) above, the start is 90 and the end 0, a span of -90. A
    // span with the wrong sign for the sweep takes the other way round by a full turn.
    const qreal start = angleOf(from);
    qreal span = angleOf(to) - start;
    // SVG's sweep flag 1 runs clockwise on the screen: a negative span for Qt.
    if (sweep && span > 0)
        span -= 360;
    if (!sweep && span < 0)
        span += 360;
    path.arcTo(QRectF(centre.x() - rx, centre.y() - ry, 2 * rx, 2 * ry), start, span);
    return true;
}

QPainterPath glyphPath(const QRawFont &font, const QString &text) {
    if (text.isEmpty() || !font.isValid())
        return {};
    const QList<quint32> glyphs = font.glyphIndexesForString(text);
    // Index 0 is the font's glyph for missing characters, which must not be drawn as a symbol.
    // Only the first glyph of the text is used.
    if (glyphs.isEmpty() || glyphs.first() == 0)
        return {};
    return font.pathForGlyph(glyphs.first());
}

} // namespace

std::optional<QPainterPath> parseSvgPath(QStringView data) {
    PathReader reader(data);
    QPainterPath path;
    // With this rule a subpath inside another cuts a hole, whatever direction it is drawn in.
    path.setFillRule(Qt::OddEvenFill);
    std::optional<QChar> command = reader.command();
    // Empty data is a valid, empty path; data that starts with anything but a letter is an error.
    if (!command && !reader.atEnd())
        return std::nullopt;
    while (command) {
        const QChar c = *command;
        if (c == u'Z' || c == u'z') {
            path.closeSubpath();
        } else {
            // A command may repeat its arguments; after M they are lines.
            bool first = true;
            // The body runs once before looking for more numbers, so a command without arguments
            // fails. M 0 0 10 0 moves to the origin and then draws a line to (10, 0).
            do {
                if (c == u'M' || c == u'L') {
                    const auto x = reader.number();
                    const auto y = reader.number();
                    if (!x || !y)
                        return std::nullopt;
                    if (c == u'M' && first)
                        path.moveTo(*x, *y);
                    else
                        path.lineTo(*x, *y);
                } else if (c == u'H' || c == u'V') {
                    const auto v = reader.number();
                    if (!v)
                        return std::nullopt;
                    const QPointF at = path.currentPosition();
                    path.lineTo(c == u'H' ? QPointF(*v, at.y()) : QPointF(at.x(), *v));
                } else if (c == u'A') {
                    // In SVG's order: both radii, rotation, large-arc flag, sweep flag, then the
                    // end point.
                    std::optional<qreal> values[7];
                    for (auto &value : values) {
                        if (!(value = reader.number()))
                            return std::nullopt;
                    }
                    if (*values[2] != 0) // rotated ellipses are not ours to draw
                        return std::nullopt;
                    arcTo(path, *values[0], *values[1], *values[3] != 0, *values[4] != 0,
                          QPointF(*values[5], *values[6]));
                } else {
                    return std::nullopt; // relative or curve commands: not in our table
                }
                first = false;
            } while (reader.nextIsNumber());
        }
        command = reader.command();
        if (!command && !reader.atEnd())
            return std::nullopt;
    }
    return path;
}

QPainterPath symbolOutline(const SymbolShape &shape, const QRawFont &iconFont) {
    if (!shape.path.isEmpty())
        return parseSvgPath(shape.path).value_or(QPainterPath());
    QPainterPath outline = glyphPath(iconFont, shape.glyph);
    const QPainterPath badgeGlyph = glyphPath(iconFont, shape.badge);
    if (outline.isEmpty() || badgeGlyph.isEmpty())
        return outline;
    // The badge at 0.6 of the symbol's size, its lower trailing corner on the
    // symbol's, cut out of the symbol with a gap of a tenth of the em.
    const QRectF main = outline.boundingRect();
    const QRectF badgeInk = badgeGlyph.boundingRect();
    // Sized by the longer sides: a symbol 20 wide and high with badge ink of 10 gives 1.2, a badge
    // of 12.
    const qreal scale =
        0.6 * std::max(main.width(), main.height()) / std::max(badgeInk.width(), badgeInk.height());
    // The steps apply to the points in reverse order: ink to the origin, then scaling, then the
    // move to the corner. The factor 0.85 lets 15 percent of the badge hang over the symbol's
    // right and lower edges.
    QTransform place;
    place.translate(main.right() - badgeInk.width() * scale * 0.85,
                    main.bottom() - badgeInk.height() * scale * 0.85);
    place.scale(scale, scale);
    place.translate(-badgeInk.left(), -badgeInk.top());
    const QPainterPath badge = place.map(badgeGlyph);
    QPainterPathStroker gap;
    // The stroke straddles the badge's edge, so only half its width shows as a gap: at a pixel
    // size of 20 it is 2 wide and leaves 1.
    gap.setWidth(0.1 * iconFont.pixelSize());
    gap.setJoinStyle(Qt::RoundJoin);
    const QPainterPath cut = badge.united(gap.createStroke(badge));
    QPainterPath result = outline.subtracted(cut).united(badge);
    result.setFillRule(Qt::WindingFill);
    return result;
}

QTransform inkTransform(const QRectF &ink, qreal size, const QRectF &box, bool mirrored) {
    // Only the centre of the box counts; the size is given apart. Ink of 10 by 5 at size 20 is
    // scaled by 2 to 20 by 10. Empty ink or a size of zero gives the identity.
    const qreal longest = std::max(ink.width(), ink.height());
    if (longest <= 0 || size <= 0)
        return {};
    const qreal scale = size / longest;
    QTransform t;
    t.translate(box.center().x(), box.center().y());
    // The ink's centre is at the origin when this applies, so mirroring flips the symbol in place.
    t.scale(mirrored ? -scale : scale, scale);
    t.translate(-ink.center().x(), -ink.center().y());
    return t;
}

} // namespace dropvane
