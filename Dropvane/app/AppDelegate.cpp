#include "app/AppDelegate.h"

#include "app/ThunarActionSetup.h"

#include "app/UrlIntake.h"
#include "dock/DockPanelController.h"
#include "platform/LoginItem.h"
#include "platform/Notifier.h"
#include "platform/RecentDocuments.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "queue/UploadQueue.h"
#include "session/SessionStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace dropvane {

StatusItem::~StatusItem() = default;
AppDialogs::~AppDialogs() = default;

AppDelegate::AppDelegate(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services)) {}

AppDelegate::~AppDelegate() {
    m_welcomeTask.cancel();
    m_recentDocumentsRecheck.cancel();
}

AppDelegate::Launch AppDelegate::applicationDidFinishLaunching(const QStringList &urls, StartedBy startedBy) {
    // URLs on the command line come from the browser (a sign-in callback
    // through the desktop entry's Exec line) or a person: they go over the
    // bus to the running copy, or to one the bus starts without arguments,
    // so that no long-lived copy shows them in its command line.
    if (!urls.isEmpty() && m_services.instance.handOff(urls)) {
        return Launch::handedOver;
    }

    // 1. One copy per session; a later one only hands over what it was given.
    switch (m_services.instance.claim()) {
    case SingleInstance::Role::secondary:
        // Started by the bus while a copy runs: the bus delivers the request to it.
        if (startedBy == StartedBy::bus) {
            return Launch::handedOver;
        }
        if (!m_services.instance.forward(urls)) {
            m_services.warn(QStringLiteral("dropvane: the running copy did not answer"));
        }
        return Launch::handedOver;
    case SingleInstance::Role::alone:
        m_services.warn(QStringLiteral("dropvane: no D-Bus session bus; running without the "
                                       "single-instance check and without URL hand-over"));
        break;
    case SingleInstance::Role::primary:
        break;
    }

    // What the delegate holds from its creation: the dock (its preferences are
    // read now) and the updater, started at once.
    m_dock = &m_services.dock();
    m_updater = m_services.makeUpdater();
    if (m_updater) {
        m_updater->start();
    }

    // Files named by URLs are sent only once the user confirms them.
    m_handoffs = std::make_unique<HandoffConfirmer>(HandoffConfirmer::Dependencies{
        m_services.session(),
        m_services.clock,
        [this](const ConfirmationTexts &texts, std::function<void(bool)> answer) {
            return m_services.dialogs.confirmUpload(texts, std::move(answer));
        },
        [this](const QList<IntakeFile> &files) { m_dock->handleFiles(files); },
        [this] { openDropper(); },
        m_services.warn,
    });
    // A sign-in is kept only once the user has seen whose account it is.
    QPointer<AppDelegate> self(this);
    m_services.session().setAskSignIn(
        [self](const ConfirmationTexts &texts,
               std::function<void(bool)> answer) -> std::shared_ptr<OpenQuestion> {
            if (!self) {
                answer(false);
                return nullptr;
            }
            return self->m_services.dialogs.confirmSignIn(texts, std::move(answer));
        });
    connect(&m_services.session(), &SessionStore::signInAnsweredTwice, this,
            [this](const QString &message) { m_services.dialogs.showNotice(message, {}); });
    // A sign-in's answer brings the dock out: the dropper is where it goes on.
    m_services.session().setActivateApplication([self] {
        if (self) {
            self->openDropper();
        }
    });

    // 2. URLs from later copies and from D-Bus activation.
    connect(&m_services.instance, &SingleInstance::openRequested, this, &AppDelegate::openURLs);
    connect(&m_services.instance, &SingleInstance::filesHandedOver, this, &AppDelegate::handOverFiles);
    connect(&m_services.instance, &SingleInstance::requestIgnored, this,
            [this](const QString &diagnostic) { m_services.warn(diagnostic); });
    connect(&m_services.instance, &SingleInstance::focusDockRequested, this,
            [this] { m_dock->moveFocusToDock(); });
    connect(&m_services.instance, &SingleInstance::activateRequested, this, [this] {
        applicationDidBecomeActive();
        applicationShouldHandleReopen();
    });

    // 3. The status item; its menu is filled each time it opens.
    m_statusItem = m_services.makeStatusItem({[this] {
                                                  refreshWhenLookedAt();
                                                  return statusMenuState();
                                              },
                                              [this](StatusAction action) { perform(action); }});

    // 4. The dock, whose views bring up the session; the keyring is read
    // once the item and the tab are there, since a locked one asks for its
    // password and that question must not be all the user sees of us.
    m_dock->show();
    m_dock->whenOnScreen([self] {
        if (self) {
            self->m_services.session().restore();
        }
    });
    connect(m_dock, &DockPanelController::modeChanged, this, [this] {
        if (m_dock->mode() != DockPanelController::Mode::tab) {
            refreshWhenLookedAt();
        }
    });

    // 5. The queue counts outcomes for the summary only while the dropper is out of sight.
    QPointer<DockPanelController> dock(m_dock);
    m_services.queue().isDropperVisible = [dock] { return dock && dock->isDropperVisible(); };

    // 6, 7. Notifications: clicks are answered by the notifier; permission is a formality.
    m_services.notifier().requestAuthorization();

    // 8, 9; Thunar's item first, so that the welcome alert can tell of it.
    enableLoginItemOnFirstLaunch();
    addThunarActionOnce();
    scheduleWelcomePrompt();

    // Records an opener made of earlier URLs, before this copy ran to remove
    // them; URLs given now are followed by a look of their own.
    if (urls.isEmpty()) {
        forgetOpenedURLs();
    }
    // URLs given at start arrive like URLs from a later copy.
    openURLs(urls);
    return Launch::running;
}

