#include "app/TrayStatusItem.h"

#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace dropvane {

TrayStatusItem::TrayStatusItem(Handlers handlers, QObject *parent)
    : QObject(parent)
    , m_handlers(std::move(handlers))
    , m_menu(std::make_unique<QMenu>())
    , m_tray(std::make_unique<QSystemTrayIcon>()) {
    m_menu->setTitle(QStringLiteral("Dropvane"));
    // A popup's title is not read out; a screen reader announces the menu by this name.
    m_menu->setAccessibleName(QStringLiteral("Dropvane"));
    // Filled once now so that trays which read the menu ahead of time see it whole.
    rebuildMenu();
    connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayStatusItem::rebuildMenu);

    m_tray->setIcon(statusIcon());
    m_tray->setToolTip(QStringLiteral("Dropvane"));
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A left click shows the same menu where the tray passes the click on.
                if (reason == QSystemTrayIcon::Trigger) {
                    m_menu->popup(QCursor::pos());
                }
            });
    m_tray->show();
}

TrayStatusItem::~TrayStatusItem() {
    m_tray->hide();
}

QIcon TrayStatusItem::statusIcon() {
    const QString asset = QStringLiteral(":/app/StatusBarIcon.svg");
    if (QFile::exists(asset)) {
        return QIcon(asset);
    }
    return QIcon::fromTheme(QStringLiteral("document-send-symbolic"),
                            QIcon::fromTheme(QStringLiteral("document-send")));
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
