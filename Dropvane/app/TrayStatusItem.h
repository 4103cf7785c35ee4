#pragma once

#include "app/AppDelegate.h"

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace dropvane {

// The status item as a tray icon (StatusNotifierItem or XEmbed, whichever the
// panel offers; Qt adds it once a tray appears if none is there at start).
class TrayStatusItem final : public QObject, public StatusItem {
    Q_OBJECT
public:
    explicit TrayStatusItem(Handlers handlers, QObject *parent = nullptr);
    ~TrayStatusItem() override;

    QMenu *menu() const { return m_menu.get(); }
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }

    // Our own glyph, or the theme's upload icon when it cannot be loaded.
    static QIcon statusIcon();

private:
    void rebuildMenu();

    Handlers m_handlers;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

} // namespace dropvane
