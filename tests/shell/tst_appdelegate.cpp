// The application delegate over fakes: the launch sequence step by step, the
// single-instance hand-over, first-launch duties, URL routing and the menu's commands.
#include "SessionQueueFixture.h"
#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "app/ThunarActionSetup.h"
#include "dock/DockPanelController.h"
#include "platform/GlobalDragMonitor.h"
#include "platform/LoginItem.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using Mode = DockPanelController::Mode;

namespace {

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
    bool isThunarInstalled() const override { return installed; }
    Outcome addAction() override {
        ++calls;
        return outcome;
    }
    bool installed = true;
    Outcome outcome = Outcome::added;
    int calls = 0;
};

class LoggingLoginItem final : public LoginItem {
public:
    explicit LoggingLoginItem(Log &log)
        : m_log(log) {}
    bool isEnabled() const override { return enabled; }
    bool enable() override {
        m_log.steps.append("login item on");
        enabled = enabled || works;
        return works;
    }
    bool disable() override {
        m_log.steps.append("login item off");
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

class LoggingDialogs final : public AppDialogs {
public:
    explicit LoggingDialogs(Log &log)
        : m_log(log) {}
    bool runWelcome(const WelcomeTexts &texts) override {
        m_log.steps.append("welcome");
        shownTexts = texts;
        return choosesOpen;
    }
    void showAbout() override { m_log.steps.append("about"); }
    void confirmUpload(const ConfirmationTexts &texts, std::function<void(bool)> answer) override {
        m_log.steps.append("confirm upload");
        confirmations.append(texts);
        answers.append(std::move(answer));
    }
    void showNotice(const QString &message, const QString &) override {
        m_log.steps.append("notice: " + message);
    }
    void confirmQuit(const QuitQuestion &question, std::function<void(bool)> answer) override {
        m_log.steps.append("confirm quit");
        quitQuestions.append(question);
        quitAnswers.append(std::move(answer));
    }
    QList<QuitQuestion> quitQuestions;
    QList<std::function<void(bool)>> quitAnswers;
    bool choosesOpen = false;
    QList<ConfirmationTexts> confirmations;
    QList<std::function<void(bool)>> answers;
    WelcomeTexts shownTexts;

private:
    Log &m_log;
};

class RecordedStatusItem final : public StatusItem {
public:
    explicit RecordedStatusItem(Handlers handlers)
        : handlers(std::move(handlers)) {}
    Handlers handlers;
};

} // namespace

class TestAppDelegate : public QObject {
    Q_OBJECT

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
    std::unique_ptr<LoggingDialogs> m_dialogs;
    FakeDockPanel *m_panel = nullptr;
    int m_quitCount = 0;
    QStringList m_warnings;

