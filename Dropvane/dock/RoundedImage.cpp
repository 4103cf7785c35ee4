/*
 * Paints an image stretched over the item and cut to a rectangle with four separate corner radii.
 * Setting the source only checks whether it can be read; decoding waits for paint(), where the
 * pixel size is known. The decoded picture stays in m_rendered until the source or the pixel size
 * changes, so a new radius repaints without reading the file again.
 */
#include "RoundedImage.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

namespace dropvane {

namespace {

// Turns a URL into a name QImageReader can open: qrc:/a/b.png becomes the resource path :/a/b.png.
QString localPath(const QUrl &url) {
    if (url.scheme() == QLatin1String("qrc")) {
        return QLatin1Char(':') + url.path();
    }
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

// Corners of different radii: arcs joined by straight edges.
QPainterPath roundedPath(const QRectF &r, qreal tl, qreal tr, qreal br, qreal bl) {
    // Half the shorter side is the limit, so that neighbouring arcs cannot overlap: in a 40 by 20
    // rectangle a radius of 16 becomes 10.
    const qreal limit = std::min(r.width(), r.height()) / 2;
    tl = std::clamp(tl, 0.0, limit);
    tr = std::clamp(tr, 0.0, limit);
    br = std::clamp(br, 0.0, limit);
    bl = std::clamp(bl, 0.0, limit);
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

RoundedImage::RoundedImage(QQuickItem *parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RoundedImage::setSource(const QUrl &source) {
    if (m_source == source) {
        return;
    }
    m_source = source;
    // The size check in paint() cannot tell one source from another, so the old picture has to be
    // dropped here.
    m_rendered = QImage();
    m_loadable = QImageReader(localPath(source)).canRead();
    update();
    Q_EMIT sourceChanged();
}

void RoundedImage::setRadius(qreal &radius, qreal value) {
    // qFuzzyCompare is relative and of no use near zero, the default radius; adding 1 to both
    // sides avoids that.
    if (qFuzzyCompare(radius + 1, value + 1)) {
        return;
    }
    radius = value;
    update();
    Q_EMIT radiiChanged();
}

void RoundedImage::setTopLeftRadius(qreal radius) {
    setRadius(m_topLeft, radius);
}
void RoundedImage::setTopRightRadius(qreal radius) {
    setRadius(m_topRight, radius);
}
void RoundedImage::setBottomLeftRadius(qreal radius) {
    setRadius(m_bottomLeft, radius);
}
void RoundedImage::setBottomRightRadius(qreal radius) {
    setRadius(m_bottomRight, radius);
}

void RoundedImage::paint(QPainter *painter) {
    const QRectF bounds(0, 0, width(), height());
    if (bounds.isEmpty() || m_source.isEmpty()) {
        return;
    }
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (bounds.size() * ratio).toSize();
    if (m_rendered.size() != pixels) {
        // Vector sources are rendered at the pixel size, raster ones scaled smoothly.
        QImageReader reader(localPath(m_source));
        reader.setScaledSize(pixels);
        m_rendered = reader.read();
        if (!m_rendered.isNull() && m_rendered.size() != pixels) {
            m_rendered = m_rendered.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    if (m_rendered.isNull()) {
        return;
    }
    // Filled with the image as a brush rather than clipped: a filled path has smooth edges.
    QBrush brush(m_rendered);
    // The image is in device pixels and the path in item units: at ratio 2, 200 pixels must cover
    // 100 units.
    brush.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawPath(roundedPath(bounds, m_topLeft, m_topRight, m_bottomRight, m_bottomLeft));
}

} // namespace dropvane
