#include "ToolTips.h"

#include "Brand.h"
#include "WindowMask.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPalette>
#include <QQuickItem>
#include <QToolTip>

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
    m_item = item;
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
    m_item.clear();
    if (!m_text.isEmpty()) {
        m_text.clear();
        Q_EMIT textChanged();
    }
    if (hasWidgets()) {
        QToolTip::hideText();
    }
}

} // namespace dropvane
