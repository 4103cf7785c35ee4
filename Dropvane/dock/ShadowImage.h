#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace dropvane {

// A soft shadow of a rounded rectangle for the software scene graph, which has
// no blur: a blurred rounded corner is rendered once per radius, blur and
// pixel ratio (cached for the process) and drawn as a nine-patch, stretched
// along the edges to any size. The shape lies `2 * blur` points inside the item
// on every side; the shadow fades out over those points. Painted only when its
// size or shape changes, so at rest it costs nothing.
class ShadowImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY shapeChanged)
public:
    explicit ShadowImage(QQuickItem *parent = nullptr);

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    qreal blur() const { return m_blur; }
    void setBlur(qreal blur);

    void paint(QPainter *painter) override;

    // The nine-patch source in pixels: an opaque black rounded rectangle of
    // corner `radius`, blurred over `blur` pixels (a Gaussian of deviation
    // blur / 2, as three box blurs), with `2 * blur + radius` pixels of corner
    // on every side around a straight middle. Cached.
    static QImage ninePatch(int radius, int blur);
    // How many images the cache holds.
    static int cachedImages();

Q_SIGNALS:
    void shapeChanged();

private:
    qreal m_radius = 10;
    qreal m_blur = 4;
};

} // namespace dropvane
