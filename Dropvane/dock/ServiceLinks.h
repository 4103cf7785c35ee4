#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace dropvane {

class Workspace;

// The service's web pages the dock opens in the user's browser.
class ServiceLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Where the links open (the desktop's browser unless a test replaces it).
    static void setWorkspace(Workspace *workspace);

    Q_INVOKABLE static void openDashboard(const QVariant &email);
    Q_INVOKABLE static void openInbox(const QVariant &spaceId, const QVariant &email);
    Q_INVOKABLE static void openNativeApps();
};

} // namespace dropvane
