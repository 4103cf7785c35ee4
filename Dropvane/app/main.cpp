// Dropvane: the tray application and its edge dock.
#include "app/AppDelegate.h"
#include "app/DesktopDialogs.h"
#include "app/DisplayPlatform.h"
#include "app/LaunchArguments.h"
#include "app/ThunarActionSetup.h"
#include "app/TrayStatusItem.h"
#include "app/UrlIntake.h"
#include "dock/AccessibleApplication.h"
#include "dock/DockPanelController.h"
#include "platform/CurlTransport.h"
#include "platform/DBusNotifier.h"
#include "platform/LoginItem.h"
#include "platform/RecentDocuments.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "queue/UploadQueue.h"
#include "session/SessionStore.h"
#include "update/DesktopUpdater.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QQuickWindow>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr const char *usage =
    "Usage: dropvane [URL...]\n"
    "Starts Dropvane, or hands the URLs (dropvaneapp://...) to the copy that runs.\n"
    "  --version               print the version and exit\n"
    "  --help                  print this text and exit\n"
    "  --gapplication-service  started by D-Bus activation: wait for the bus's request\n";

} // namespace

int main(int argc, char *argv[]) {
    using namespace dropvane;
    // Before anything else: the arguments may hold a sign-in token, which
    // must not stay readable in this process's command line.
    LaunchArguments arguments(argc, argv);

    // Answered before any connection to the display, so they work anywhere.
    if (arguments.contains("--version")) {
        std::printf("dropvane %s\n", DROPVANE_VERSION);
        return 0;
    }
    if (arguments.contains("--help")) {
        std::fputs(usage, stdout);
        return 0;
    }

    // A few small windows without effects: the software renderer keeps the
    // process small and idle (see docs/architecture.md).
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // On a Wayland session the dock runs through Xwayland where it can (see DisplayPlatform.h).
    dropvane::DisplayPlatform::Override platform;
    // Screen readers reach the account menu's popover too.
    installAccessibleApplication();
    QApplication app(arguments.count(), arguments.values());
    platform.restore();
    QApplication::setApplicationName(QStringLiteral("Dropvane"));
    QApplication::setApplicationVersion(QStringLiteral(DROPVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("app.dropvane.DropvaneApp"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/app.dropvane.DropvaneApp.svg")));
    // Closing an alert or the About window never ends the application.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString version = QApplication::applicationVersion();
    DBusSingleInstance instance;
    AutostartLoginItem loginItem(QCoreApplication::applicationFilePath());
    DesktopDialogs dialogs(version, SystemClock::shared());
    HelperThunarActionSetup thunar(QCoreApplication::applicationDirPath());
    XdgRecentDocumentList recentDocuments;
    AppDelegate delegate({
        instance,
        []() -> DockPanelController & { return DockPanelController::shared(); },
        []() -> UploadQueue & { return UploadQueue::shared(); },
        []() -> SessionStore & { return SessionStore::shared(); },
        []() -> Notifier & { return DBusNotifier::shared(); },
        []() -> UserDefaults & { return UserDefaults::standard(); },
        [&version]() -> std::unique_ptr<SoftwareUpdater> {
            UpdateChecker::Dependencies feed{CurlTransport::shared(),
                                             UserDefaults::standard(),
                                             DBusNotifier::shared(),
                                             SystemClock::shared(),
                                             version,
                                             {}};
            return std::make_unique<DesktopUpdater>(std::move(feed), DesktopWorkspace::shared());
        },
        [](StatusItem::Handlers handlers) -> std::unique_ptr<StatusItem> {
            return std::make_unique<TrayStatusItem>(std::move(handlers));
        },
        loginItem,
        SystemClock::shared(),
        dialogs,
        DesktopWorkspace::shared(),
        [] { QCoreApplication::quit(); },
        version,
        [](const QString &line) { QTextStream(stderr) << line << Qt::endl; },
        &thunar,
        &recentDocuments,
    });

    // What remains once Qt has taken its own options; a copy the bus started
    // gets its request over the bus, never from the command line.
    QStringList remaining = app.arguments().mid(1);
    const bool startedByBus = remaining.removeAll(QString::fromLatin1(LaunchArguments::serviceFlag)) > 0;
    const QStringList urls =
        startedByBus ? QStringList() : UrlIntake::urlsFromArguments(remaining, QDir::currentPath());
    remaining.clear();
    arguments.forget();
    if (delegate.applicationDidFinishLaunching(urls, startedByBus ? AppDelegate::StartedBy::bus
                                                                  : AppDelegate::StartedBy::command) ==
        AppDelegate::Launch::handedOver) {
        return 0;
    }
    // However the application ends (the menu, the session manager's end, the
    // event loop's exit), uploads are stopped without a question; the menu's
    // Quit asks before it gets here. The session's end takes no part in that
    // question: under Qt 6 commitDataRequest, left unanswered, neither asks
    // nor holds the logout, and SIGTERM ends the process at once.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate,
                     [&delegate](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             delegate.applicationDidBecomeActive();
                         }
                     });
    return app.exec();
}
