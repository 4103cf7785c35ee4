/*
 * Gives Qt an accessible object for the application whose children are the roots of its top-level
 * windows. The installed factory is called when Qt needs an interface for an object, and answers
 * for the application instance alone. Child count, index and lookup each build the window list
 * afresh, so opening or closing a window needs no bookkeeping here, but an index holds only until
 * the list changes.
 */
#include "AccessibleApplication.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QWindow>

namespace dropvane {

namespace {

// The application's windows a screen reader may visit: every top-level window
// but the desktop, and popups only while they are shown (a hidden one holds
// nothing the user could reach).
QObjectList readableWindows() {
    QObjectList list;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *w : windows) {
        if (w->type() == Qt::Desktop || (w->type() == Qt::Popup && !w->isVisible())) {
            continue;
        }
        // A window may have no accessible root, or one without an object. Both are left out,
        // because child() finds its interface again through the object.
        if (QAccessibleInterface *root = w->accessibleRoot(); root && root->object()) {
            list.append(root->object());
        }
    }
    return list;
}

class AccessibleApplication : public QAccessibleObject {
public:
    AccessibleApplication()
        : QAccessibleObject(qApp) {}

    QWindow *window() const override { return nullptr; }
    QAccessibleInterface *parent() const override { return nullptr; }
    int childCount() const override { return int(readableWindows().size()); }
    int indexOfChild(const QAccessibleInterface *child) const override {
        // Children are matched by their object, not by interface pointer; null or an unlisted
        // object gives -1.
        return child ? int(readableWindows().indexOf(child->object())) : -1;
    }
    QAccessibleInterface *child(int index) const override {
        const QObjectList windows = readableWindows();
        return index >= 0 && index < windows.size() ? QAccessible::queryAccessibleInterface(windows.at(index))
                                                    : nullptr;
    }
    QAccessibleInterface *focusChild() const override {
        QWindow *focus = QGuiApplication::focusWindow();
        return focus ? focus->accessibleRoot() : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return QGuiApplication::applicationDisplayName();
        case QAccessible::Description:
            return QGuiApplication::applicationFilePath();
        default:
            return {};
        }
    }
    QAccessible::Role role() const override { return QAccessible::Application; }
    QAccessible::State state() const override { return {}; }
};

QAccessibleInterface *applicationFactory(const QString &, QObject *object) {
    if (object && object == QCoreApplication::instance()) {
        // Qt's accessibility cache takes ownership of the interface, so nothing here deletes it.
        return new AccessibleApplication;
    }
    // Null tells Qt to go on to its other factories, so widgets and windows keep their usual
    // interfaces.
    return nullptr;
}

} // namespace

void installAccessibleApplication() {
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(applicationFactory);
    }
}

} // namespace dropvane
