#pragma once

#include "app/StatusMenu.h"

#include <QDBusConnection>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

namespace dropvane {

// The status item as a StatusNotifierItem (the tray protocol of Plasma, of
// GNOME's AppIndicator extension and of Xfce's panel) with its menu exported
// over com.canonical.dbusmenu, so that the panel draws the menu itself, in the
// desktop's look. Qt's own item says ItemIsMenu false and answers Activate,
// and a left click then showed the application's own menu beside the panel's:
// this item is a menu only (ItemIsMenu true, no Activate), so that a left
// click opens the panel's menu as a right click does (Plasma 6 reads
// ItemIsMenu; Plasma 5 and the AppIndicator extension show the menu when
// Activate is refused).
class StatusNotifierItem final : public QObject {
    Q_OBJECT
public:
    struct Menu {
        std::function<QList<StatusMenuEntry>()> entries; // read each time the menu opens
        std::function<void(StatusAction)> perform;
        // Asked by a panel that cannot read the menu itself, at the point it gives.
        std::function<void(QPoint)> showMenu;
    };

    StatusNotifierItem(QDBusConnection bus, const QString &title, const QIcon &icon, Menu menu,
                       QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Whether a panel that shows StatusNotifierItems runs on `bus`.
    static bool hostRegistered(const QDBusConnection &bus);

    // The bus name the item is found at.
    QString serviceName() const { return m_serviceName; }

    class Private;

private:
    void registerWithWatcher();

    QDBusConnection m_bus;
    QString m_serviceName;
    std::unique_ptr<Private> d;
};

} // namespace dropvane
