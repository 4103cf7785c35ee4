/*
 * Builds a QML view from source text inside a real, exposed window and reads its parts back for
 * assertions. The engine and window live as long as the harness, and loaded items hang from the
 * window's content item until the destructor deletes them. Failures come back as null, with the
 * reason in m_errors.
 */
#include "ViewHarness.h"

#include "resources/Fonts.h"

#include <QQmlComponent>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Dropvane_ViewsPlugin)

namespace dropvane::test {

ViewHarness::ViewHarness()
    : m_engine(std::make_unique<QQmlEngine>())
    , m_window(std::make_unique<QQuickWindow>()) {
    registerApplicationFonts();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_window->setColor(Qt::white);
}

ViewHarness::~ViewHarness() {
    // Items go before the engine, whose contexts their bindings still use.
    const QList<QQuickItem *> children = m_window->contentItem()->childItems();
    qDeleteAll(children);
    m_window.reset();
    m_engine.reset();
}

QQuickItem *ViewHarness::load(const QByteArray &qml, QSize size, const QVariantMap &initial) {
    QQmlComponent component(m_engine.get());
    component.setData("import QtQuick\nimport Dropvane.Views\n" + qml,
                      QUrl(QStringLiteral("qrc:/test/view.qml")));
    // Creation is split so that initial values and the parent are in place before completeCreate
    // runs the completion handlers.
    QObject *object = component.beginCreate(m_engine->rootContext());
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        m_errors = component.errorString();
        delete object;
        return nullptr;
    }
    if (!initial.isEmpty()) {
        component.setInitialProperties(item, initial);
    }
    item->setParentItem(m_window->contentItem());
    // The visual parent alone gives no ownership; the QObject parent does.
    item->setParent(m_window->contentItem());
    component.completeCreate();
    if (component.isError()) {
        m_errors = component.errorString();
        return nullptr;
    }
    m_window->resize(size);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get())) {
        m_errors = QStringLiteral("window not exposed");
        return nullptr;
    }
    return item;
}

QObject *ViewHarness::singleton(const char *name) const {
    // qmlTypeId gives a negative id for an unknown name.
    const int id = qmlTypeId("Dropvane.Views", 1, 0, name);
    return id < 0 ? nullptr : m_engine->singletonInstance<QObject *>(id);
}

QQuickItem *part(QQuickItem *view, const char *name) {
    return view ? view->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
}

QVariant value(QObject *object, const char *property) {
    return object ? object->property(property) : QVariant();
}

QColor colour(QObject *object, const char *property) {
    return value(object, property).value<QColor>();
}

QFont font(QObject *object) {
    return value(object, "font").value<QFont>();
}

bool sameColour(const QColor &a, const QColor &b) {
    // A missing property yields an invalid colour, which matches nothing, not even another invalid
    // one.
    return a.isValid() && b.isValid() && a.rgba() == b.rgba();
}

QString describe(const QColor &c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace dropvane::test
