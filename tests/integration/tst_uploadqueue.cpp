// The upload queue and its summary notification, in virtual time, uploading
// to the real devservice over loopback.
#include "DevService.h"
#include "FakeHttpTransport.h"
#include "LoopbackTransport.h"
#include "PacedProxy.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/DBusNotifier.h"
#include "platform/NetworkMonitor.h"
#include "platform/Notifier.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "queue/UploadListModel.h"
#include "queue/UploadQueue.h"
#include "service/KeychainManager.h"
#include "session/SessionStore.h"
#include "upload/UploadError.h"
#include "upload/UploadManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using Kind = UploadQueue::State::Kind;

namespace {

// One token serves both sides: init() registers it with the devservice, and signIn() stores it in
// the keychain for every account it creates. An upload is therefore accepted unless a test injects
// a fault, and the Authorization header can be compared with "Bearer " plus this value.
const QByteArray token = "queue-token-1";

// What varies between the spaces a test offers. The other fields of the JSON answer (type,
// can_upload, active) are filled in with fixed values where the answer is built.
struct SpaceSpec {
    QString id;
    QString name;
};

} // namespace

// Needs global scope, because the macro specialises a Qt template; hence its place after the
// unnamed namespace. summaryCases_data() carries a list of these in a test data column.
Q_DECLARE_METATYPE(SpaceSpec)

class TestUploadQueue : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_files;
    // Holds the devservice's data and the "config" directory of both settings suites. A new
    // directory per test keeps remembered accounts and spaces from leaking into the next one.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<devservice::DevService> m_service;
    // Uploads travel over real loopback sockets, while the session's own requests get canned
    // answers from m_sessionNetwork. A test can therefore hold back or fail the spaces answer
    // without touching the uploads.
    std::unique_ptr<LoopbackTransport> m_uploadNetwork;
    std::unique_ptr<FakeHttpTransport> m_sessionNetwork;
    std::unique_ptr<FakeNetworkMonitor> m_monitor;
    // Shared by the manager, the session and the queue. It moves only when a test calls advance(),
    // so throttles, the wait for the spaces and the quiet period run out exactly when a test says
    // so, however long the real transfer takes.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<UploadManager> m_manager;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<UserDefaults> m_shared;
    std::unique_ptr<InMemorySecretStore> m_secrets;
    std::unique_ptr<KeychainManager> m_keychain;
    std::unique_ptr<RecordingWorkspace> m_workspace;
    std::unique_ptr<SessionStore> m_session;
    std::unique_ptr<RecordingNotifier> m_notifier;
    // Built from the manager, the session, a notifier and the clock, so it is declared after them
    // and reset before them. It is null until signIn() or restoreWithSpaces() has run.
    std::unique_ptr<UploadQueue> m_queue;

    // A signed-in session (or a signed-out one with no accounts) with these spaces, the
    // remembered one selected.
    void signIn(int accounts, const QList<SpaceSpec> &spaces, const QString &selected) {
        // Fills the stores first and builds the session on them afterwards, as if the accounts
        // came from an earlier run. Ids count from 1; with zero accounts the loop is skipped, an
        // empty list is stored and the session comes up signed out.
        QList<Account> list;
        for (int id = 1; id <= accounts; ++id) {
            list.append(
                {id, QStringLiteral("User %1").arg(id), QStringLiteral("user%1@example.org").arg(id)});
            m_keychain->save(QString::fromLatin1(token), SessionStore::tokenKey(id));
        }
        m_defaults->setData(QStringLiteral("accounts"), Account::encodeList(list));
        m_defaults->setInteger(QStringLiteral("currentAccount"), 1);
        // Written even with zero accounts. That is how signedOutFilesWaitAndGoAtSignIn() gets
        // "s2": the choice already lies under account 1 when the browser sign-in creates that
        // account.
        m_defaults->setString(QStringLiteral("space.1"), selected);
        QJsonArray array;
        for (const SpaceSpec &s : spaces) {
            array.append(QJsonObject{{"id", s.id},
                                     {"name", s.name},
                                     {"type", "personal"},
                                     {"can_upload", true},
                                     {"active", true}});
        }
        // Both answers are registered before the SessionStore exists, since the settle() after its
        // construction is where its first requests are meant to finish.
        m_sessionNetwork->answer(
            "GET", "/api/v1/user",
            FakeAnswer::json(200,
                             QJsonDocument(QJsonObject{{"user", QJsonObject{{"id", 1},
                                                                            {"name", "User 1"},
                                                                            {"email", "user1@example.org"}}}})
                                 .toJson()));
        m_sessionNetwork->answer(
            "GET", "/api/v1/spaces",
            FakeAnswer::json(200, QJsonDocument(QJsonObject{{"spaces", array}}).toJson()));
        m_session = std::make_unique<SessionStore>(SessionStore::Dependencies{
            *m_keychain, *m_defaults, *m_shared, *m_sessionNetwork, *m_workspace, *m_clock});
        // Lets the user and spaces answers arrive before a queue exists. Tests that call signIn()
        // can then expect files to start inside enqueue() itself, instead of being held for the
        // spaces.
        settle();
        m_queue = std::make_unique<UploadQueue>(
            UploadQueue::Dependencies{*m_manager, *m_session, *m_notifier, *m_clock});
    }
    // With a single account and a single space there is nothing to choose between, so rows queued
    // here carry a space id but no space name.
    void signInOneSpace() { signIn(1, {{"s1", "Household"}}, "s1"); }

    // Gives the answer back by value, so a test can set `held` on it before restoreWithSpaces()
    // registers it.
    static FakeAnswer spacesAnswer(const QList<SpaceSpec> &spaces) {
        QJsonArray array;
        for (const SpaceSpec &s : spaces) {
            array.append(QJsonObject{{"id", s.id},
                                     {"name", s.name},
                                     {"type", "personal"},
                                     {"can_upload", true},
                                     {"active", true}});
        }
        return FakeAnswer::json(200, QJsonDocument(QJsonObject{{"spaces", array}}).toJson());
    }
    // One stored account with `selected` remembered, restored as at a cold
    // start; its spaces get `spaces`, which a test may hold back.
    void restoreWithSpaces(const FakeAnswer &spaces, const QString &selected) {
        // Run only for what it leaves in the stores: the account, its token and the remembered
        // space. The queue and session it also builds are dropped at once, the queue first because
        // it was built on the session.
        signIn(1, {}, selected);
        m_queue.reset();
        m_session.reset();
        m_sessionNetwork->answer("GET", "/api/v1/spaces", spaces);
        // Unlike signIn(), no settle() follows. The session has not yet seen its spaces answer
        // when the helper returns, which is the state the waiting tests start from.
        m_session = std::make_unique<SessionStore>(SessionStore::Dependencies{
            *m_keychain, *m_defaults, *m_shared, *m_sessionNetwork, *m_workspace, *m_clock});
        m_queue = std::make_unique<UploadQueue>(
            UploadQueue::Dependencies{*m_manager, *m_session, *m_notifier, *m_clock});
    }
    // A sign-in as the browser brings it back, confirmed by the user; the
    // service names the account user 1.
    void signInThroughTheBrowser(const QString &answeredToken = QString::fromLatin1(token)) {
        // Answers yes from within the call, so there is no open question to hand back and the
        // returned pointer is empty.
        m_session->setAskSignIn([](const ConfirmationTexts &, std::function<void(bool)> answer) {
            answer(true);
            return std::shared_ptr<OpenQuestion>();
        });
        m_session->startSignIn();
        m_session->handleCallback(QStringLiteral("dropvaneapp://callback?token=") + answeredToken);
        // Both conditions are needed. In tryAgainTakesTheCurrentSession() the helper also runs
        // while a session is already signed in; isSignedIn() alone would then hold at once, with
        // the old token still in place.
        QTRY_VERIFY(m_session->isSignedIn() && m_session->token() == answeredToken);
    }

    // The same name gives the same URL, which duplicates() relies on. The default content looks
    // like a PDF whatever the name says, so the refusal of "archive.zip" and "notes.mp4" cannot
    // come from their content.
    QUrl file(const QString &name, const QByteArray &content = "%PDF-1.7") {
        return QUrl::fromLocalFile(writeFile(*m_files, name, content));
    }
    // A snapshot in list order. It drops the states' messages, so tests that care about the
    // wording compare the whole state instead.
    QList<Kind> kinds() const {
        QList<Kind> result;
        for (const auto &item : m_queue->items()) {
            result.append(item.state.kind);
        }
        return result;
    }
    // Until nothing is held, waiting or sending.
    void drain() { QTRY_VERIFY_WITH_TIMEOUT(m_queue->activeCount() == 0, 20000); }