void AppDelegate::openURLs(const QStringList &urls) {
    if (!urls.isEmpty() && m_services.recentDocuments) {
        // KIO records a URL before it starts us; other openers may do so later.
        forgetOpenedURLs();
        m_recentDocumentsRecheck.cancel();
        m_recentDocumentsRecheck =
            m_services.clock.singleShot(recentDocumentsRecheck, [this] { forgetOpenedURLs(); });
    }
    for (const QString &url : urls) {
        if (UrlIntake::isRoutable(url)) {
            handleURL(url);
        }
    }
}

void AppDelegate::handOverFiles(const QStringList &paths) {
    QList<QUrl> urls;
    urls.reserve(paths.size());
    for (const QString &path : paths) {
        // Named by the file manager a moment ago; one that is gone names nothing.
        if (!QFileInfo::exists(path)) {
            m_services.warn(
                QStringLiteral("dropvane: a hand-over named a path that does not exist; refused"));
            continue;
        }
        urls.append(QUrl::fromLocalFile(path));
    }
    m_dock->handleDrop(urls);
}

void AppDelegate::handleURL(const QString &url) {
    const UrlRoute route = UrlIntake::route(url);
    switch (route.kind) {
    case UrlRoute::Kind::fileHandoff:
        m_handoffs->add(route.fileURL);
        return;
    case UrlRoute::Kind::refused:
        m_services.warn(route.refusal);
        return;
    case UrlRoute::Kind::callback:
        break;
    }
    m_services.session().handleCallback(url);
    m_dock->cancelCollapse();
    if (m_dock->targetMode() == DockPanelController::Mode::tab) {
        m_dock->setMode(DockPanelController::Mode::dropper);
    }
}

void AppDelegate::forgetOpenedURLs() {
    if (!m_services.recentDocuments) {
        return;
    }
    if (const auto error = m_services.recentDocuments->forgetScheme(QStringLiteral("dropvaneapp"))) {
        m_services.warn(QStringLiteral("dropvane: ") + describe(*error));
    }
}

void AppDelegate::applicationDidBecomeActive() {
    m_services.session().startRefresh();
}

void AppDelegate::refreshWhenLookedAt() {
    // The dock never becomes the active application, so coming back from the
    // browser says nothing; opening the menu or the dropper stands in for it.
    m_services.session().refreshIfStale();
}

void AppDelegate::applicationShouldHandleReopen() {
    openDropper();
}

StatusMenuState AppDelegate::statusMenuState() const {
    StatusMenuState state;
    state.isPinned = m_dock->isPinned();
    state.showsTab = m_dock->showsTab();
    state.isOnLeftEdge = m_dock->edge() == DockPanelController::Edge::left;
    state.opensAtLogin = m_services.loginItem.isEnabled();
    state.version = m_services.version;
    return state;
}

void AppDelegate::perform(StatusAction action) {
    switch (action) {
    case StatusAction::openDropper:
        openDropper();
        break;
    case StatusAction::showInstructions:
        showInstructions();
        break;
    case StatusAction::focusDock:
        m_dock->moveFocusToDock();
        break;
    case StatusAction::togglePinned:
        m_dock->setPinned(!m_dock->isPinned());
        break;
    case StatusAction::toggleTab:
        m_dock->setShowsTab(!m_dock->showsTab());
        break;
    case StatusAction::edgeLeft:
        m_dock->setEdge(DockPanelController::Edge::left);
        break;
    case StatusAction::edgeRight:
        m_dock->setEdge(DockPanelController::Edge::right);
        break;
    case StatusAction::toggleOpenAtLogin:
        toggleOpenAtLogin();
        break;
    case StatusAction::checkForUpdates:
        if (m_updater) {
            m_updater->checkForUpdates();
        }
        break;
    case StatusAction::showAbout:
        m_services.dialogs.showAbout();
        break;
    case StatusAction::quit:
        requestQuit();
        break;
    }
}

void AppDelegate::requestQuit() {
    const int running = m_services.queue().activeCount();
    if (running == 0) {
        m_services.quit();
        return;
    }
    if (m_askingToQuit) {
        return; // the question is open already
    }
    m_askingToQuit = true;
    QPointer<AppDelegate> self(this);
    m_services.dialogs.confirmQuit(quitQuestion(running), [self](bool quit) {
        if (!self) {
            return;
        }
        self->m_askingToQuit = false;
        if (quit) {
            self->m_services.quit();
        }
    });
}

