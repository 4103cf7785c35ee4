#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace dropvane {

// An image stretched to the item and clipped to a rectangle whose corners each
// have their own radius. Drawn by QPainter at the window's pixel ratio, so it
// stays sharp at any scale and needs no shader (the software scene graph has none).
class RoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal topLeftRadius MEMBER m_topLeft WRITE setTopLeftRadius NOTIFY radiiChanged)
    Q_PROPERTY(qreal topRightRadius MEMBER m_topRight WRITE setTopRightRadius NOTIFY radiiChanged)
    Q_PROPERTY(qreal bottomLeftRadius MEMBER m_bottomLeft WRITE setBottomLeftRadius NOTIFY radiiChanged)
    Q_PROPERTY(qreal bottomRightRadius MEMBER m_bottomRight WRITE setBottomRightRadius NOTIFY radiiChanged)
    // Whether the source can be read at all.
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY sourceChanged)
public:
    explicit RoundedImage(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    void setTopLeftRadius(qreal radius);
    void setTopRightRadius(qreal radius);
    void setBottomLeftRadius(qreal radius);
    void setBottomRightRadius(qreal radius);
    bool isLoaded() const { return m_loadable; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sourceChanged();
    void radiiChanged();

private:
    void setRadius(qreal &radius, qreal value);

    QUrl m_source;
    QImage m_rendered; // the source at the last painted pixel size
    bool m_loadable = false;
    qreal m_topLeft = 0;
    qreal m_topRight = 0;
    qreal m_bottomLeft = 0;
    qreal m_bottomRight = 0;
};

} // namespace dropvane
