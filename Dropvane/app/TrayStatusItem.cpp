#include "app/TrayStatusItem.h"

#include "app/StatusNotifierItem.h"

#include <QCursor>
#include <QDBusConnection>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace dropvane {

TrayStatusItem::TrayStatusItem(Handlers handlers, QObject *parent)
    : QObject(parent)
    , m_handlers(std::move(handlers))
    , m_menu(std::make_unique<QMenu>()) {
    m_menu->setTitle(QStringLiteral("Dropvane"));
    // A popup's title is not read out; a screen reader announces the menu by this name.
    m_menu->setAccessibleName(QStringLiteral("Dropvane"));
    // Filled once now so that trays which read the menu ahead of time see it whole.
    rebuildMenu();
    connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayStatusItem::rebuildMenu);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // A panel of StatusNotifierItems that comes up later, or registers as one.
        bus.connect(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                    QStringLiteral("org.kde.StatusNotifierWatcher"),
                    QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(showNotifierItemIfHosted()));
    }
    showNotifierItemIfHosted();
    if (!m_notifier) {
        showTrayIcon();
    }
}

TrayStatusItem::~TrayStatusItem() {
    if (m_tray) {
        m_tray->hide();
    }
}

QIcon TrayStatusItem::statusIcon() {
    const QString asset = QStringLiteral(":/app/StatusBarIcon.svg");
    if (QFile::exists(asset)) {
        return QIcon(asset);
    }
    return QIcon::fromTheme(QStringLiteral("document-send-symbolic"),
                            QIcon::fromTheme(QStringLiteral("document-send")));
}

void TrayStatusItem::showNotifierItemIfHosted() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (m_notifier || !bus.isConnected() || !StatusNotifierItem::hostRegistered(bus)) {
        return;
    }
    StatusNotifierItem::Menu menu{
        [this] { return statusMenuEntries(m_handlers.state()); },
        [this](StatusAction action) { m_handlers.perform(action); },
        [this](QPoint at) { m_menu->popup(at); },
    };
    m_notifier =
        std::make_unique<StatusNotifierItem>(bus, QStringLiteral("Dropvane"), statusIcon(), std::move(menu));
    // One item only: the panel's replaces the XEmbed icon.
    if (m_tray) {
        m_tray->hide();
        m_tray.reset();
    }
}

void TrayStatusItem::showTrayIcon() {
    m_tray = std::make_unique<QSystemTrayIcon>();
    m_tray->setIcon(statusIcon());
    m_tray->setToolTip(QStringLiteral("Dropvane"));
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // An XEmbed tray passes the left click on; it opens the same menu.
                if (reason == QSystemTrayIcon::Trigger) {
                    m_menu->popup(QCursor::pos());
                }
            });
    m_tray->show();
}

void TrayStatusItem::rebuildMenu() {
    m_menu->clear();
    const QList<StatusMenuEntry> entries = statusMenuEntries(m_handlers.state());
    for (const StatusMenuEntry &entry : entries) {
        if (entry.isSeparator()) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(entry.title);
        action->setCheckable(entry.isCheckable);
        action->setChecked(entry.isChecked);
        const StatusAction what = *entry.action;
        // Pressed through a screen reader's action, the menu closes as on a click.
        connect(action, &QAction::triggered, m_menu.get(), &QMenu::close);
        // Queued: the menu finishes closing before a command opens a window.
        connect(
            action, &QAction::triggered, this, [this, what] { m_handlers.perform(what); },
            Qt::QueuedConnection);
    }
}

} // namespace dropvane