    // The session and queue exist beforehand; the dock is made when the delegate asks for it.
    std::unique_ptr<AppDelegate> makeDelegate(bool signedIn = true) {
        if (!m_app->session) {
            m_app->start(signedIn);
        }
        return std::make_unique<AppDelegate>(AppDelegate::Services{
            *m_instance,
            [this]() -> DockPanelController & {
                if (!m_dock) {
                    m_log.steps.append("dock");
                    m_dock = std::make_unique<DockPanelController>(DockPanelController::Dependencies{
                        *m_app->defaults, *m_app->session, *m_app->queue, *m_drags, *m_screen, *m_app->clock,
                        [this] {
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
        });
    }

    std::unique_ptr<AppDelegate> launched(const QStringList &urls = {}) {
        auto delegate = makeDelegate();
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
        m_app->clock->advance(300ms);
        settle();
    }

    static QString fileUrl(const QString &path) {
        return "dropvaneapp://file?path=" + QString::fromUtf8(QUrl::toPercentEncoding(path, "/"));
    }
    // Lets the hand-overs gather and their walk finish; the question is then open.
    void awaitConfirmation(int count = 1) {
        m_app->clock->advance(HandoffConfirmer::gatherDelay);
        QTRY_COMPARE(m_dialogs->confirmations.size(), count);
    }

private Q_SLOTS:
    void init() {
        m_log = {};
        m_app = std::make_unique<SessionQueueFixture>();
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
        m_thunar = nullptr;
    }
    void cleanup() {
        m_dock.reset();
        m_app.reset();
    }

    // MARK: launch

    void launchRunsTheStepsInOrder() {
        auto delegate = launched();
        QCOMPARE(m_log.steps,
                 (QStringList{"dock", "updater", "updater started", "status item", "dock shown", "queue",
                              "notification permission", "defaults", "login item on", "defaults"}));
        QCOMPARE(m_instance->claimCount, 1);
        QCOMPARE(m_instance->forwardCount, 0);
        QVERIFY(delegate->statusItem());
        QVERIFY(m_panel && m_panel->isVisible());
        QVERIFY(m_warnings.isEmpty());
    }

    void secondCopyOnlyHandsOver_data() {
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("urls") << QStringList{"dropvaneapp://file?path=%2Fa.pdf",
                                             "dropvaneapp://file?path=%2Fb.pdf"};
        QTest::newRow("reopen") << QStringList{};
    }
    void secondCopyOnlyHandsOver() {
        QFETCH(QStringList, urls);
        m_instance->role = SingleInstance::Role::secondary;
        auto delegate = makeDelegate();
        m_log.steps.clear();
        QCOMPARE(delegate->applicationDidFinishLaunching(urls), AppDelegate::Launch::handedOver);
        // Nothing shown, nothing read: no dock, no defaults, no status item, no updater.
        QCOMPARE(m_log.steps, QStringList{});
        QCOMPARE(m_instance->forwardCount, 1);
        QCOMPARE(m_instance->forwarded, urls);
        QVERIFY(!delegate->statusItem());
        QVERIFY(!m_dock);
        m_app->clock->advance(5s);
        QVERIFY(!m_log.steps.contains("welcome"));
        QVERIFY(!m_app->defaults->contains(AppDelegate::hasPromptedKey));
    }

    void withoutABusTheCopyRunsAndSaysSoOnce() {
        m_instance->role = SingleInstance::Role::alone;
        auto delegate = launched();
        QCOMPARE(m_warnings.size(), 1);
        QVERIFY(m_warnings[0].contains("D-Bus"));
        QVERIFY(delegate->statusItem());
        QVERIFY(m_panel && m_panel->isVisible());
    }

    void isDropperVisibleHookFollowsTheDock() {
        auto delegate = launched();
        QVERIFY(!m_app->queue->isDropperVisible());
        delegate->openDropper();
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
        QVERIFY(m_app->queue->isDropperVisible());
        m_panel->orderOut();
        QVERIFY(!m_app->queue->isDropperVisible());
    }

    // MARK: first launch

    void welcomeOnceAfterOneSecond() {
        auto delegate = launched();
        // Stored before anything is shown, so quitting meanwhile never brings it back.
        QCOMPARE(m_app->defaults->boolean(AppDelegate::hasPromptedKey), std::optional<bool>(true));
        m_app->clock->advance(999ms);
        QVERIFY(!m_log.steps.contains("welcome"));
        m_app->clock->advance(1ms);
        QCOMPARE(m_log.steps.count("welcome"), 1);
        QCOMPARE(m_dialogs->shownTexts.message, QStringLiteral("Welcome to Dropvane"));
        QCOMPARE(m_dialogs->shownTexts.laterButton, QStringLiteral("Later"));
        // "Later" opens nothing.
        QVERIFY(m_app->workspace->opened.isEmpty());

        // The second launch shows nothing and leaves the login item alone.
        delegate.reset();
        m_dock.reset();
        m_log.steps.clear();
        auto second = launched();
        m_app->clock->advance(10s);
        QVERIFY(!m_log.steps.contains("welcome"));
        QVERIFY(!m_log.steps.contains("login item on"));
    }

    void welcomeFirstButtonOpensTheFileManager() {
        m_dialogs->choosesOpen = true;
        auto delegate = launched();
        m_app->clock->advance(1s);
        QCOMPARE(m_app->workspace->opened, QList<QUrl>{AppDelegate::welcomeTarget()});
        QVERIFY(AppDelegate::welcomeTarget().isLocalFile());
    }

    void thunarActionAddedOnFirstLaunch_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<ThunarActionSetup::Outcome>("outcome");
        QTest::addColumn<int>("calls");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("toldInTheWelcome");
        QTest::addColumn<int>("callsAtTheNextLaunch");
        using Outcome = ThunarActionSetup::Outcome;
        QTest::newRow("added") << true << Outcome::added << 1 << true << true << 0;
        QTest::newRow("already there") << true << Outcome::alreadyPresent << 1 << true << false << 0;
        QTest::newRow("failed: tried again") << true << Outcome::failed << 1 << false << false << 1;
        QTest::newRow("no Thunar: asked again") << false << Outcome::added << 0 << false << false << 0;
    }
    void thunarActionAddedOnFirstLaunch() {
        QFETCH(bool, installed);
        QFETCH(ThunarActionSetup::Outcome, outcome);
        QFETCH(int, calls);
        QFETCH(bool, stored);
        QFETCH(bool, toldInTheWelcome);
        QFETCH(int, callsAtTheNextLaunch);
        FakeThunarSetup thunar;
        thunar.installed = installed;
        thunar.outcome = outcome;
        m_thunar = &thunar;
        auto delegate = launched();
        QCOMPARE(thunar.calls, calls);
        QCOMPARE(m_app->defaults->boolean(AppDelegate::hasAddedThunarActionKey).value_or(false), stored);
        QCOMPARE(m_warnings.size(), outcome == ThunarActionSetup::Outcome::failed && installed ? 1 : 0);
        m_app->clock->advance(1s);
        QCOMPARE(m_log.steps.count("welcome"), 1);
        QCOMPARE(m_dialogs->shownTexts.informativeText.contains(QStringLiteral("thunar -q")),
                 toldInTheWelcome);
        QCOMPARE(m_dialogs->shownTexts.informativeText,
                 AppDelegate::welcomeTexts(toldInTheWelcome).informativeText);

        delegate.reset();
        m_dock.reset();
        thunar.calls = 0;
        auto second = launched();
        QCOMPARE(thunar.calls, callsAtTheNextLaunch);
    }

    void loginItemFailureIsNotRetried() {
        m_loginItem->works = false;
        auto delegate = launched();
        QCOMPARE(m_log.steps.count("login item on"), 1);
        QCOMPARE(m_app->defaults->boolean(AppDelegate::hasSetOpenAtLoginKey), std::optional<bool>(true));
        delegate.reset();
        m_dock.reset();
        auto second = launched();
        QCOMPARE(m_log.steps.count("login item on"), 1);
        QVERIFY(!m_loginItem->isEnabled());
    }

    // MARK: URLs

    void fileUrlsAreAskedAboutOnceThenQueuedInOrder() {
        QTemporaryDir dir;
        QStringList urls;
        QList<QUrl> expected;
        for (const char *name : {"c.pdf", "a.pdf", "b & c #1.pdf"}) {
            const QString path = writeFile(dir, name, "x");
            urls.append(fileUrl(path));
            expected.append(QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()));
        }
        auto delegate = launched();
        m_instance->open(urls.mid(0, 2));
        m_app->clock->advance(HandoffConfirmer::gatherDelay / 2);
        m_instance->open(urls.mid(2)); // a later URL of the same hand-over
        awaitConfirmation();
        QVERIFY(queuedUrls().isEmpty()); // nothing is sent before the answer
        QCOMPARE(m_dialogs->confirmations.first().message, "Upload 3 documents to a@example.org?");
        m_dialogs->answers.first()(true);
        QTRY_COMPARE(queuedUrls(), expected);
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
    }

    void cancelledHandoverSendsNothing() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "Rechnung.pdf", "x");
        auto delegate = launched();
        m_instance->open({fileUrl(path)});
        awaitConfirmation();
        QCOMPARE(m_dialogs->confirmations.first().message,
                 QString::fromUtf8("Upload “Rechnung.pdf” to a@example.org?"));
        m_dialogs->answers.first()(false);
        settle();
        QVERIFY(queuedUrls().isEmpty());
        QVERIFY(!delegate->handoffs()->isBusy());
    }

    void urlsGivenAtStartArriveAfterLaunch() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "start.pdf", "x");
        auto delegate = launched({"dropvaneapp://file?path=" + path, "not a url"});
        // Tried over the bus first; nothing could take them there, so this copy runs.
        QCOMPARE(m_instance->handOffCount, 1);
        awaitConfirmation();
        m_dialogs->answers.first()(true);
        QTRY_COMPARE(queuedUrls(), QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath())});
    }

    // What a web page can send: a path relative to the running copy's folder.
    void relativePathsAreRefused_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("dot") << "dropvaneapp://file?path=.";
        QTest::newRow("a folder by name") << "dropvaneapp://file?path=Documents";
        QTest::newRow("parent") << "dropvaneapp://file?path=..";
    }
    void relativePathsAreRefused() {
        QFETCH(QString, url);
        QTemporaryDir dir;
        writeFile(dir, "in-working-folder.pdf", "x");
        QDir::setCurrent(dir.path());
        auto delegate = launched();
        m_instance->open({url});
        m_app->clock->advance(HandoffConfirmer::gatherDelay);
        settle();
        QVERIFY(m_dialogs->confirmations.isEmpty());
        QVERIFY(queuedUrls().isEmpty());
        QCOMPARE(m_warnings.size(), 1);
        QVERIFY(!delegate->handoffs()->isBusy());
    }

    void handedOverFolderStaysInside() {
        QTemporaryDir outside;
        const QString secret = writeFile(outside, "id_ed25519", "secret");
        const QString outsidePdf = writeFile(outside, "elsewhere.pdf", "x");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Scans/.private"));
        const QString inside = writeFile(dir, "Scans/inside.pdf", "x");
        writeFile(dir, "Scans/.hidden.pdf", "x");
        writeFile(dir, "Scans/.private/a.pdf", "x");
        QVERIFY(QFile::link(secret, dir.filePath("Scans/invoice.pdf")));
        QVERIFY(QFile::link(outsidePdf, dir.filePath("Scans/other.pdf")));
        QVERIFY(QFile::link(inside, dir.filePath("Scans/again.pdf")));
        auto delegate = launched();
        m_instance->open({fileUrl(dir.filePath("Scans"))});
        awaitConfirmation();
        QCOMPARE(m_dialogs->confirmations.first().message,
                 QString::fromUtf8("Upload 2 documents in folder “Scans” to a@example.org?"));
        m_dialogs->answers.first()(true);
        const QString scans = QFileInfo(dir.filePath("Scans")).canonicalFilePath();
        QTRY_COMPARE(queuedUrls(), (QList<QUrl>{QUrl::fromLocalFile(scans + "/again.pdf"),
                                                QUrl::fromLocalFile(scans + "/inside.pdf")}));
    }

    void handoverWhileSignedOutOpensTheDropperAndSendsNothing() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "a.pdf", "x");
        m_app->start(false);
        auto delegate = launched();
        m_instance->open({fileUrl(path)});
        m_app->clock->advance(HandoffConfirmer::gatherDelay);
        QTRY_VERIFY(!delegate->handoffs()->isBusy());
        QVERIFY(m_dialogs->confirmations.isEmpty());
        QVERIFY(queuedUrls().isEmpty());
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
    }

    void aSignInAnsweredTwiceIsShown() {
        auto delegate = launched();
        Q_EMIT m_app->session->signInAnsweredTwice(SessionStore::answeredTwiceMessage);
        QVERIFY(m_log.steps.contains("notice: " + SessionStore::answeredTwiceMessage));
    }

    void urlsGivenAtStartGoOverTheBusFirst() {
        // A copy started with URLs hands them to a running or bus-started copy
        // and leaves before claiming anything.
        m_instance->handOffWorks = true;
        auto delegate = makeDelegate();
        m_log.steps.clear();
        const QStringList urls{"dropvaneapp://callback?token=t0k", "dropvaneapp://file?path=%2Fa.pdf"};
        QCOMPARE(delegate->applicationDidFinishLaunching(urls), AppDelegate::Launch::handedOver);
        QCOMPARE(m_instance->handedOff, urls);
        QCOMPARE(m_instance->claimCount, 0);
        QCOMPARE(m_instance->forwardCount, 0);
        QCOMPARE(m_log.steps, QStringList{});
        QVERIFY(!m_dock);
    }

    void withoutUrlsNothingGoesOverTheBusFirst() {
        auto delegate = launched();
        QCOMPARE(m_instance->handOffCount, 0);
        QCOMPARE(m_instance->claimCount, 1);
    }

    void startedByTheBusWhileACopyRunsLeavesQuietly() {
        m_instance->role = SingleInstance::Role::secondary;
        auto delegate = makeDelegate();
        m_log.steps.clear();
        QCOMPARE(delegate->applicationDidFinishLaunching({}, AppDelegate::StartedBy::bus),
                 AppDelegate::Launch::handedOver);
        // No reopen of the running copy: the bus delivers the request to it.
        QCOMPARE(m_instance->forwardCount, 0);
        QCOMPARE(m_log.steps, QStringList{});
        QVERIFY(m_warnings.isEmpty());
    }

    void startedByTheBusTheCopyRuns() {
        auto delegate = makeDelegate();
        QCOMPARE(delegate->applicationDidFinishLaunching({}, AppDelegate::StartedBy::bus),
                 AppDelegate::Launch::running);
        QVERIFY(delegate->statusItem());
        QCOMPARE(m_instance->handOffCount, 0);
    }

    // MARK: files handed over by the file manager

    void handedOverFilesBecomeOneDropInOrder() {
        QTemporaryDir dir;
        QStringList paths;
        QList<QUrl> expected;
        for (int i = 200; i >= 1; --i) {
            const QString path =
                writeFile(dir, QStringLiteral("%1 & #%2.pdf").arg(i, 3, 10, QLatin1Char('0')).arg(i), "x");
            paths.append(path);
            expected.append(QUrl::fromLocalFile(path));
        }
        auto delegate = launched();
        QCOMPARE(m_dock->mode(), Mode::tab);
        m_instance->activateAction(SingleInstance::addFilesAction, {QVariant(paths)});
        QCOMPARE(queuedUrls(), expected);
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
        QVERIFY(m_warnings.isEmpty());
    }

    void invalidHandOversAreIgnoredWithOneLine_data() {
        QTest::addColumn<QVariantList>("parameter");
        QTest::addColumn<QString>("diagnostic");
        const QString start = QStringLiteral("dropvane: ignored a hand-over of files: ");
        QTest::newRow("no value") << QVariantList{} << start + "its parameter is not one value";
        QTest::newRow("two values") << QVariantList{QStringList{"/a.pdf"}, QStringList{"/b.pdf"}}
                                    << start + "its parameter is not one value";
        QTest::newRow("a string") << QVariantList{QString("/a.pdf")}
                                  << start + "its parameter is not a list of strings";
        QTest::newRow("a list of variants") << QVariantList{QVariant(QVariantList{QString("/a.pdf")})}
                                            << start + "its parameter is not a list of strings";
        QTest::newRow("a number") << QVariantList{QVariant(7)}
                                  << start + "its parameter is not a list of strings";
        QTest::newRow("an empty list") << QVariantList{QVariant(QStringList{})} << start + "it names no file";
        QTest::newRow("a relative path")
            << QVariantList{QVariant(QStringList{"/a.pdf", "b.pdf"})} << start + "not every path is absolute";
        QTest::newRow("a URL") << QVariantList{QVariant(QStringList{"file:///a.pdf"})}
                               << start + "not every path is absolute";
    }
    void invalidHandOversAreIgnoredWithOneLine() {
        QFETCH(QVariantList, parameter);
        QFETCH(QString, diagnostic);
        auto delegate = launched();
        m_instance->activateAction(SingleInstance::addFilesAction, parameter);
        QCOMPARE(m_warnings, QStringList{diagnostic});
        QVERIFY(m_app->queue->items().isEmpty());
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::tab);
    }

    void otherActionsAreAReopen() {
        auto delegate = launched();
        m_instance->activateAction(QStringLiteral("open-dropper"), {QVariant(QStringList{"/a.pdf"})});
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
        QVERIFY(m_app->queue->items().isEmpty());
        QVERIFY(m_warnings.isEmpty());
    }

    void callbacksOpenTheDropper_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<QVariant>("error");
        const QVariant none;
        QTest::newRow("callback while collapsed")
            << "dropvaneapp://callback?error=cancelled" << int(Mode::tab) << int(Mode::dropper) << none;
        QTest::newRow("callback while full")
            << "dropvaneapp://callback?error=cancelled" << int(Mode::full) << int(Mode::full) << none;
        QTest::newRow("file without a query") << "dropvaneapp://file" << int(Mode::tab) << int(Mode::dropper)
                                              << QVariant("Authentication failed: No token received");
        QTest::newRow("document opened with the application")
            << "file:///srv/docs/report.pdf" << int(Mode::tab) << int(Mode::dropper) << none;
    }
    void callbacksOpenTheDropper() {
        QFETCH(QString, url);
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(QVariant, error);
        auto delegate = launched();
        if (Mode(before) == Mode::full) {
            delegate->showInstructions();
            settleDock();
        }
        QCOMPARE(int(m_dock->mode()), before);
        m_app->session->startSignIn();
        QVERIFY(m_app->session->isWaitingForSignIn());
        m_instance->open({url});
        settleDock();
        QCOMPARE(int(m_dock->mode()), after);
        QVERIFY(!m_app->session->isWaitingForSignIn());
        QCOMPARE(m_app->session->error().has_value(), error.isValid());
        if (error.isValid()) {
            QCOMPARE(*m_app->session->error(), error.toString());
        }
        QVERIFY(m_app->queue->items().isEmpty());
    }

    void activateRefreshesAndReopens() {
        auto delegate = launched();
        settle();
        m_app->network->clearSent();
        m_instance->activate();
        settle();
        QStringList paths;
        for (const auto &sent : m_app->network->sent()) {
            paths.append(sent.request.url.path());
        }
        QCOMPARE(paths, (QStringList{"/api/v1/user", "/api/v1/spaces"}));
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
        // Reopening an open dropper changes nothing.
        m_instance->activate();
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
    }

    // MARK: the menu's commands

    void menuStateAndCommands() {
        auto delegate = launched();
        auto *item = static_cast<RecordedStatusItem *>(delegate->statusItem());
        StatusMenuState state = item->handlers.state();
        QCOMPARE(state.version, QStringLiteral("2.3.1"));
        QVERIFY(!state.isPinned);
        QVERIFY(state.showsTab);
        QVERIFY(!state.isOnLeftEdge);
        QVERIFY(state.opensAtLogin); // enabled at first launch

        item->handlers.perform(StatusAction::togglePinned);
        item->handlers.perform(StatusAction::toggleTab);
        item->handlers.perform(StatusAction::edgeLeft);
        item->handlers.perform(StatusAction::toggleOpenAtLogin);
        settleDock();
        state = item->handlers.state();
        QVERIFY(state.isPinned);
        QVERIFY(!state.showsTab);
        QVERIFY(state.isOnLeftEdge);
        QVERIFY(!state.opensAtLogin);
        QCOMPARE(m_app->defaults->string("dock.edge"), std::optional<QString>("left"));

        item->handlers.perform(StatusAction::toggleTab);
        item->handlers.perform(StatusAction::edgeRight);
        item->handlers.perform(StatusAction::toggleOpenAtLogin);
        state = item->handlers.state();
        QVERIFY(state.showsTab);
        QVERIFY(!state.isOnLeftEdge);
        QVERIFY(state.opensAtLogin);

        m_log.steps.clear();
        item->handlers.perform(StatusAction::checkForUpdates);
        item->handlers.perform(StatusAction::showAbout);
        QCOMPARE(m_log.steps, (QStringList{"check for updates", "about"}));
        item->handlers.perform(StatusAction::quit);
        QCOMPARE(m_quitCount, 1);
    }

    void quitAsksWhileUploadsRun_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("question"); // empty: none, quits at once
        QTest::newRow("nothing running") << 0 << QString();
        QTest::newRow("one sending") << 1 << QStringLiteral("1 upload is still running. Quit anyway?");
        QTest::newRow("three sending, two waiting")
            << 5 << QStringLiteral("5 uploads are still running. Quit anyway?");
    }
    void quitAsksWhileUploadsRun() {
        QFETCH(int, files);
        QFETCH(QString, question);
        FakeAnswer held = FakeAnswer::json(201, R"({"message":"ok","upload":{"id":"u","filename":"a.pdf",)"
                                                R"("size":1,"size_formatted":"1 B",)"
                                                R"("mime_type":"application/pdf","status":"pending"}})");
        held.held = true;
        m_app->network->answer("POST", "/api/v1/uploads", held);
        auto delegate = launched();
        auto *item = static_cast<RecordedStatusItem *>(delegate->statusItem());
        QList<QUrl> urls;
        for (int i = 0; i < files; ++i) {
            urls.append(QUrl::fromLocalFile(writeFile(*m_app->dir, QStringLiteral("f%1.pdf").arg(i), "%PDF")));
        }
        if (files > 0) {
            m_app->queue->enqueue(urls);
            QTRY_COMPARE(m_app->network->held().size(), std::min(files, UploadQueue::maxConcurrent));
        }

        item->handlers.perform(StatusAction::quit);
        if (question.isEmpty()) {
            QCOMPARE(m_quitCount, 1);
            QVERIFY(m_dialogs->quitQuestions.isEmpty());
            return;
        }
        QCOMPARE(m_quitCount, 0);
        QCOMPARE(m_dialogs->quitQuestions.size(), 1);
        QCOMPARE(m_dialogs->quitQuestions.first(),
                 (QuitQuestion{question, QStringLiteral("Quit"), QStringLiteral("Cancel")}));
        // Asked once, however often the menu is used meanwhile.
        item->handlers.perform(StatusAction::quit);
        QCOMPARE(m_dialogs->quitQuestions.size(), 1);

        // Cancel: nothing ends, the uploads go on.
        m_dialogs->quitAnswers.takeFirst()(false);
        QCOMPARE(m_quitCount, 0);
        QCOMPARE(m_app->queue->activeCount(), files);
        m_app->network->releaseAll();
        QTRY_COMPARE(m_app->queue->completedCount(), std::min(files, UploadQueue::maxConcurrent));

        // Asked again, now for what is still left; Quit ends the application.
        const int left = m_app->queue->activeCount();
        if (left > 0) {
            item->handlers.perform(StatusAction::quit);
            QCOMPARE(m_dialogs->quitQuestions.size(), 2);
            QCOMPARE(m_dialogs->quitQuestions.last().message,
                     quitQuestion(left).message);
            m_dialogs->quitAnswers.takeFirst()(true);
            QCOMPARE(m_quitCount, 1);
        }
    }

    // The application's end, however it comes, stops what runs and never asks.
    void terminationStopsUploadsWithoutAsking() {
        FakeAnswer held = FakeAnswer::json(201, "{}");
        held.held = true;
        m_app->network->answer("POST", "/api/v1/uploads", held);
        auto delegate = launched();
        QList<QUrl> urls;
        for (int i = 0; i < 4; ++i) {
            urls.append(QUrl::fromLocalFile(writeFile(*m_app->dir, QStringLiteral("g%1.pdf").arg(i), "%PDF")));
        }
        m_app->queue->enqueue(urls);
        QTRY_COMPARE(m_app->network->held().size(), 3);
        m_log.steps.clear();
        delegate->applicationWillTerminate();
        // At once: the event loop has ended when the application is told of its end,
        // and an upload left suspended there would never unwind.
        QVERIFY(!m_app->queue->isBusy());
        for (const UploadQueue::Item &row : m_app->queue->items()) {
            QCOMPARE(row.state, UploadQueue::State::failed(QStringLiteral("Stopped")));
        }
        QVERIFY(m_app->network->held().isEmpty());
        QVERIFY(m_dialogs->quitQuestions.isEmpty());
        QVERIFY(!m_log.steps.contains("confirm quit"));
    }

    void instructionsFromTheMenu() {
        auto delegate = launched();
        auto *item = static_cast<RecordedStatusItem *>(delegate->statusItem());
        item->handlers.perform(StatusAction::showInstructions);
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::full);
        item->handlers.perform(StatusAction::openDropper);
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::full);
    }
};

QTEST_GUILESS_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
