#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace dropvane {

// The one tooltip of the views. The dock's windows are too small to hold a
// tooltip inside them, so it is a window of its own (QToolTip) when the
// application has widgets; `text` says what is shown either way, always as
// plain text: a space named "<font size=7>…" shows those characters.
class ToolTips : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
public:
    using QObject::QObject;

    QString text() const { return m_text; }
    // Shows `text` under the item's lower edge, near the pointer.
    Q_INVOKABLE void show(QQuickItem *item, const QString &text);
    // Hides the tooltip if `item` is the one it was shown for (or any, when null).
    Q_INVOKABLE void hide(QQuickItem *item = nullptr);

    // What QToolTip is given for `text`. QToolTip reads its text as markup
    // whenever it looks like markup (Qt::mightBeRichText), so the text is
    // escaped inside a paragraph that is always read as markup, on one line
    // (white-space: pre) as plain text is.
    static QString markup(const QString &text);

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    QPointer<QQuickItem> m_item;
};

} // namespace dropvane
