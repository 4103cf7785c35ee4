#include "ToolTips.h"

#include "Brand.h"
#include "WindowMask.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QToolTip>
#include <QWindow>

#include <cmath>
#include <utility>

namespace dropvane {

namespace {
bool hasWidgets() {
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// The dock's own look for its tooltips: its small regular face, dark grey on
// a near-white ground, instead of the desktop's sans on the default yellow.
void applyDockLook() {
    static bool applied = false;
    if (applied)
        return;
    applied = true;
    QToolTip::setFont(Brand::face(QStringLiteral("Montserrat-Regular"), 12));
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, QColor(250, 250, 250));
    palette.setColor(QPalette::ToolTipText, Brand::warmGray());
    palette.setColor(QPalette::Window, QColor(250, 250, 250));
    palette.setColor(QPalette::WindowText, Brand::warmGray());
    QToolTip::setPalette(palette);
}

QRectF placeInWindow(const QQuickItem *item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Rounds the shown tooltip's window: a style sheet on QToolTip's own label (not
// on the application, which would put every widget under the style-sheet
// style) draws the rounded border, and a mask of the same outline shapes the
// window. Style sheets know that label only as QToolTip, never as QLabel.
void roundShownToolTip() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        auto *label = qobject_cast<QLabel *>(window);
        if (!label || !window->inherits("QTipLabel"))
            continue;
        if (label->styleSheet().isEmpty()) {
            label->setStyleSheet(QStringLiteral(
                "QToolTip { background-color: rgb(250, 250, 250); color: rgb(92, 85, 93); "
                "border: 1px solid rgba(0, 0, 0, 40); border-radius: 6px; padding: 5px 9px; }"));
            // The same whatever the desktop's style: the padding above is all
            // the room around the text, and the window is opaque, the mask
            // giving its outline (Breeze makes a tooltip translucent, whose
            // rounded edge a display without a compositing manager shows black).
            label->setMargin(0);
            label->setAttribute(Qt::WA_TranslucentBackground, false);
            label->setAttribute(Qt::WA_NoSystemBackground, false);
            label->adjustSize();
        }
        // The window takes the rounded outline, so no square corner shows even
        // without a compositing manager.
        QRegion outline;
        for (const QRect &row : roundedOutline(label->size(), 6, {true, true, true, true}))
            outline += row;
        label->setMask(outline);
    }
}
} // namespace

void ToolTips::show(QQuickItem *item, const QString &text) {
    if (!item || text.isEmpty()) {
        hide(nullptr);
        return;
    }
    if (item != m_item || m_watches.isEmpty()) {
        follow(item);
    }
    if (m_text != text) {
        m_text = text;
        Q_EMIT textChanged();
    }
    if (hasWidgets()) {
        applyDockLook();
        QToolTip::showText(QCursor::pos() + QPoint(0, 16), markup(text));
        roundShownToolTip();
    }
}

QString ToolTips::markup(const QString &text) {
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void ToolTips::hide(QQuickItem *item) {
    if (item && item != m_item) {
        return;
    }
    stopFollowing();
    if (!m_text.isEmpty()) {
        m_text.clear();
        Q_EMIT textChanged();
    }
    if (hasWidgets()) {
        QToolTip::hideText();
    }
}

void ToolTips::follow(QQuickItem *item) {
    stopFollowing();
    m_item = item;
    m_window = item->window();
    m_place = placeInWindow(item);
    m_watches.append(connect(item, &QObject::destroyed, this, [this] { hide(nullptr); }));
    m_watches.append(connect(item, &QQuickItem::visibleChanged, this, &ToolTips::checkPlace));
    m_watches.append(connect(item, &QQuickItem::windowChanged, this, [this] { hide(nullptr); }));
    if (m_window) {
        m_watches.append(connect(m_window, &QQuickWindow::afterAnimating, this, &ToolTips::checkPlace));
        m_watches.append(connect(m_window, &QWindow::visibleChanged, this, &ToolTips::checkPlace));
    }
}

void ToolTips::stopFollowing() {
    for (const QMetaObject::Connection &watch : std::as_const(m_watches)) {
        disconnect(watch);
    }
    m_watches.clear();
    m_item.clear();
    m_window.clear();
}

void ToolTips::checkPlace() {
    if (!m_item) {
        return;
    }
    const bool shown = m_item->isVisible() && m_window && m_window->isVisible();
    const QRectF place = placeInWindow(m_item);
    // Half a pixel: layouts that settle on fractions move nothing one can see.
    const bool moved = std::abs(place.x() - m_place.x()) > 0.5 || std::abs(place.y() - m_place.y()) > 0.5 ||
                       std::abs(place.width() - m_place.width()) > 0.5 ||
                       std::abs(place.height() - m_place.height()) > 0.5;
    if (!shown || moved) {
        hide(nullptr);
    }
}

} // namespace dropvane
