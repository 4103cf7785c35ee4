#include "ToolTips.h"

#include "Brand.h"

#include <QApplication>
#include <QCursor>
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