void AppDelegate::applicationWillTerminate() {
    // Only a copy that runs has a queue; one that handed over never made it.
    if (m_dock) {
        UploadQueue &queue = m_services.queue();
        queue.stopAll();
        // A stopped upload goes on from the event loop, which has ended by now:
        // its resumption is delivered here, so every upload unwinds (its
        // connection closed, its row "Stopped") before the process ends. A
        // stop may take a few rounds (a start still queued, then its abort).
        for (int round = 0; round < maxStopRounds && queue.isBusy(); ++round) {
            QCoreApplication::sendPostedEvents();
        }
    }
}

void AppDelegate::openDropper() {
    m_dock->cancelCollapse();
    if (m_dock->targetMode() == DockPanelController::Mode::tab) {
        m_dock->setMode(DockPanelController::Mode::dropper);
    }
}

void AppDelegate::showInstructions() {
    openDropper();
    if (m_dock->targetMode() != DockPanelController::Mode::full) {
        m_dock->toggleInstructions();
    }
}

void AppDelegate::toggleOpenAtLogin() {
    // Failures are quiet: the menu shows the resulting status next time it opens.
    if (m_services.loginItem.isEnabled()) {
        m_services.loginItem.disable();
    } else {
        m_services.loginItem.enable();
    }
}

void AppDelegate::enableLoginItemOnFirstLaunch() {
    UserDefaults &defaults = m_services.defaults();
    if (defaults.boolean(hasSetOpenAtLoginKey).value_or(false)) {
        return;
    }
    defaults.setBoolean(hasSetOpenAtLoginKey, true);
    m_services.loginItem.enable();
}

void AppDelegate::addThunarActionOnce() {
    if (m_services.thunar == nullptr) {
        return;
    }
    UserDefaults &defaults = m_services.defaults();
    // Once only: a user who removed the item keeps it removed.
    if (defaults.boolean(hasAddedThunarActionKey).value_or(false) ||
        !m_services.thunar->isThunarInstalled()) {
        return;
    }
    const ThunarActionSetup::Outcome outcome = m_services.thunar->addAction();
    if (outcome == ThunarActionSetup::Outcome::unavailable) {
        // Nothing to add it with (a build tree); a later launch may have it.
        return;
    }
    if (outcome == ThunarActionSetup::Outcome::failed) {
        // Tried again at the next launch.
        m_services.warn(
            QStringLiteral("Dropvane could not add \u201cAdd to Dropvane\u201d to Thunar's custom "
                           "actions; run dropvane-handoff --install-thunar-action to see why"));
        return;
    }
    defaults.setBoolean(hasAddedThunarActionKey, true);
    m_addedThunarAction = outcome == ThunarActionSetup::Outcome::added;
}

void AppDelegate::scheduleWelcomePrompt() {
    UserDefaults &defaults = m_services.defaults();
    if (defaults.boolean(hasPromptedKey).value_or(false)) {
        return;
    }
    // Stored before anything shows, so quitting while the alert is open never brings it back.
    defaults.setBoolean(hasPromptedKey, true);
    QPointer<AppDelegate> self(this);
    m_welcomeTask = m_services.clock.singleShot(welcomeDelay, [self] {
        if (self) {
            self->showWelcomePrompt();
        }
    });
}

void AppDelegate::showWelcomePrompt() {
    QPointer<AppDelegate> self(this);
    m_services.dialogs.showWelcome(welcomeTexts(m_addedThunarAction), [self](bool open) {
        if (self && open) {
            self->m_services.workspace.open(welcomeTarget());
        }
    });
}

WelcomeTexts AppDelegate::welcomeTexts(bool addedToThunar) {
    // Thunar reads its actions when it starts, and in an Xfce session it keeps
    // running in the background, so opening a window again is not enough.
    const QString thunar =
        addedToThunar ? QStringLiteral("In Thunar, Dropvane has added the item to its custom actions. "
                                       "Thunar shows it once restarted: run \u201cthunar -q\u201d in a "
                                       "terminal, or log out and in again, then open Thunar.\n\n")
                      : QString();
    return {
        QStringLiteral("Welcome to Dropvane"),
        QStringLiteral("Dropvane sits on the edge of your screen: start dragging a document and it opens, "
                       "ready to drop.\n\n"
                       "To right-click files in your file manager and send them to Dropvane, choose "
                       "\u201cAdd to Dropvane\u201d in the menu. If it is missing, quit the file manager "
                       "and open it again: it loads the extension when it starts.\n\n") +
            thunar +
            QStringLiteral("Dropvane starts when you log in; to change that, use Open at Login in its menu "
                           "in the panel."),
        QStringLiteral("Open File Manager"),
        QStringLiteral("Later"),
    };
}

QUrl AppDelegate::welcomeTarget() {
    return QUrl::fromLocalFile(QDir::homePath());
}

} // namespace dropvane
