#pragma once

#include "app/StatusMenu.h"
#include "app/UrlHandoff.h"
#include "platform/Clock.h"
#include "update/SoftwareUpdater.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace dropvane {

class DockPanelController;
class LoginItem;
class Notifier;
class RecentDocumentList;
class SessionStore;
class SingleInstance;
class ThunarActionSetup;
class UploadQueue;
class UserDefaults;
class Workspace;

// The status item in the panel's tray and its menu.
class StatusItem {
public:
    struct Handlers {
        std::function<StatusMenuState()> state; // read each time the menu opens
        std::function<void(StatusAction)> perform;
    };
    virtual ~StatusItem();
};

// The texts of the one-time welcome alert.
struct WelcomeTexts {
    QString message;
    QString informativeText;
    QString openButton;
    QString laterButton;
};

// The application's alerts and questions.
class AppDialogs {
public:
    virtual ~AppDialogs();
    // Shows the welcome alert in front of everything. Not modal: the dock and
    // the menu work while it is open. `answer` (true: the user chose the first
    // button) is called once, when the user closes it.
    virtual void showWelcome(const WelcomeTexts &texts, std::function<void(bool)> answer) = 0;
    // Shows the About window, or brings the one open to the front. Not modal.
    virtual void showAbout() = 0;
    // Asks, in front of everything, whether to send what another program handed
    // over. Not modal: the application runs on meanwhile. `answer` is called once,
    // unless the question is withdrawn.
    virtual std::shared_ptr<OpenQuestion> confirmUpload(const ConfirmationTexts &texts,
                                                        std::function<void(bool)> answer) = 0;
    // Asks whether to keep the sign-in of the account it names; like confirmUpload.
    virtual std::shared_ptr<OpenQuestion> confirmSignIn(const ConfirmationTexts &texts,
                                                        std::function<void(bool)> answer) = 0;
    // A problem the user must see even with the dock tucked away.
    virtual void showNotice(const QString &message, const QString &informativeText) = 0;
    // Asks whether to quit while uploads run. Not modal, like confirmUpload;
    // `answer` (true: quit) is called once, or never if the application ends first.
    virtual void confirmQuit(const QuitQuestion &question, std::function<void(bool)> answer) = 0;
};

// The application delegate: the launch sequence, the status menu's commands,
// reopen and activation, and the URLs handed to the application.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Services {
        SingleInstance &instance;
        // Each first call creates the process-wide object, so nothing is read
        // before this copy knows it is the one that runs.
        std::function<DockPanelController &()> dock;
        std::function<UploadQueue &()> queue;
        std::function<SessionStore &()> session;
        std::function<Notifier &()> notifier;
        std::function<UserDefaults &()> defaults;
        std::function<std::unique_ptr<SoftwareUpdater>()> makeUpdater;
        std::function<std::unique_ptr<StatusItem>(StatusItem::Handlers)> makeStatusItem;
        LoginItem &loginItem;
        Clock &clock;
        AppDialogs &dialogs;
        Workspace &workspace;
        std::function<void()> quit;
        QString version;
        std::function<void(const QString &)> warn; // one line on standard error
        // Adds the item to Thunar's custom actions; none where that does not apply.
        ThunarActionSetup *thunar = nullptr;
        // The desktop's recent documents, where openers record our URLs
        // (sign-in tokens among them); none leaves them alone.
        RecentDocumentList *recentDocuments = nullptr;
    };

    enum class Launch { running, handedOver };

    static inline const QString hasPromptedKey = QStringLiteral("hasPromptedForFinderExtension");
    static inline const QString hasSetOpenAtLoginKey = QStringLiteral("hasSetOpenAtLogin");
    static inline const QString hasAddedThunarActionKey = QStringLiteral("hasAddedThunarAction");
    static constexpr Milliseconds welcomeDelay{1000};
    // After a URL arrives, its opener's records are looked for once more this
    // much later, for openers that write them after handing the URL on.
    static constexpr Milliseconds recentDocumentsRecheck{5000};

    explicit AppDelegate(Services services, QObject *parent = nullptr);
    ~AppDelegate() override;

    // How this copy was started: by a person or a URL handler, or by the
    // session bus (D-Bus activation), which then delivers the request itself.
    enum class StartedBy { command, bus };

    // The launch sequence; `urls` are those the copy was started with. A copy
    // that hands them (or a reopen) to a running or bus-started copy should exit.
    Launch applicationDidFinishLaunching(const QStringList &urls, StartedBy startedBy = StartedBy::command);

    // Routes one URL of the application (a file hand-off or a callback).
    void handleURL(const QString &url);
    void openURLs(const QStringList &urls);
    // Files the file manager handed over, by absolute path: one drop, in order.
    void handOverFiles(const QStringList &paths);
    void applicationDidBecomeActive();
    void applicationShouldHandleReopen();

    StatusMenuState statusMenuState() const;
    void perform(StatusAction action);

    void openDropper();
    void showInstructions();
    // "Quit Dropvane": asks first while uploads wait or run.
    void requestQuit();
    // The application is ending, however that came about (the menu, the
    // session's end): active uploads are stopped, their connections closed.
    // Never asks anything.
    void applicationWillTerminate();
    void toggleOpenAtLogin();

    // `addedToThunar`: this launch added the item to Thunar's actions.
    static WelcomeTexts welcomeTexts(bool addedToThunar = false);
    // Where the welcome alert's first button leads: the file manager.
    static QUrl welcomeTarget();

    StatusItem *statusItem() const { return m_statusItem.get(); }
    SoftwareUpdater *updater() const { return m_updater.get(); }
    DockPanelController *dock() const { return m_dock; }
    HandoffConfirmer *handoffs() const { return m_handoffs.get(); }

private:
    // Rounds of posted events delivered at the end for stopped uploads to unwind.
    static constexpr int maxStopRounds = 8;

    // The user looks at the menu or the dropper: the profile and spaces are
    // refreshed, at most once a minute.
    void refreshWhenLookedAt();
    void enableLoginItemOnFirstLaunch();
    void addThunarActionOnce();
    void scheduleWelcomePrompt();
    void showWelcomePrompt();
    void forgetOpenedURLs();

    Services m_services;
    std::unique_ptr<HandoffConfirmer> m_handoffs;
    std::unique_ptr<StatusItem> m_statusItem;
    DockPanelController *m_dock = nullptr;
    std::unique_ptr<SoftwareUpdater> m_updater;
    TimerHandle m_welcomeTask;
    TimerHandle m_recentDocumentsRecheck;
    bool m_addedThunarAction = false;
    bool m_askingToQuit = false;
};

} // namespace dropvane
