/*
 * Builds an application delegate whose services are fakes or small factories, so that a test can
 * launch it, press its menu commands and read back what it asked for. The factories and logging
 * fakes append to one shared step log, whose order is the order of the delegate's requests. A test
 * sets its flags on the fakes first, then calls launched() or makeDelegate(), and then moves the
 * virtual clock on. The dock, the delegate and the session share that clock's fixture, so the
 * delegate must go before the dock, and the dock before the session and queue.
 */
#pragma once

// The application delegate over fakes: the session and queue of
// SessionQueueFixture, a dock on a fake screen and panel, and services that log
// each step they are asked for, so the order of the launch can be read back.
// Its init and cleanup slots set each test up and tear it down; QtTest runs
// them for the test classes built on it.
#include "SessionQueueFixture.h"
#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "app/ThunarActionSetup.h"
#include "dock/DockPanelController.h"
#include "platform/GlobalDragMonitor.h"
#include "platform/LoginItem.h"
#include "platform/RecentDocuments.h"
#include "platform/SingleInstance.h"

#include <QObject>
#include <QTest>

#include <functional>
#include <memory>

namespace dropvane::test {

using namespace std::chrono_literals;

// Shared by reference between the fixture and its logging fakes. It is emptied in place and never
// replaced, so those references hold for the fixture's whole life.
struct Log {
    QStringList steps;
};

class LoggingNotifier final : public Notifier {
public:
    explicit LoggingNotifier(Log &log)
        : m_log(log) {}
    void post(const NotificationRequest &) override {}
    void requestAuthorization() override { m_log.steps.append("notification permission"); }

private:
    Log &m_log;
};

class FakeThunarSetup final : public ThunarActionSetup {
public:
    // Independent of outcome: a test can say that Thunar is missing and still have a result set,
    // which then shows up nowhere unless addAction() is called.
    bool isThunarInstalled() const override { return installed; }
    Outcome addAction() override {
        ++calls;
        return outcome;
    }
    bool installed = true;
    Outcome outcome = Outcome::added;
    int calls = 0;
};

// Counts the delegate's calls to forget the recent documents of a scheme.
class CountingRecentDocuments final : public RecentDocumentList {
public:
    std::optional<RecentListError> forgetScheme(const QString &scheme) override {
        // Recorded before the result is given, so a call counts even when the test has set a
        // failure.
        schemes.append(scheme);
        return failure;
    }
    QStringList schemes;
    std::optional<RecentListError> failure;
};

class LoggingLoginItem final : public LoginItem {
public:
    explicit LoggingLoginItem(Log &log)
        : m_log(log) {}
    bool isEnabled() const override { return enabled; }
    bool enable() override {
        m_log.steps.append("login item on");
        // With works false the state stays as it was and the caller gets false: off stays off, and
        // an item that is already on stays on.
        enabled = enabled || works;
        return works;
    }
    bool disable() override {
        m_log.steps.append("login item off");
        // The mirror of enable(): on with works true gives true && false, so off; on with works
        // false gives true && true, so still on.
        enabled = enabled && !works;
        return works;
    }
    bool enabled = false;
    bool works = true;

private:
    Log &m_log;
};

class LoggingUpdater final : public SoftwareUpdater {
public:
    explicit LoggingUpdater(Log &log)
        : m_log(log) {}
    void start() override { m_log.steps.append("updater started"); }
    void checkForUpdates() override { m_log.steps.append("check for updates"); }

private:
    Log &m_log;
};

// A question as the dialogs keep it: what it was updated to, whether it was withdrawn.
class RecordedQuestion final : public OpenQuestion {
public:
    void update(const ConfirmationTexts &texts) override { updates.append(texts); }
    void withdraw() override { isWithdrawn = true; }
    QList<ConfirmationTexts> updates;
    bool isWithdrawn = false;
};

class LoggingDialogs final : public AppDialogs {
public:
    explicit LoggingDialogs(Log &log)
        : m_log(log) {}
    void showWelcome(const WelcomeTexts &texts, std::function<void(bool)> answer) override {
        m_log.steps.append("welcome");
        shownTexts = texts;
        welcomeAnswer = std::move(answer);
    }
    void showAbout() override { m_log.steps.append("about"); }
    // Nothing is answered here. The answer is kept until the test calls it, and the question is
    // held by both sides, so the test can read its updates and its withdrawal even after the asker
    // has let go of it.
    std::shared_ptr<OpenQuestion> confirmUpload(const ConfirmationTexts &texts,
                                                std::function<void(bool)> answer) override {
        m_log.steps.append("confirm upload");
        confirmations.append(texts);
        answers.append(std::move(answer));
        questions.append(std::make_shared<RecordedQuestion>());
        return questions.last();
    }
    // Adds to the same questions list as uploads do, so the indexes differ once both kinds are
    // asked: after one upload and one sign-in, signInQuestions[0] belongs to questions[1].
    std::shared_ptr<OpenQuestion> confirmSignIn(const ConfirmationTexts &texts,
                                                std::function<void(bool)> answer) override {
        m_log.steps.append("confirm sign-in");
        signInQuestions.append(texts);
        signInAnswers.append(std::move(answer));
        questions.append(std::make_shared<RecordedQuestion>());
        return questions.last();
    }
    // The second text is dropped; a test can check a notice by its message alone.
    void showNotice(const QString &message, const QString &) override {
        m_log.steps.append("notice: " + message);
    }
    // Unlike the other two questions this one hands nothing back, so the asker cannot update or
    // withdraw it.
    void confirmQuit(const QuitQuestion &question, std::function<void(bool)> answer) override {
        m_log.steps.append("confirm quit");
        quitQuestions.append(question);
        quitAnswers.append(std::move(answer));
    }
    QList<QuitQuestion> quitQuestions;
    QList<std::function<void(bool)>> quitAnswers;
    // The welcome alert's answer, until the test gives it.
    std::function<void(bool)> welcomeAnswer;
    QList<ConfirmationTexts> confirmations;
    QList<std::function<void(bool)>> answers;
    QList<ConfirmationTexts> signInQuestions;
    QList<std::function<void(bool)>> signInAnswers;
    // Every question asked, upload and sign-in alike, in order.
    QList<std::shared_ptr<RecordedQuestion>> questions;
    WelcomeTexts shownTexts;

private:
    Log &m_log;
};

class RecordedStatusItem final : public StatusItem {
public:
    explicit RecordedStatusItem(Handlers handlers)
        : handlers(std::move(handlers)) {}
    // Public so that a test can play the menu: state() is what opening it reads, perform() is a
    // chosen command.
    Handlers handlers;
};

class AppDelegateFixture : public QObject {
    Q_OBJECT

protected:
    Log m_log;
    std::unique_ptr<SessionQueueFixture> m_app;
    std::unique_ptr<FakeGlobalDragMonitor> m_drags;
    std::unique_ptr<FakeDockScreen> m_screen;
    std::unique_ptr<DockPanelController> m_dock;
    std::unique_ptr<FakeSingleInstance> m_instance;
    std::unique_ptr<LoggingNotifier> m_notifier;
    std::unique_ptr<LoggingLoginItem> m_loginItem;
    // Given to the delegate only by the tests of Thunar's item.
    FakeThunarSetup *m_thunar = nullptr;
    // Given to the delegate only by the tests of the recent documents.
    CountingRecentDocuments *m_recent = nullptr;
    std::unique_ptr<LoggingDialogs> m_dialogs;
    // Borrowed: the panel belongs to whoever the dock's factory returned it to. Null until the
    // dock asks for its panel, and not to be used once the dock is gone.
    FakeDockPanel *m_panel = nullptr;
    int m_quitCount = 0;
    QStringList m_warnings;