private Q_SLOTS:
    // Stops short of the session and the queue, because those depend on the accounts and spaces a
    // test wants. A test that uses m_queue has to call signIn(), signInOneSpace() or
    // restoreWithSpaces() first.
    void init() {
        m_files = std::make_unique<QTemporaryDir>();
        m_data = std::make_unique<QTemporaryDir>();
        m_service = std::make_unique<devservice::DevService>(m_data->path());
        // Has to come before the transport is created below, which takes the service's base
        // address as it stands after listening.
        QVERIFY(m_service->listen());
        m_service->addToken(token);
        m_uploadNetwork = std::make_unique<LoopbackTransport>(m_service->baseUrl());
        m_sessionNetwork = std::make_unique<FakeHttpTransport>();
        m_monitor = std::make_unique<FakeNetworkMonitor>();
        m_clock = std::make_unique<ManualClock>();
        m_manager = std::make_unique<UploadManager>(*m_uploadNetwork, *m_monitor, *m_clock);
        m_defaults = std::make_unique<UserDefaults>(UserDefaults::standardSuite, m_data->filePath("config"));
        m_shared = std::make_unique<UserDefaults>(UserDefaults::sharedSuite, m_data->filePath("config"));
        m_secrets = std::make_unique<InMemorySecretStore>();
        m_keychain = std::make_unique<KeychainManager>(*m_secrets);
        m_workspace = std::make_unique<RecordingWorkspace>();
        m_notifier = std::make_unique<RecordingNotifier>();
    }
    void cleanup() {
        // summaryTexts() never signs in and so leaves no queue behind.
        if (m_queue) {
            // Waits for running uploads, so none is under way when the objects go. It asks
            // isBusy() and not activeCount(): held rows count as active but not as busy, and
            // waiting for them could run into the timeout.
            QTRY_VERIFY_WITH_TIMEOUT(!m_queue->isBusy(), 20000);
        }
        // Users go before what they use: the queue was built on the session and the manager, and
        // the manager's uploads talk to the service.
        m_queue.reset();
        m_session.reset();
        m_manager.reset();
        m_service.reset();
    }

    void threeAtATimeOldestWaitingFirst() {
        signInOneSpace();
        QList<QUrl> urls;
        for (int i = 1; i <= 5; ++i) {
            urls.append(file(QStringLiteral("doc%1.pdf").arg(i)));
        }
        // Every start must find exactly one more finished item than before it.
        QList<std::pair<int, int>> startsAndFinished; // (row started, finished so far)
        // Connected before enqueue(), because the first three starts are signalled from inside
        // that call. The filter looks at the row's state alone, so a progress change would add an
        // entry too; files this small cause none, as the count in rowsUpdateInPlace() shows.
        connect(m_queue->model(), &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &at) {
            if (m_queue->items().at(at.row()).state.kind == Kind::uploading) {
                startsAndFinished.append({at.row(), int(m_queue->completedCount())});
            }
        });
        m_queue->enqueue(urls);
        // Checked before the event loop runs again, so this also pins that enqueue() starts the
        // first three itself.
        QCOMPARE(kinds(), (QList<Kind>{Kind::uploading, Kind::uploading, Kind::uploading, Kind::waiting,
                                       Kind::waiting}));
        QCOMPARE(m_queue->running(), 3);
        drain();
        QCOMPARE(m_queue->completedCount(), 5);
        // Rows 0 to 2 start with nothing finished. The first row to finish lets row 3 start,
        // giving {3, 1}, and the second lets row 4 start, giving {4, 2}. Starting two rows after
        // one finish would break the sequence.
        QCOMPARE(startsAndFinished, (QList<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 2}}));
        QCOMPARE(m_service->requests().size(), 5);
        QCOMPARE(m_queue->running(), 0);
    }

    // The summary line's counts: files added and the end show at once; while
    // files are sent, at most one change per interval of the queue's clock.
    void shownCountsAreThrottledWhileSending_data() {
        QTest::addColumn<bool>("timeMoves");
        QTest::newRow("virtual time stands still") << false;
        QTest::newRow("virtual time moves with every held value") << true;
    }
    void shownCountsAreThrottledWhileSending() {
        QFETCH(bool, timeMoves);
        signInOneSpace();
        // A type the queue refuses. It fails inside enqueue() and so puts a failure into the very
        // first shown counts.
        QList<QUrl> urls{file("notes.mp4")};
        for (int i = 1; i <= 9; ++i) {
            urls.append(file(QStringLiteral("doc%1.pdf").arg(i)));
        }
        QMetaObject::Connection onHeld;
        if (timeMoves) {
            // A newly scheduled timer means a value is being held back. The clock is moved from a
            // zero-delay timer, after the scheduling call has returned, because advancing inside
            // the signal would fire timers while one is still being set up.
            onHeld = connect(m_clock.get(), &ManualClock::timerScheduled, this,
                             [&] { QTimer::singleShot(0, this, [&] { m_clock->advance(100ms); }); });
        }
        QList<std::pair<Milliseconds, QueueCounts>> shown;
        connect(m_queue.get(), &UploadQueue::shownCountsChanged, this, [&] {
            shown.append({m_clock->now(), {m_queue->shownCompletedCount(), m_queue->shownItemCount(),
                                           m_queue->shownFailedCount()}});
        });
        m_queue->enqueue(urls);
        // Ten files in one hand-over make one change of the shown counts, not ten.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().second, (QueueCounts{0, 10, 1})); // the refused type fails at once
        drain();
        disconnect(onHeld);
        QCOMPARE(m_queue->completedCount(), 9);
        QCOMPARE(shown.last().second, (QueueCounts{9, 10, 1}));
        if (timeMoves) {
            QVERIFY(shown.size() > 2); // the held values came out as time went on
        } else {
            // The two are the hand-over and the end. Values in between stay held, since the
            // throttle's timer cannot fire on a clock that stands still.
            QCOMPARE(shown.size(), 2); // nothing in between without the clock
        }
        // Leaves out the last entry, because the end shows at once and may follow the previous
        // value by less than 100 ms. With five entries the loop checks numbers 1, 2 and 3 against
        // their predecessors; with two it does not run.
        for (qsizetype i = 1; i + 1 < shown.size(); ++i) {
            QVERIFY(shown[i].first - shown[i - 1].first >= 100ms);
            QVERIFY(shown[i].second.completed >= shown[i - 1].second.completed);
        }
        // Clearing shows at once.
        m_queue->clearFinished();
        QCOMPARE(shown.last().second, (QueueCounts{0, 0, 0}));
    }

    void folderExpansion() {
        signInOneSpace();
        QDir root(m_files->path());
        // Beside the documents lie things the walk has to skip: an ".app" directory, a hidden
        // directory, a hidden file and an archive. The PDFs inside the skipped directories show
        // that the walk does not descend into them, and "a.PDF" that the extension's case does not
        // matter.
        root.mkpath("box/Scans.app/Contents");
        root.mkpath("box/.secret");
        root.mkpath("box/sub");
        writeFile(*m_files, "box/b.pdf", "b");
        writeFile(*m_files, "box/a.PDF", "a");
        writeFile(*m_files, "box/notes.zip", "z");
        writeFile(*m_files, "box/.hidden.pdf", "h");
        writeFile(*m_files, "box/Scans.app/Contents/x.pdf", "x");
        writeFile(*m_files, "box/.secret/y.pdf", "y");
        writeFile(*m_files, "box/sub/B.pdf", "B");
        const QList<QUrl> expanded =
            FileIntake::expandFolder(QUrl::fromLocalFile(m_files->filePath("box"))).files;
        QStringList names;
        for (const QUrl &url : expanded) {
            // Cuts off the temporary directory and the slash after it, leaving paths such as
            // "box/sub/B.pdf" that are the same on every run.
            names << url.toLocalFile().mid(m_files->path().size() + 1);
        }
        // Plain code-unit order: upper case before lower case.
        QCOMPARE(names, (QStringList{"box/a.PDF", "box/b.pdf", "box/sub/B.pdf"}));

        // A folder without a readable document adds no row at all. This differs from a refused
        // file handed over directly, which gets a failed row, as in refusedTypeThenRetry().
        root.mkpath("empty/only");
        writeFile(*m_files, "empty/only/readme.md", "r");
        // Folders are walked on a worker; each hand-over is queued once its walk ends.
        QSignalSpy walked(m_queue.get(), &UploadQueue::intakeFinished);
        m_queue->enqueue({QUrl::fromLocalFile(m_files->filePath("empty"))});
        QVERIFY(m_queue->isTakingIn());
        QVERIFY(walked.wait());
        QVERIFY(m_queue->items().isEmpty());
        m_queue->enqueue({QUrl::fromLocalFile(m_files->filePath("box"))});
        // Still empty right after the call, as the walk's result comes in through the event loop.
        // Code that looks at the items after handing over a folder has to wait for intakeFinished
        // first.
        QVERIFY(m_queue->items().isEmpty());
        QVERIFY(walked.wait());
        QCOMPARE(m_queue->items().size(), 3);
        QCOMPARE(m_queue->items().first().url.fileName(), QStringLiteral("a.PDF"));
    }

    void duplicates() {
        signInOneSpace();
        const QUrl a = file("a.pdf");
        m_queue->enqueue({a, a});
        QCOMPARE(m_queue->items().size(), 1); // twice in one hand-over: one document
        // The event loop has not run since the first hand-over, so the row is still uploading
        // here. Only after drain() does the same URL count as new and get a second row.
        m_queue->enqueue({a});
        QCOMPARE(m_queue->items().size(), 1); // while active: ignored
        drain();
        m_queue->enqueue({a});
        QCOMPARE(m_queue->items().size(), 2); // after finishing: queued again
    }

    // Signed out, files wait in the list for a sign-in, however long, and
    // then go in their order to the account and the space it chose.
    void signedOutFilesWaitAndGoAtSignIn() {
        // No account is stored, but "s2" is remembered for account 1, the one the later sign-in
        // brings.
        signIn(0, {{"s1", "Household"}, {"s2", "Research"}}, "s2");
        QVERIFY(!m_session->isSignedIn());
        m_queue->enqueue({file("a.pdf"), file("b.pdf"), file("c.pdf")});
        settle();
        QCOMPARE(kinds(), (QList<Kind>{Kind::held, Kind::held, Kind::held}));
        const QModelIndex first = m_queue->model()->index(0);
        // The model gives a held row the same state text as a waiting one; the message is what
        // tells the user why it stays. Code that has to tell the two apart must look at the item's
        // kind.
        QCOMPARE(first.data(UploadListModel::StateRole).toString(), QStringLiteral("waiting"));
        QCOMPARE(first.data(UploadListModel::MessageRole).toString(), QStringLiteral("Sign in to send"));
        // Held rows are active but not busy: they are unfinished, yet nothing is running for them.
        QVERIFY(!m_queue->isBusy());
        QCOMPARE(m_queue->activeCount(), 3);
        QCOMPARE(m_queue->failedCount(), 0);
        // No timer may give up on the sign-in. The wait for the spaces has a bound, the wait for
        // an account has none that ten minutes would reach.
        m_clock->advance(10min);
        settle();
        QCOMPARE(kinds(), (QList<Kind>{Kind::held, Kind::held, Kind::held}));
        QVERIFY(m_service->requests().isEmpty());
        QVERIFY(m_notifier->posted.isEmpty());

        // The order the rows start in (three go at once, so the service may
        // read them in another).
        QStringList started;
        connect(m_queue->model(), &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &at) {
            if (at.data(UploadListModel::StateRole).toString() == QLatin1String("uploading")) {
                started << at.data(UploadListModel::FileNameRole).toString();
            }
        });
        signInThroughTheBrowser();
        drain();
        QCOMPARE(kinds(), (QList<Kind>{Kind::complete, Kind::complete, Kind::complete}));
        QCOMPARE(started, (QStringList{"a.pdf", "b.pdf", "c.pdf"}));
        QCOMPARE(m_service->requestsTo("/uploads").size(), 3);
        for (const auto &request : m_service->requestsTo("/uploads")) {
            QCOMPARE(request.header("Authorization"), "Bearer " + token);
            // The blank line ends the part's headers and the line break after "s2" ends its value,
            // so the match covers the whole value and not just the beginning of a longer id.
            QVERIFY(request.body.contains("name=\"space_id\"\r\n\r\ns2\r\n"));
        }
        // Space and account are settled when the rows leave the held state. At hand-over there was
        // no account to record.
        QCOMPARE(m_queue->items().first().spaceName, std::optional<QString>("Research"));
        QCOMPARE(m_queue->items().first().accountId, std::optional<qint64>(1));
    }

    // A row whose account was signed out and in again since it failed goes,
    // on "Try again", with the session of now, not the token it was added with.
    void tryAgainTakesTheCurrentSession() {
        signInOneSpace();
        // The fault is used up by one request. Nothing removes it, yet the retry below goes
        // through, and the second half of the test has to inject it again.
        devservice::Fault refused;
        refused.kind = devservice::Fault::Kind::Status;
        refused.pathContains = "/uploads";
        refused.status = 401;
        m_service->injectFault(refused);
        m_queue->enqueue({file("a.pdf")});
        drain();
        QCOMPARE(m_queue->items().first().state,
                 UploadQueue::State::failed(UploadError::unauthorized().description()));

        m_session->removeAccount(1);
        settle();
        QVERIFY(!m_session->isSignedIn());
        // Signed out: the row waits for the next sign-in.
        m_queue->retry(m_queue->items().first().id);
        settle();
        // Retrying while signed out does not fail the row a second time; it puts it in the same
        // held state as a newly added file.
        QCOMPARE(m_queue->items().first().state, UploadQueue::State::held("Sign in to send"));
        const QByteArray renewed = "queue-token-2";
        // The service has to know the new token before the sign-in, because the held row is sent
        // as soon as the session is there.
        m_service->addToken(renewed);
        signInThroughTheBrowser(QString::fromLatin1(renewed));
        drain();
        QCOMPARE(m_queue->items().first().state.kind, Kind::complete);
        // One refused request and one from the retry. A 401 is therefore not repeated
        // automatically.
        QCOMPARE(m_service->requestsTo("/uploads").size(), 2);
        QCOMPARE(m_service->requestsTo("/uploads").last().header("Authorization"), "Bearer " + renewed);

        // The same while signed in: no wait at all.
        m_service->injectFault(refused);
        m_queue->enqueue({file("b.pdf")});
        drain();
        QCOMPARE(m_queue->items().last().state.kind, Kind::failed);
        const QByteArray third = "queue-token-3";
        m_service->addToken(third);
        // Signs in over an existing session, which replaces its token. The failed row was added
        // with the second token, so the header check below would catch a retry that reused it.
        signInThroughTheBrowser(QString::fromLatin1(third));
        m_queue->retry(m_queue->items().last().id);
        drain();
        QCOMPARE(m_queue->items().last().state.kind, Kind::complete);
        QCOMPARE(m_service->requestsTo("/uploads").last().header("Authorization"), "Bearer " + third);
    }

    // At a cold start the selected space is the stored one from the first
    // moment, and files handed over before the spaces answer wait for it.
    void filesWaitForTheSpacesAnswer() {
        FakeAnswer late = spacesAnswer({{"s1", "Household"}, {"s2", "Research"}});
        late.held = true;
        restoreWithSpaces(late, "s2");
        // Read before the event loop has run, so the id can only come from the settings and not
        // from an answer.
        QCOMPARE(m_session->selectedSpaceId(), std::optional<QString>("s2"));
        QVERIFY(m_session->isChoosingSpace());
        m_queue->enqueue({file("a.pdf"), file("b.pdf")});
        settle();
        QCOMPARE(kinds(), (QList<Kind>{Kind::held, Kind::held}));
        // No message here, unlike the signed-out case: the user has nothing to do but wait.
        QCOMPARE(m_queue->model()->index(0).data(UploadListModel::MessageRole).toString(), QString());
        // One millisecond short of the bound. Together with
        // filesGoToTheStoredChoiceWhenTheSpacesAreLate(), which advances by exactly spacesWait,
        // this fixes the edge: still held at spacesWait - 1 ms, sent at spacesWait.
        m_clock->advance(UploadQueue::spacesWait - 1ms);
        settle();
        QCOMPARE(kinds(), (QList<Kind>{Kind::held, Kind::held}));
        QVERIFY(m_service->requests().isEmpty());

        m_sessionNetwork->releaseAll();
        drain();
        QCOMPARE(kinds(), (QList<Kind>{Kind::complete, Kind::complete}));
        for (const auto &request : m_service->requestsTo("/uploads")) {
            QVERIFY(request.body.contains("name=\"space_id\"\r\n\r\ns2\r\n"));
        }
        // The settings hold only the id, so the name shows that the rows were filled in from the
        // released answer.
        QCOMPARE(m_queue->items().first().spaceName, std::optional<QString>("Research"));
    }

    // A spaces answer that does not come within the bound: the files go to
    // the stored choice; what comes later goes at once.
    void filesGoToTheStoredChoiceWhenTheSpacesAreLate() {
        FakeAnswer late = spacesAnswer({{"s1", "Household"}, {"s2", "Research"}});
        late.held = true;
        restoreWithSpaces(late, "s2");
        m_queue->enqueue({file("a.pdf")});
        settle();
        m_clock->advance(UploadQueue::spacesWait);
        drain();
        QCOMPARE(kinds(), (QList<Kind>{Kind::complete}));
        QVERIFY(m_service->requestsTo("/uploads").first().body.contains("name=\"space_id\"\r\n\r\ns2\r\n"));
        // The spaces answer is still held back at this point, yet the new file starts inside
        // enqueue(). Once the wait has run out, it does not begin again for later files.
        m_queue->enqueue({file("b.pdf")});
        QCOMPARE(m_queue->items().last().state.kind, Kind::uploading);
        drain();
        // Delivers the late answer while the session and the queue still exist, before cleanup()
        // takes them down.
        m_sessionNetwork->releaseAll();
        settle();
    }

    // A spaces answer that fails also ends the wait: the stored choice stands.
    void aFailedSpacesAnswerEndsTheWait() {
        FakeAnswer failing = FakeAnswer::json(500, {});
        failing.held = true;
        restoreWithSpaces(failing, "s2");
        m_queue->enqueue({file("a.pdf")});
        settle();
        QCOMPARE(kinds(), (QList<Kind>{Kind::held}));
        // The clock is not moved in this test, so the failed answer is the only thing that can end
        // the wait.
        m_sessionNetwork->releaseAll();
        drain();
        QCOMPARE(kinds(), (QList<Kind>{Kind::complete}));
        QVERIFY(m_service->requestsTo("/uploads").first().body.contains("name=\"space_id\"\r\n\r\ns2\r\n"));
    }

    void refusedTypeThenRetry() {
        signInOneSpace();
        m_queue->enqueue({file("archive.zip")});
        // Refused at hand-over, inside enqueue(). Such a failure is visible in the list straight
        // away and does not count towards the summary, so no notification follows even after 60 s.
        QCOMPARE(m_queue->items().first().state,
                 UploadQueue::State::failed("Not a file type Dropvane reads"));
        QVERIFY(!m_queue->isBusy());
        QCOMPARE(m_queue->unseenFailed(), 0);
        m_clock->advance(60s);
        QVERIFY(m_notifier->posted.isEmpty());
        // A retry skips the check made at hand-over and lets the upload itself judge the file. The
        // row fails again with the upload's own wording, and this time it counts as unseen.
        m_queue->retry(m_queue->items().first().id);
        drain();
        QCOMPARE(m_queue->items().first().state, UploadQueue::State::failed("File type not supported"));
        QCOMPARE(m_queue->unseenFailed(), 1);
        // Neither attempt reached the network: the upload refuses the type before sending
        // anything.
        QVERIFY(m_uploadNetwork->sent().isEmpty());
    }

    void spaceNameCapturedOnlyWithChoices() {
        signIn(1, {{"s1", "Household"}}, "s1");
        m_queue->enqueue({file("a.pdf")});
        QCOMPARE(m_queue->items().last().spaceId, std::optional<QString>("s1"));
        QCOMPARE(m_queue->items().last().spaceName, std::optional<QString>());
        drain();
        // Builds a new session and a new queue, so the list starts empty again and the clock
        // carries on from where it was.
        signIn(1, {{"s1", "Household"}, {"s2", "Research"}}, "s2");
        m_queue->enqueue({file("b.pdf")});
        QCOMPARE(m_queue->items().last().spaceId, std::optional<QString>("s2"));
        QCOMPARE(m_queue->items().last().spaceName, std::optional<QString>("Research"));
        // The token is recorded in the row as it is added, next to the space.
        // tryAgainTakesTheCurrentSession() covers when it is replaced.
        QCOMPARE(m_queue->items().last().token, std::optional<QString>(QString::fromLatin1(token)));
        drain();
        QVERIFY(m_service->requests().last().body.contains("name=\"space_id\"\r\n\r\ns2\r\n"));
    }

    void removeAndRetryOnlyTouchFinishedItems() {
        signInOneSpace();
        m_queue->enqueue({file("a.pdf")});
        const QUuid id = m_queue->items().first().id;
        m_queue->remove(id); // uploading
        QCOMPARE(m_queue->items().size(), 1);
        drain();
        m_queue->retry(id); // complete
        QCOMPARE(m_queue->items().first().state.kind, Kind::complete);
        QVERIFY(!m_queue->isBusy());
        // "missing.pdf" is not written anywhere. It gets a row like the others and fails once its
        // upload tries to read it, without holding up the file after it.
        m_queue->enqueue({QUrl::fromLocalFile(m_files->filePath("missing.pdf")), file("c.pdf")});
        drain();
        QCOMPARE(kinds(), (QList<Kind>{Kind::complete, Kind::failed, Kind::complete}));
        QSignalSpy reset(m_queue->model(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(m_queue->model(), &QAbstractItemModel::rowsRemoved);
        m_queue->remove(m_queue->items().at(1).id);
        QCOMPARE(kinds(), (QList<Kind>{Kind::complete, Kind::complete}));
        m_queue->clearFinished();
        QVERIFY(m_queue->items().isEmpty());
        QCOMPARE(m_queue->model()->rowCount(), 0);
        QCOMPARE(reset.count(), 0);
        // One signal for the single removed row and one for clearFinished(), which takes the two
        // remaining neighbours out as one range. A model reset would make a view lose its
        // selection and scroll position.
        QCOMPARE(removed.count(), 2);
    }

    void rowsUpdateInPlace() {
        signInOneSpace();
        QSignalSpy reset(m_queue->model(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(m_queue->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(m_queue->model(), &QAbstractItemModel::dataChanged);
        m_queue->enqueue({file("a.pdf"), file("b.pdf")});
        drain();
        QCOMPARE(reset.count(), 0);
        // Both rows arrive in one insertion, since they came in one hand-over.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(changed.count(), 4); // each row: uploading, then complete
        for (const auto &signal : changed) {
            // First and last index are the same, so a change names exactly one row. Other tests
            // here read only the first index and depend on that.
            QCOMPARE(signal.at(0).toModelIndex(), signal.at(1).toModelIndex());
        }
        const QModelIndex first = m_queue->model()->index(0);
        QCOMPARE(first.data(UploadListModel::StateRole).toString(), QStringLiteral("complete"));
        QCOMPARE(first.data(UploadListModel::FileNameRole).toString(), QStringLiteral("a.pdf"));
    }

    // MARK: summary notification

    // A direct upload through a relay that takes 16 MiB/s and holds the answer
    // 300 ms: the row's bar follows what the relay took, not what the client's
    // kernel holds, and waits short of its end until the row is done.
    void rowBarWaitsForTheAnswer() {
        // At this pace the 8 MiB below take about half a second, and the answer comes 300 ms after
        // that. The bar therefore has time to move and then a clear stretch in which it must wait.
        PacedProxy relay({m_service->baseUrl(), 16 * 1024 * 1024, 300ms});
        QVERIFY(relay.listen());
        m_uploadNetwork->setTarget(relay.origin());
        signInOneSpace();
        const qint64 size = 8 * 1024 * 1024;
        m_queue->enqueue({QUrl::fromLocalFile(writeSparseFile(*m_files, "doc.pdf", size))});
        QTimer ticks;
        // The row's throttle runs on the virtual clock while the relay works in real time, so the
        // two are moved along together, 10 ms per tick.
        connect(&ticks, &QTimer::timeout, this, [&] { m_clock->advance(10ms); });
        // One shown bar value with the relay's figures from the same moment. Read later, the relay
        // would have taken more and the comparison would prove nothing.
        struct Shown {
            qint64 at;
            double bar;
            qint64 relayTook;
            qint64 relayMayHold;
        };
        QList<Shown> shown;
        std::optional<qint64> doneAt;
        QElapsedTimer clock;
        connect(m_queue->model(), &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &at, const QModelIndex &, const QList<int> &roles) {
                    // A change that names just the progress role is a move of the bar. Changes of
                    // state come with other roles and are used to find the end.
                    if (roles == QList<int>{UploadListModel::ProgressRole}) {
                        shown.append({clock.elapsed(), at.data(UploadListModel::ProgressRole).toDouble(),
                                      relay.taken(), relay.unreadAtMost()});
                    } else if (at.data(UploadListModel::StateRole).toString() == QStringLiteral("complete")) {
                        doneAt = clock.elapsed();
                    }
                });
        clock.start();
        ticks.start(10);
        drain();
        ticks.stop();
        QCOMPARE(kinds(), QList<Kind>{Kind::complete});
        QVERIFY(doneAt);
        QVERIFY(shown.size() >= 3);
        const double waiting = 1.0 - answerShare;
        std::optional<qint64> waitingAt;
        for (const Shown &s : shown) {
            // Turns the bar back into bytes: a bar at half of `waiting` claims 4 of the 8 MiB.
            // That may not exceed what the relay has read plus the most that can lie unread on its
            // side; counting bytes that merely left the client's buffer would go over.
            QVERIFY2(s.bar * double(size) / waiting <= double(s.relayTook + s.relayMayHold),
                     qPrintable(QStringLiteral("%1 of the bar at %2 ms, the relay took %3 KiB")
                                    .arg(s.bar)
                                    .arg(s.at)
                                    .arg(s.relayTook / 1024)));
            QVERIFY(s.bar <= waiting);
            if (s.bar == waiting && !waitingAt) {
                waitingAt = s.at;
            }
        }
        QVERIFY(waitingAt);
        // Half of the relay's 300 ms. The rest is room for the throttle, which may show the full
        // bar up to 100 ms late, and for timer delays.
        QVERIFY2(
            *doneAt - *waitingAt >= 150,
            qPrintable(QStringLiteral("waiting from %1 ms, done at %2 ms").arg(*waitingAt).arg(*doneAt)));
    }

    void summaryTexts_data() {
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("failed");
        QTest::addColumn<std::optional<QString>>("space");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        // The body speaks of one document or of several according to the number sent. Failures are
        // added as a further sentence, or replace the text when nothing was sent.
        const QString one = "It's in your Inbox, being read now. Click to see where it goes.";
        const QString many = "They're in your Inbox, being read now. Click to see where each one goes.";
        QTest::newRow("one to a space")
            << 1 << 0 << std::optional<QString>("Research") << "1 document uploaded to Research" << one;
        QTest::newRow("one, no name") << 1 << 0 << std::optional<QString>() << "1 document uploaded" << one;
        QTest::newRow("three and two failed")
            << 3 << 2 << std::optional<QString>("Research") << "3 documents uploaded to Research"
            << many + " 2 documents couldn't be uploaded: open Dropvane to try again.";
        // A space is given, yet the title leaves it out: the name belongs to "uploaded to" and has
        // no place when nothing was uploaded.
        QTest::newRow("one failure") << 0 << 1 << std::optional<QString>("Research")
                                     << "1 document couldn't be uploaded"
                                     << "Open Dropvane to try again.";
        QTest::newRow("failures only")
            << 0 << 4 << std::optional<QString>() << "4 documents couldn't be uploaded"
            << "Open Dropvane to try again.";
        QTest::newRow("one sent one failed")
            << 1 << 1 << std::optional<QString>() << "1 document uploaded"
            << one + " 1 document couldn't be uploaded: open Dropvane to try again.";
    }
    void stopWaitingAndUploadingRows_data() {
        // The two sizes are meant to fall on either side of the switch from one request to chunks,
        // so that stopping is tried on both paths.
        QTest::addColumn<qint64>("size"); // of the file that is sending when stopped
        QTest::newRow("direct") << qint64(18 * 1024 * 1024);
        QTest::newRow("chunked") << qint64(23 * 1024 * 1024);
    }
    void stopWaitingAndUploadingRows() {
        QFETCH(qint64, size);
        signInOneSpace();
        const QUrl big = QUrl::fromLocalFile(writeSparseFile(*m_files, "big.pdf", size));
        // The sending row is stopped once its first bytes are shown on the way.
        // Virtual time moves on whenever the row's throttle holds a newer value,
        // so every value the transport reports reaches the row.
        QMetaObject::Connection onHeld = connect(m_clock.get(), &ManualClock::timerScheduled, this, [&] {
            QTimer::singleShot(0, this, [&] { m_clock->advance(100ms); });
        });
        QMetaObject::Connection stopOnProgress = connect(
            m_queue->model(), &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex &at, const QModelIndex &, const QList<int> &roles) {
                // Acts on row 0 alone, and only once bytes have gone out. The progress shown
                // during the checksum has nothing sent yet, and a stop then would leave no request
                // for the service to see cut short.
                if (at.row() == 0 && roles == QList<int>{UploadListModel::ProgressRole} &&
                    m_queue->items().at(0).progress.sent > 0) {
                    // Stops the row from inside the model's own change signal, so the queue has to
                    // cope with being called back while it reports progress.
                    m_queue->stop(m_queue->items().at(0).id);
                }
            });
        m_queue->enqueue({big, file("a.pdf"), file("b.pdf"), file("c.pdf"), file("d.pdf")});
        QCOMPARE(kinds(), (QList<Kind>{Kind::uploading, Kind::uploading, Kind::uploading, Kind::waiting,
                                       Kind::waiting}));
        // A waiting row never starts.
        m_queue->stop(m_queue->items().at(4).id);
        // Takes effect at once, without the event loop. The row ends as failed with its own
        // message, and the row before it still gets its turn.
        QCOMPARE(m_queue->items().at(4).state, UploadQueue::State::failed(QStringLiteral("Stopped")));
        drain();
        disconnect(onHeld);
        // Has to go before the retries below, or row 0 would be stopped again at its first
        // progress.
        disconnect(stopOnProgress);
        QCOMPARE(kinds(), (QList<Kind>{Kind::failed, Kind::complete, Kind::complete, Kind::complete,
                                       Kind::failed}));
        QCOMPARE(m_queue->items().at(0).state.message, QStringLiteral("Stopped"));
        QCOMPARE(m_queue->running(), 0);
        // Retried, because the service may notice the closed connection later than the queue
        // finishes its rows.
        QTRY_COMPARE(m_service->requestsCutShort().size(), 1);
        // A stopped chunked upload must not be completed. The three stored uploads are the small
        // files that were left alone.
        QVERIFY(m_service->requestsTo("/complete").isEmpty());
        QCOMPARE(m_service->storedUploads().size(), 3);
        // Stops are the user's own doing: no failure for the summary.
        QCOMPARE(m_queue->unseenFailed(), 0);
        QCOMPARE(m_queue->unseenSent(), 3);

        // Stopped rows are retried like any failed row, and go through.
        m_queue->retry(m_queue->items().at(0).id);
        m_queue->retry(m_queue->items().at(4).id);
        drain();
        QCOMPARE(m_queue->completedCount(), 5);
        QCOMPARE(m_service->storedUploads().size(), 5);
        // Finished rows cannot be stopped.
        m_queue->stop(m_queue->items().at(0).id);
        QCOMPARE(m_queue->items().at(0).state.kind, Kind::complete);
    }

    void progressIsThrottledAndRestsWithTheRow() {
        signInOneSpace();
        const qint64 size = 23 * 1024 * 1024;
        m_queue->enqueue({QUrl::fromLocalFile(writeSparseFile(*m_files, "big.pdf", size))});
        // Virtual time runs alongside the real one, 10 ms every 10 ms.
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, this, [&] { m_clock->advance(10ms); });
        QList<std::pair<Milliseconds, double>> shown;
        connect(m_queue->model(), &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &at, const QModelIndex &, const QList<int> &roles) {
                    if (roles == QList<int>{UploadListModel::ProgressRole}) {
                        shown.append({m_clock->now(), at.data(UploadListModel::ProgressRole).toDouble()});
                    }
                });
        const Milliseconds started = m_clock->now();
        ticks.start(10);
        drain();
        ticks.stop();
        const Milliseconds elapsed = m_clock->now() - started;
        QCOMPARE(kinds(), QList<Kind>{Kind::complete});
        QVERIFY(!shown.isEmpty());
        // A negative value stands for work that cannot be measured as bytes sent. It also fits the
        // rising order checked below, since any real share is larger.
        QCOMPARE(shown.first().second, -1.0); // the checksum first
        // At most one value per 100 ms of the row's time, each further than the last.
        QVERIFY2(shown.size() <= elapsed.count() / 100 + 2,
                 qPrintable(QStringLiteral("%1 in %2 ms").arg(shown.size()).arg(elapsed.count())));
        for (qsizetype i = 1; i < shown.size(); ++i) {
            QVERIFY(shown[i].first - shown[i - 1].first >= 100ms);
            QVERIFY(shown[i].second >= shown[i - 1].second);
            // Only the answer ends the row; the bar stops short of its end.
            QVERIFY(shown[i].second <= 1.0 - answerShare);
        }
        // A finished row shows no bar, and leaves no timer behind once the summary is out.
        QCOMPARE(m_queue->model()->index(0).data(UploadListModel::ProgressRole).toDouble(), 0.0);
        // The finished upload has started the summary's quiet period. That timer has to run out
        // first, or it would be counted as one left by the row.
        m_clock->advance(UploadQueue::quietSeconds);
        QCOMPARE(m_clock->pendingCount(), 0);
    }

    void summaryTexts() {
        QFETCH(int, sent);
        QFETCH(int, failed);
        QFETCH(std::optional<QString>, space);
        QFETCH(QString, title);
        QFETCH(QString, body);
        // Called on the class, so this test needs neither a session nor a queue, and cleanup()
        // finds none.
        const auto text = UploadQueue::summaryText(sent, failed, space);
        QCOMPARE(text.title, title);
        QCOMPARE(text.body, body);
    }

    void summaryCases_data() {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<QList<SpaceSpec>>("spaces");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("link");
        const QList<SpaceSpec> two{{"s1", "Household"}, {"r9", "Research"}};
        const QString base = AppConfig::baseURL().toString();
        QTest::newRow("one sent, two spaces")
            << 1 << two << "r9" << 1 << 0 << "1 document uploaded to Research"
            << base + "spaces/r9/open?to=inbox&email=user1@example.org";
        // With one account and one space the title drops the name, but the link still leads to
        // that space. A second account brings the name back, as the next row shows.
        QTest::newRow("one account, one space")
            << 1 << QList<SpaceSpec>{{"r9", "Research"}} << "r9" << 1 << 0 << "1 document uploaded"
            << base + "spaces/r9/open?to=inbox&email=user1@example.org";
        QTest::newRow("three sent, two failed, several accounts")
            << 2 << QList<SpaceSpec>{{"r9", "Research"}} << "r9" << 3 << 2
            << "3 documents uploaded to Research" << base + "spaces/r9/open?to=inbox&email=user1@example.org";
        QTest::newRow("one failure") << 1 << two << "r9" << 0 << 1 << "1 document couldn't be uploaded"
                                     << base + "spaces/r9/open?to=inbox&email=user1@example.org";
    }
    void summaryCases() {
        QFETCH(int, accounts);
        QFETCH(QList<SpaceSpec>, spaces);
        QFETCH(QString, selected);
        QFETCH(int, sent);
        QFETCH(int, failed);
        QFETCH(QString, title);
        QFETCH(QString, link);
        signIn(accounts, spaces, selected);
        QList<QUrl> urls;
        for (int i = 0; i < sent; ++i) {
            urls.append(file(QStringLiteral("sent%1.pdf").arg(i)));
        }
        for (int i = 0; i < failed; ++i) {
            // These files are not created, so their uploads fail on reading. Such failures count
            // towards the summary, unlike a type refused at hand-over.
            urls.append(QUrl::fromLocalFile(m_files->filePath(QStringLiteral("gone%1.pdf").arg(i))));
        }
        m_queue->enqueue(urls);
        drain();
        // The clock stood still during drain(), so the quiet period is measured from the last
        // finished row: nothing at 14999 ms, the notification at 15000 ms.
        m_clock->advance(14999ms);
        QVERIFY(m_notifier->posted.isEmpty());
        m_clock->advance(1ms);
        QCOMPARE(m_notifier->posted.size(), 1);
        const NotificationRequest posted = m_notifier->posted.first();
        QCOMPARE(posted.title, title);
        QCOMPARE(posted.url, link);
        QVERIFY(!QUuid::fromString(posted.identifier).isNull());
        // Posting starts the counts and the list of spaces afresh, so the next summary does not
        // repeat these uploads.
        QCOMPARE(m_queue->unseenSent() + m_queue->unseenFailed(), 0);
        QVERIFY(m_queue->unseenSpaces().isEmpty());
    }

    void twoSpacesGiveNoNameAndAPlainInbox() {
        signIn(1, {{"s1", "Household"}, {"r9", "Research"}}, "s1");
        m_queue->enqueue({file("a.pdf")});
        // The first file took its space when it was added, so changing the selection now affects
        // only the second.
        m_session->selectSpace("r9");
        m_queue->enqueue({file("b.pdf")});
        drain();
        m_clock->advance(15s);
        QCOMPARE(m_notifier->posted.size(), 1);
        // Two spaces in one summary leave no single name for the title and no single space for the
        // link, which therefore goes to the plain inbox address.
        QCOMPARE(m_notifier->posted.first().title, QStringLiteral("2 documents uploaded"));
        QCOMPARE(m_notifier->posted.first().url,
                 AppConfig::baseURL().toString() + "inbox?email=user1@example.org");
    }

    void vanishedSpaceKeepsItsIdInTheLink() {
        signIn(1, {{"s1", "Household"}, {"r9", "Research"}}, "r9");
        m_queue->enqueue({file("a.pdf")});
        drain();
        // The new answer no longer lists "r9", which the finished upload went to, and offers "s2"
        // only as inactive. The name is looked up when the summary is made and is gone by then;
        // the id was kept from the upload.
        m_sessionNetwork->answer("GET", "/api/v1/spaces",
                                 FakeAnswer::json(200,
                                                  R"({"spaces":[{"id":"s1","name":"Household","type":"t",)"
                                                  R"("can_upload":true,"active":true},{"id":"s2","name":"X",)"
                                                  R"("type":"t","can_upload":true,"active":false}]})"));
        QCoro::Task<void> refetch = m_session->fetchSpaces();
        settle();
        m_clock->advance(15s);
        QCOMPARE(m_notifier->posted.size(), 1);
        QCOMPARE(m_notifier->posted.first().title, QStringLiteral("1 document uploaded"));
        QVERIFY(m_notifier->posted.first().url.contains(QLatin1String("spaces/r9/open")));
    }

    void nothingWhileTheDropperIsVisible() {
        signInOneSpace();
        // Set after signing in, because that is what creates the queue. The queue asks while rows
        // finish: what the user can already see is not counted, so no summary is left to post.
        m_queue->isDropperVisible = [] { return true; };
        m_queue->enqueue({file("a.pdf"), QUrl::fromLocalFile(m_files->filePath("gone.pdf"))});
        drain();
        QCOMPARE(m_queue->unseenSent() + m_queue->unseenFailed(), 0);
        m_clock->advance(60s);
        QVERIFY(m_notifier->posted.isEmpty());
    }

    void withoutANotificationServiceTheQueueGoesOn() {
        signInOneSpace();
        // A bus nobody answers on: posting must fail quietly.
        const QDBusConnection nowhere = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/dropvane-bus"), QStringLiteral("nowhere"));
        // Makes sure of the premise; on a bus that did answer, the test would show nothing.
        QVERIFY(!nowhere.isConnected());
        DBusNotifier notifier(*m_workspace, nowhere);
        // A second queue with its own notifier, next to the idle m_queue. Since drain() looks at
        // m_queue only, this test waits on isBusy() of the local one. Being declared after the
        // notifier, the queue is destroyed before it.
        UploadQueue queue({*m_manager, *m_session, notifier, *m_clock});
        queue.enqueue({file("a.pdf")});
        QTRY_VERIFY_WITH_TIMEOUT(!queue.isBusy(), 20000);
        QCOMPARE(queue.unseenSent(), 1);
        m_clock->advance(15s);
        settle();
        QCOMPARE(queue.unseenSent(), 0); // reset all the same
        queue.enqueue({file("b.pdf")});
        QTRY_VERIFY_WITH_TIMEOUT(!queue.isBusy(), 20000);
        QCOMPARE(queue.completedCount(), 2);
        QVERIFY(m_workspace->opened.isEmpty());
    }

    void aNewBurstRestartsTheQuietPeriod() {
        signInOneSpace();
        m_queue->enqueue({file("a.pdf")});
        drain();
        m_clock->advance(10s);
        m_queue->enqueue({file("b.pdf")});
        // Read before the second upload can finish, so the count shows that the old timer is gone
        // and no new one has been set yet.
        QCOMPARE(m_clock->pendingCount(), 0); // the start cancelled the pending summary
        drain();
        // The first summary would have been due at 15 s. Counted from the end of the second burst
        // only 14 s have passed, so one more second is needed, and then both files appear in a
        // single notification.
        m_clock->advance(14s); // 24 s after the first burst
        QVERIFY(m_notifier->posted.isEmpty());
        m_clock->advance(1s);
        QCOMPARE(m_notifier->posted.size(), 1);
        QCOMPARE(m_notifier->posted.first().title, QStringLiteral("2 documents uploaded"));
    }
};

// Runs on a core application without a display, which is enough for the event loop, the sockets
// and the timers. The included moc output is needed because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestUploadQueue)
#include "tst_uploadqueue.moc"
