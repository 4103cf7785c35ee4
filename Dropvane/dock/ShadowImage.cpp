/*
 * Draws a soft black shadow by stretching a small blurred picture over the item. paint() turns
 * radius and blur into whole device pixels and asks ninePatch() for the matching picture, which is
 * rendered on first use and then taken from a cache shared by the instances. The picture is drawn
 * as a grid of three by three cells, of which the middle ones stretch. The item's size is not part
 * of the cache key, so a resize needs no new blur.
 */
#include "ShadowImage.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dropvane {

namespace {

// One pass of a box blur of half-width `r` along rows (step 1) or columns.
void boxPass(std::vector<float> &values, int width, int height, int r, bool rows) {
    if (r <= 0)
        return;
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    // The results overwrite the values in place while the running sum still has to subtract the
    // old ones, hence the copy.
    std::vector<float> line(static_cast<size_t>(length));
    const float scale = 1.0f / float(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float & {
            return rows ? values[size_t(l * width + i)] : values[size_t(i * width + l)];
        };
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = at(i);
        float sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < length) ? line[size_t(i)] : 0.0f;
        for (int i = 0; i < length; ++i) {
            at(i) = sum * scale;
            // The window slides by one instead of being summed anew. With r = 1, index 2 is the
            // mean of 1 to 3; then value 1 leaves and value 4 enters. Places beyond the ends count
            // as zero.
            const int out = i - r;
            const int in = i + r + 1;
            sum -= (out >= 0) ? line[size_t(out)] : 0.0f;
            sum += (in < length) ? line[size_t(in)] : 0.0f;
        }
    }
}

QImage renderNinePatch(int radius, int blur) {
    // The blur fades out within twice its radius: that much room around the shape.
    const int reach = 2 * blur;
    const int corner = reach + radius;
    // A straight middle long enough for its profile to be a straight edge's
    // and for the shape's inside to stay fully shadowed.
    const int middle = std::max(2, 4 * blur);
    // Radius 10 and blur 4 give a reach of 8, a corner of 18, a middle of 16 and a side of 52.
    const int side = 2 * corner + middle;
    QImage shape(side, side, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(reach, reach, side - 2 * reach, side - 2 * reach), radius, radius);
        p.fillPath(path, Qt::black);
    }
    std::vector<float> alpha(size_t(side * side));
    for (int y = 0; y < side; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(shape.constScanLine(y));
        for (int x = 0; x < side; ++x)
            alpha[size_t(y * side + x)] = float(qAlpha(line[x]));
    }
    // Three box blurs approach a Gaussian of deviation sigma = blur / 2.
    const double sigma = blur / 2.0;
    // Three boxes of width w have a joint variance of (w * w - 1) / 4. Setting that to sigma
    // squared and solving for (w - 1) / 2 gives this half-width. Blur 4 means sigma 2 and 1.56,
    // rounded to 2, so the three passes spread 6 pixels, within the reach of 8.
    const int half = int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(alpha, side, side, half, true);
        boxPass(alpha, side, side, half, false);
    }
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < side; ++x) {
            // Float error in the running sum can leave the range slightly. Black has no colour to
            // scale by alpha, so the pixel is already premultiplied.
            const int a = std::clamp(int(std::lround(alpha[size_t(y * side + x)])), 0, 255);
            line[x] = qRgba(0, 0, 0, a);
        }
    }
    return out;
}

QHash<quint64, QImage> &cache() {
    static QHash<quint64, QImage> images;
    return images;
}

} // namespace

ShadowImage::ShadowImage(QQuickItem *parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    // The setters only emit the signal; the repaint comes from this connection.
    connect(this, &ShadowImage::shapeChanged, this, [this] { update(); });
}

void ShadowImage::setRadius(qreal radius) {
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    Q_EMIT shapeChanged();
}

void ShadowImage::setBlur(qreal blur) {
    if (qFuzzyCompare(m_blur, blur))
        return;
    m_blur = blur;
    Q_EMIT shapeChanged();
}

QImage ShadowImage::ninePatch(int radius, int blur) {
    radius = std::max(0, radius);
    blur = std::max(0, blur);
    // Radius in the upper half and blur in the lower, so that 10 and 4 do not meet 4 and 10.
    const quint64 key = (quint64(quint32(radius)) << 32) | quint32(blur);
    auto found = cache().constFind(key);
    if (found != cache().constEnd())
        return *found;
    QImage image = renderNinePatch(radius, blur);
    cache().insert(key, image);
    return image;
}

int ShadowImage::cachedImages() {
    return int(cache().size());
}

void ShadowImage::paint(QPainter *painter) {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int radiusPx = int(std::lround(m_radius * ratio));
    const int blurPx = int(std::lround(m_blur * ratio));
    const QImage patch = ninePatch(radiusPx, blurPx);
    const qreal cornerPx = 2 * blurPx + radiusPx;
    const qreal side = patch.width();
    // Corners in points, halved when the item is too small for two of them.
    const qreal corner = std::min({cornerPx / ratio, width() / 2, height() / 2});
    // The source corner shrinks with the drawn one, so corners are cropped, not squeezed. At ratio
    // 1 with a corner of 18, an item 20 high gets corners of 10 and a middle row of no height,
    // which the loop skips.
    const qreal cornerSrc = std::min(cornerPx, corner * ratio);
    const qreal xs[] = {0, corner, width() - corner, width()};
    const qreal ys[] = {0, corner, height() - corner, height()};
    const qreal sxs[] = {0, cornerSrc, side - cornerSrc, side};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF target(QPointF(xs[col], ys[row]), QPointF(xs[col + 1], ys[row + 1]));
            const QRectF source(QPointF(sxs[col], sxs[row]), QPointF(sxs[col + 1], sxs[row + 1]));
            if (target.width() > 0 && target.height() > 0)
                painter->drawImage(target, patch, source);
        }
    }
}

} // namespace dropvane