    // The session and queue exist beforehand; the dock is made when the delegate asks for it.
    std::unique_ptr<AppDelegate> makeDelegate(bool signedIn = true) {
        // A session that a test has started itself is kept, and signedIn then has no effect. A
        // second launch in one test therefore meets the same session, queue and defaults as the
        // first.
        if (!m_app->session) {
            m_app->start(signedIn);
        }
        // The services are given by position, so their order here has to follow the declaration of
        // Services.
        return std::make_unique<AppDelegate>(AppDelegate::Services{
            *m_instance,
            [this]() -> DockPanelController & {
                // One dock serves all requests, and "dock" is logged when it is made, not when it
                // is asked for again. After m_dock.reset() the next request makes a new one.
                if (!m_dock) {
                    m_log.steps.append("dock");
                    m_dock = std::make_unique<DockPanelController>(DockPanelController::Dependencies{
                        *m_app->defaults, *m_app->session, *m_app->queue, *m_drags, *m_screen, *m_app->clock,
                        [this] {
                            // Logged when the controller asks for its panel, which is a later step
                            // than the making of the controller.
                            m_log.steps.append("dock shown");
                            auto panel = std::make_unique<FakeDockPanel>(*m_app->clock);
                            m_panel = panel.get();
                            return panel;
                        }});
                }
                return *m_dock;
            },
            [this]() -> UploadQueue & {
                m_log.steps.append("queue");
                return *m_app->queue;
            },
            [this]() -> SessionStore & { return *m_app->session; },
            [this]() -> Notifier & { return *m_notifier; },
            [this]() -> UserDefaults & {
                // Logged at each request, so a launch that asks for the defaults twice leaves two
                // entries.
                m_log.steps.append("defaults");
                return *m_app->defaults;
            },
            [this]() -> std::unique_ptr<SoftwareUpdater> {
                m_log.steps.append("updater");
                return std::make_unique<LoggingUpdater>(m_log);
            },
            [this](StatusItem::Handlers handlers) -> std::unique_ptr<StatusItem> {
                m_log.steps.append("status item");
                return std::make_unique<RecordedStatusItem>(std::move(handlers));
            },
            *m_loginItem,
            *m_app->clock,
            *m_dialogs,
            *m_app->workspace,
            [this] { ++m_quitCount; },
            "2.3.1",
            [this](const QString &line) { m_warnings.append(line); },
            m_thunar,
            m_recent,
        });
    }

