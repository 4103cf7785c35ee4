#include "SymbolItem.h"

#include "Brand.h"
#include "SymbolDrawing.h"
#include "resources/SymbolTable.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QRawFont>

namespace dropvane {

namespace {
// The em the outlines are taken at: the grid of our own outlines.
constexpr int outlineEm = 24;
} // namespace

SymbolItem::SymbolItem(QQuickItem *parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void SymbolItem::setName(const QString &name) {
    if (m_name == name)
        return;
    m_name = name;
    rebuild();
    Q_EMIT nameChanged();
}

void SymbolItem::setSize(qreal size) {
    if (qFuzzyCompare(m_size, size))
        return;
    m_size = size;
    Q_EMIT inkRectChanged();
    update();
    Q_EMIT sizeChanged();
}

void SymbolItem::setWeight(int weight) {
    if (m_weight == weight)
        return;
    m_weight = weight;
    Q_EMIT inkRectChanged();
    update();
    Q_EMIT weightChanged();
}

void SymbolItem::setColor(const QColor &color) {
    if (m_color == color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void SymbolItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        Q_EMIT inkRectChanged();
}

void SymbolItem::rebuild() {
    // Outlines depend on the name alone; every row of a long upload list
    // shares them instead of taking glyphs and path unions once more.
    struct Outline {
        QPainterPath path;
        bool mirrored = false;
    };
    static QHash<QString, Outline> outlines; // GUI thread only
    auto found = outlines.constFind(m_name);
    if (found == outlines.constEnd()) {
        const SymbolShape shape = symbolShape(m_name);
        QRawFont font;
        if (!shape.glyph.isEmpty()) {
            QFont face(Brand::symbolFamily()); // registers the font on first use
            face.setPixelSize(outlineEm);
            font = QRawFont::fromFont(face);
        }
        found = outlines.insert(m_name, Outline{symbolOutline(shape, font), shape.mirrored});
    }
    m_outline = found->path;
    m_mirrored = found->mirrored;
    Q_EMIT inkRectChanged();
    update();
}

qreal SymbolItem::strokeWidth() const {
    // In font units: about what the semibold cut adds to a regular stroke.
    return m_weight >= QFont::DemiBold ? outlineEm * 0.05 : 0;
}

QRectF SymbolItem::inkRect() const {
    if (m_outline.isEmpty())
        return {};
    const qreal grow = strokeWidth() / 2;
    const QRectF ink = m_outline.boundingRect().adjusted(-grow, -grow, grow, grow);
    return inkTransform(ink, m_size, boundingRect(), m_mirrored).mapRect(ink);
}

void SymbolItem::paint(QPainter *painter) {
    if (m_outline.isEmpty())
        return;
    const qreal stroke = strokeWidth();
    const QRectF ink = m_outline.boundingRect().adjusted(-stroke / 2, -stroke / 2, stroke / 2, stroke / 2);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setTransform(inkTransform(ink, m_size, boundingRect(), m_mirrored), true);
    painter->setBrush(m_color);
    if (stroke > 0)
        painter->setPen(QPen(m_color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    else
        painter->setPen(Qt::NoPen);
    painter->drawPath(m_outline);
}

} // namespace dropvane
