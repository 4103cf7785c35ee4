#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;

namespace dropvane {

// The one tooltip of the views. The dock's windows are too small to hold a
// tooltip inside them, so it is a window of its own (QToolTip) when the
// application has widgets; `text` says what is shown either way, always as
// plain text: a space named "<font size=7>…" shows those characters. A
// tooltip goes as soon as its item moves in its window (a list scrolled, a row
// shifted or removed) or hides, so it never stands over what took its place.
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
    void follow(QQuickItem *item);
    void stopFollowing();
    // Checked once per frame of the item's window while the tooltip shows:
    // nothing runs at rest.
    void checkPlace();

    QString m_text;
    QPointer<QQuickItem> m_item;
    QPointer<QQuickWindow> m_window;
    QRectF m_place;
    QList<QMetaObject::Connection> m_watches;
};

} // namespace dropvane
