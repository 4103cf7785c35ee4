#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <memory>

namespace dropvane::test {

// Builds one view of the Dropvane.Views module from plain values, in a window
// of its own on the current display, the way a hosting view would.
class ViewHarness {
public:
    ViewHarness();
    ~ViewHarness();

    // `qml` is the body of an object of the module, e.g. "UploadRowView { ... }".
    // The window is sized to `size` and shown; null when the view failed to load.
    QQuickItem *load(const QByteArray &qml, QSize size, const QVariantMap &initial = {});

    QQuickWindow *window() const { return m_window.get(); }
    QQmlEngine *engine() const { return m_engine.get(); }
    QString errors() const { return m_errors; }
    // A singleton of the module, as the views in this harness see it.
    QObject *singleton(const char *name) const;

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QString m_errors;
};

// A named inner item of a view (its objectName).
QQuickItem *part(QQuickItem *view, const char *name);
QVariant value(QObject *object, const char *property);
QColor colour(QObject *object, const char *property);
QFont font(QObject *object);

// Colours compared in 8-bit components, alpha included.
bool sameColour(const QColor &a, const QColor &b);
QString describe(const QColor &c);

} // namespace dropvane::test