    std::unique_ptr<AppDelegate> launched(const QStringList &urls = {}) {
        auto delegate = makeDelegate();
        // Ends the whole test run, because QVERIFY returns without a value and cannot stand in a
        // function that returns one. Tests of a secondary instance have to call makeDelegate()
        // themselves.
        if (delegate->applicationDidFinishLaunching(urls) != AppDelegate::Launch::running) {
            qFatal("the delegate did not launch");
        }
        return delegate;
    }

    QList<QUrl> queuedUrls() const {
        QList<QUrl> urls;
        for (const UploadQueue::Item &item : m_app->queue->items()) {
            urls.append(item.url);
        }
        return urls;
    }

    // Lets the dock's animations finish in virtual time.
    void settleDock() {
        // The delegate's timers run on this clock too: four calls after a launch make 1200 ms,
        // which is past the welcome's one second.
        m_app->clock->advance(300ms);
        settle();
    }

    static QString fileUrl(const QString &path) {
        // Slashes stay readable and the rest is encoded: "/a b&c.pdf" becomes "/a%20b%26c.pdf", so
        // an ampersand in a name cannot end the path's query item.
        return "dropvaneapp://file?path=" + QString::fromUtf8(QUrl::toPercentEncoding(path, "/"));
    }
    // Lets the hand-overs gather and their walk finish; the question is then open.
    void awaitConfirmation(int count = 1) {
        m_app->clock->advance(HandoffConfirmer::gatherDelay);
        // count is the total since init(), not the number of new questions, so a second wait in
        // one test passes 2. On a timeout the macro leaves this helper only; the calling test goes
        // on.
        QTRY_COMPARE(m_dialogs->confirmations.size(), count);
    }

private Q_SLOTS:
    void init() {
        m_log = {};
        m_app = std::make_unique<SessionQueueFixture>();
        // The default answer to an upload, given at once. Tests that need uploads to stay open
        // give a held answer for the same request.
        m_app->network->answer("POST", "/api/v1/uploads",
                               FakeAnswer::json(201,
                                                R"({"message":"ok","upload":{"id":"u","filename":"a.pdf",)"
                                                R"("size":1,"size_formatted":"1 B",)"
                                                R"("mime_type":"application/pdf","status":"pending"}})"));
        m_drags = std::make_unique<FakeGlobalDragMonitor>();
        m_screen = std::make_unique<FakeDockScreen>();
        m_instance = std::make_unique<FakeSingleInstance>();
        m_notifier = std::make_unique<LoggingNotifier>(m_log);
        m_loginItem = std::make_unique<LoggingLoginItem>(m_log);
        m_dialogs = std::make_unique<LoggingDialogs>(m_log);
        m_panel = nullptr;
        m_quitCount = 0;
        m_warnings.clear();
        // Both may point at locals of the previous test, which no longer exist.
        m_thunar = nullptr;
        m_recent = nullptr;
    }
    void cleanup() {
        // The dock was built over the defaults, session, queue and clock of m_app, so it goes
        // first. init() does not clear m_dock and relies on this for a new dock in the next test.
        m_dock.reset();
        m_app.reset();
    }
};

} // namespace dropvane::test
