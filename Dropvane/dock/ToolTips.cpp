#include "ToolTips.h"

#include <QApplication>
#include <QCursor>
#include <QQuickItem>
#include <QToolTip>

namespace dropvane {

namespace {
bool hasWidgets() {
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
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
