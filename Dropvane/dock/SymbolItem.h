#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace dropvane {

// Draws one system symbol by its name: its ink measures `size` on its longer
// side, centred in the item. Painted into an image of its own, so it is clipped
// like any image by the items around it (a list clips its rows), and nothing
// is drawn again until a property changes.
class SymbolItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(int weight READ weight WRITE setWeight NOTIFY weightChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // The ink's rectangle in the item, for tests; empty for an unknown symbol.
    Q_PROPERTY(QRectF inkRect READ inkRect NOTIFY inkRectChanged)
public:
    explicit SymbolItem(QQuickItem *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    qreal size() const { return m_size; }
    void setSize(qreal size);
    int weight() const { return m_weight; }
    void setWeight(int weight);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QRectF inkRect() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void nameChanged();
    void sizeChanged();
    void weightChanged();
    void colorChanged();
    void inkRectChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    // The outline placed in the item, built when the name, size or weight change.
    void rebuild();
    // A semibold or heavier symbol is drawn with a thin outline around its ink.
    qreal strokeWidth() const;

    QString m_name;
    qreal m_size = 20;
    int m_weight = 400;
    QColor m_color = Qt::black;
    QPainterPath m_outline; // in font units
    bool m_mirrored = false;
};

} // namespace dropvane
