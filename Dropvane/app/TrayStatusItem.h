#pragma once

#include "app/AppDelegate.h"

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace dropvane {

class StatusNotifierItem;

// The status item in the panel's tray. Where a panel shows
// StatusNotifierItems it is one of our own whose menu the panel draws (see
// StatusNotifierItem), on a left click as on a right one; otherwise a Qt tray
// icon for XEmbed trays (added once such a tray appears if none is there at
// start), whose clicks come to us and open our own menu. A StatusNotifierItem
// panel that comes up later takes over from the XEmbed icon.
class TrayStatusItem final : public QObject, public StatusItem {
    Q_OBJECT
public:
    explicit TrayStatusItem(Handlers handlers, QObject *parent = nullptr);
    ~TrayStatusItem() override;

    // The application's own menu: XEmbed trays show it, screen readers read it.
    QMenu *menu() const { return m_menu.get(); }
    // The XEmbed icon; none while a StatusNotifierItem panel shows the item.
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    // The item a StatusNotifierItem panel shows; none without such a panel.
    StatusNotifierItem *notifierItem() const { return m_notifier.get(); }

    // Our own glyph, or the theme's upload icon when it cannot be loaded.
    static QIcon statusIcon();

private Q_SLOTS:
    void showNotifierItemIfHosted();

private:
    void rebuildMenu();
    void showTrayIcon();

    Handlers m_handlers;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<StatusNotifierItem> m_notifier;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

} // namespace dropvane
