// The session's state rules in virtual time, against an in-memory service.
#include "FakeHttpTransport.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "service/KeychainManager.h"
#include "session/SessionStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(dropvane::test::FakeAnswer)

namespace {

const QString userPath = QStringLiteral("/api/v1/user");
const QString spacesPath = QStringLiteral("/api/v1/spaces");
const QString logoutPath = QStringLiteral("/api/v1/logout");

QByteArray userJson(int id, const QString &name, const QString &email) {
    return QJsonDocument(QJsonObject{{"user", QJsonObject{{"id", id}, {"name", name}, {"email", email}}}})
        .toJson();
}

struct Space {
    QString id;
    bool canUpload;
    bool active;
};

QByteArray spacesJson(const QList<Space> &spaces) {
    QJsonArray array;
    for (const Space &s : spaces) {
        array.append(QJsonObject{{"id", s.id},
                                 {"name", QStringLiteral("Space ") + s.id},
                                 {"type", "personal"},
                                 {"role", QJsonValue::Null},
                                 {"can_upload", s.canUpload},
                                 {"colour", QJsonArray{"#52B898"}},
                                 {"active", s.active}});
    }
    return QJsonDocument(QJsonObject{{"spaces", array}}).toJson();
}

QByteArray accountsJson(const QList<Account> &accounts) {
    return Account::encodeList(accounts);
}

} // namespace

// The suite's builds talk to the devservice on loopback, so their keychain keys
// carry the "local" environment and never meet a real account's "live" ones.
class TestSessionStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<UserDefaults> m_shared;
    std::unique_ptr<InMemorySecretStore> m_secrets;
    std::unique_ptr<KeychainManager> m_keychain;
    std::unique_ptr<FakeHttpTransport> m_network;
    std::unique_ptr<RecordingWorkspace> m_workspace;
    std::unique_ptr<ManualClock> m_clock;
    QStringList m_diagnostics;

    std::unique_ptr<SessionStore> makeStore() {
        auto store = std::make_unique<SessionStore>(SessionStore::Dependencies{
            *m_keychain, *m_defaults, *m_shared, *m_network, *m_workspace, *m_clock});
        store->setDiagnosticSink([this](const QString &line) { m_diagnostics.append(line); });
        return store;
    }
    // Lets queued replies and the work after them run.
    QString title() const {
        UserDefaults reread(UserDefaults::sharedSuite, m_dir->path());
        return reread.string(QStringLiteral("finderMenuTitle")).value_or(QStringLiteral("<none>"));
    }
    void storeAccounts(const QList<Account> &accounts, std::optional<qint64> current) {
        m_defaults->setData(QStringLiteral("accounts"), accountsJson(accounts));
        if (current) {
            m_defaults->setInteger(QStringLiteral("currentAccount"), *current);
        }
        for (const Account &a : accounts) {
            m_keychain->save(QStringLiteral("token-%1").arg(a.id), SessionStore::tokenKey(a.id));
        }
    }
    QByteArray bearerOf(const FakeHttpTransport::Sent &sent) const {
        return sent.request.rawHeader("Authorization");
    }
    // A store in the middle of a browser sign-in.
    std::unique_ptr<SessionStore> waitingStore() {
        auto store = makeStore();
        store->startSignIn();
        return store;
    }

    // The profile behind each token: the user's own, an attacker's, the old account's.
    void answerUsersByToken() {
        m_network->handle("GET", userPath, [](const FakeHttpTransport::Sent &sent) {
            const QByteArray bearer = sent.request.rawHeader("Authorization");
            if (bearer == "Bearer injected") {
                return FakeAnswer::json(200, userJson(66, "Mallory", "mallory@evil.example"));
            }
            if (bearer == "Bearer token-9") {
                return FakeAnswer::json(200, userJson(9, "Old", "old@x.org"));
            }
            if (bearer == "Bearer renewed") {
                return FakeAnswer::json(200, userJson(9, "Old Renamed", "renamed@x.org"));
            }
            return FakeAnswer::json(200, userJson(2, "Dana", "dana@example.org"));
        });
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<UserDefaults>(UserDefaults::standardSuite, m_dir->path());
        m_shared = std::make_unique<UserDefaults>(UserDefaults::sharedSuite, m_dir->path());
        m_secrets = std::make_unique<InMemorySecretStore>();
        m_keychain = std::make_unique<KeychainManager>(*m_secrets);
        m_network = std::make_unique<FakeHttpTransport>();
        m_workspace = std::make_unique<RecordingWorkspace>();
        m_clock = std::make_unique<ManualClock>();
        m_diagnostics.clear();
        m_network->answer("GET", userPath, FakeAnswer::json(200, userJson(1, "Ann", "ann@example.org")));
        m_network->answer("GET", spacesPath, FakeAnswer::json(200, spacesJson({{"s1", true, true}})));
        m_network->answer("POST", logoutPath, FakeAnswer::json(204, {}));
    }

    void firstLaunchWithNothingStored() {
        auto store = makeStore();
        settle();
        QVERIFY(store->accounts().isEmpty());
        QVERIFY(!store->isSignedIn());
        QVERIFY(!store->token());
        QCOMPARE(title(), QStringLiteral("Add to Dropvane"));
        QVERIFY(m_network->sent().isEmpty());
    }

    void restoreChoosesCurrentAccount_data() {
        QTest::addColumn<QList<Account>>("accounts");
        QTest::addColumn<std::optional<qint64>>("storedCurrent");
        QTest::addColumn<int>("expectedCurrent");
        const QList<Account> two{{5, "A", "a@x.org"}, {7, "B", "b@x.org"}};
        QTest::newRow("stored current") << two << std::optional<qint64>(7) << 7;
        QTest::newRow("current matching none") << two << std::optional<qint64>(99) << 5;
        QTest::newRow("no current stored") << two << std::optional<qint64>() << 5;
        const QList<Account> withZero{{3, "C", "c@x.org"}, {0, "Z", "z@x.org"}};
        QTest::newRow("id 0 stored as 0") << withZero << std::optional<qint64>(0) << 0;
        QTest::newRow("id 0 with the key absent") << withZero << std::optional<qint64>() << 0;
    }
    void restoreChoosesCurrentAccount() {
        QFETCH(QList<Account>, accounts);
        QFETCH(std::optional<qint64>, storedCurrent);
        QFETCH(int, expectedCurrent);
        storeAccounts(accounts, storedCurrent);
        m_network->answer("GET", userPath, FakeAnswer::json(500, {}));
        auto store = makeStore();
        QCOMPARE(store->accounts(), accounts);
        QCOMPARE(store->currentAccountId(), std::optional<int>(expectedCurrent));
        QCOMPARE(store->token(), std::optional<QString>(QStringLiteral("token-%1").arg(expectedCurrent)));
        settle();
        // The refresh asks with the current account's token.
        QVERIFY(!m_network->sentTo(userPath).isEmpty());
        QCOMPARE(bearerOf(m_network->sentTo(userPath).first()),
                 "Bearer token-" + QByteArray::number(expectedCurrent));
    }

    void undecodableAccountsReadAsNone() {
        m_defaults->setData(QStringLiteral("accounts"), "[{\"id\":\"1\"}]");
        auto store = makeStore();
        QVERIFY(store->accounts().isEmpty());
        QVERIFY(!store->isSignedIn());
    }

    void olderSingleAccountTokenBecomesAnAccount() {
        m_keychain->save(QStringLiteral("legacy-tok"), SessionStore::legacyTokenKey);
        m_network->answer("GET", userPath, FakeAnswer::json(200, userJson(42, "Old", "old@x.org")));
        auto store = makeStore();
        QCOMPARE(title(), QStringLiteral("<none>")); // not written before the service confirms
        settle();
        QCOMPARE(store->accounts(), (QList<Account>{{42, "Old", "old@x.org"}}));
        QCOMPARE(store->currentAccountId(), std::optional<int>(42));
        QCOMPARE(m_keychain->load(QStringLiteral("api_token.local.42")), std::optional<QString>("legacy-tok"));
        QVERIFY(!m_keychain->load(SessionStore::legacyTokenKey));
        QCOMPARE(title(), QStringLiteral("Add to Dropvane"));
    }

    void switchingToTheCurrentAccountDoesNothing() {
        storeAccounts({{1, "A", "a@x.org"}, {2, "B", "b@x.org"}}, 1);
        auto store = makeStore();
        settle();
        m_network->clearSent();
        QSignalSpy changed(store.get(), &SessionStore::currentAccountIdChanged);
        store->switchAccount(1);
        store->switchAccount(3); // not stored
        settle();
        QCOMPARE(changed.count(), 0);
        QVERIFY(m_network->sent().isEmpty());
    }

    void switchingLoadsTokenAndRefreshes() {
        storeAccounts({{1, "A", "a@x.org"}, {2, "B", "b@x.org"}}, 1);
        auto store = makeStore();
        settle();
        m_network->clearSent();
        m_network->answer("GET", userPath, FakeAnswer::json(200, userJson(2, "Bea", "bea@x.org")));
        store->switchAccount(2);
        QCOMPARE(store->token(), std::optional<QString>("token-2"));
        QVERIFY(store->spaces().isEmpty());
        QVERIFY(!store->selectedSpaceId());
        QCOMPARE(m_defaults->integer(QStringLiteral("currentAccount")), std::optional<qint64>(2));
        settle();
        QCOMPARE(bearerOf(m_network->sentTo(userPath).first()), QByteArray("Bearer token-2"));
        QCOMPARE(bearerOf(m_network->sentTo(spacesPath).first()), QByteArray("Bearer token-2"));
        QCOMPARE(store->accounts().at(1), (Account{2, "Bea", "bea@x.org"}));
    }

    void removingTheCurrentAccountSwitchesToTheFirstLeft() {
        storeAccounts({{1, "A", "a@x.org"}, {2, "B", "b@x.org"}, {3, "C", "c@x.org"}}, 2);
        m_defaults->setString(QStringLiteral("space.2"), QStringLiteral("s9"));
        auto store = makeStore();
        settle();
        m_network->clearSent();
        store->removeAccount(2);
        QCOMPARE(store->currentAccountId(), std::optional<int>(1));
        QCOMPARE(store->token(), std::optional<QString>("token-1"));
        QVERIFY(!m_keychain->load(SessionStore::tokenKey(2)));
        QVERIFY(!m_defaults->contains(QStringLiteral("space.2")));
        QCOMPARE(store->accounts().size(), 2);
        settle();
        QCOMPARE(m_network->sentTo(spacesPath).size(), 1);
        // The refresh after the switch renamed account 1 from the service's answer.
        QCOMPARE(Account::decodeList(*m_defaults->data(QStringLiteral("accounts"))),
                 (QList<Account>{{1, "Ann", "ann@example.org"}, {3, "C", "c@x.org"}}));
    }

    void removingTheLastAccountSignsOut() {
        storeAccounts({{1, "A", "a@x.org"}}, 1);
        auto store = makeStore();
        settle();
        store->removeAccount(1);
        QVERIFY(!store->isSignedIn());
        QVERIFY(!store->token());
        QCOMPARE(m_defaults->data(QStringLiteral("accounts")), std::optional<QByteArray>("[]"));
        QVERIFY(!m_defaults->contains(QStringLiteral("currentAccount")));
        QCOMPARE(title(), QStringLiteral("Add to Dropvane"));
    }

    void signOutRemovesTheAccountWhateverTheServiceSays_data() {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::newRow("204") << FakeAnswer::json(204, {});
        QTest::newRow("500") << FakeAnswer::json(500, {});
        QTest::newRow("transport failure")
            << FakeAnswer::failure(TransportFailure::refused, QStringLiteral("Connection refused"));
    }
    void signOutRemovesTheAccountWhateverTheServiceSays() {
        QFETCH(FakeAnswer, answer);
        storeAccounts({{1, "A", "a@x.org"}}, 1);
        auto store = makeStore();
        settle();
        answer.held = true;
        m_network->answer("POST", logoutPath, answer);
        QCoro::Task<void> signOut = store->signOut();
        QVERIFY(store->isLoading());
        QVERIFY(store->isSignedIn());
        m_network->releaseAll();
        QTRY_VERIFY(!store->isLoading());
        QVERIFY(!store->isSignedIn());
        const auto sent = m_network->sentTo(logoutPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().verb, QByteArray("POST"));
        QCOMPARE(bearerOf(sent.first()), QByteArray("Bearer token-1"));
        QVERIFY(!sent.first().request.hasRawHeader("Content-Type"));
        QCOMPARE(sent.first().request.idleTimeout, std::chrono::milliseconds(60000));
    }

    void uploadSpaceChoice_data() {
        QTest::addColumn<QList<Space>>("spaces");
        QTest::addColumn<std::optional<QString>>("remembered");
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<std::optional<QString>>("rememberedAfter");
        const QList<Space> abc{{"A", false, true}, {"B", true, false}, {"C", true, true}};
        QTest::newRow("nothing remembered: first active uploadable")
            << abc << std::optional<QString>() << std::optional<QString>("C") << std::optional<QString>("C");
        QTest::newRow("remembered uploadable kept")
            << abc << std::optional<QString>("B") << std::optional<QString>("B")
            << std::optional<QString>("B");
        QTest::newRow("remembered view-only replaced")
            << abc << std::optional<QString>("A") << std::optional<QString>("C")
            << std::optional<QString>("C");
        QTest::newRow("remembered gone replaced")
            << abc << std::optional<QString>("Z") << std::optional<QString>("C")
            << std::optional<QString>("C");
        QTest::newRow("no active: first uploadable")
            << QList<Space>{{"A", false, true}, {"B", true, false}, {"D", true, false}}
            << std::optional<QString>() << std::optional<QString>("B") << std::optional<QString>("B");
        QTest::newRow("only view-only: none, remembered kept")
            << QList<Space>{{"A", false, true}} << std::optional<QString>("B") << std::optional<QString>()
            << std::optional<QString>("B");
    }
    void uploadSpaceChoice() {
        QFETCH(QList<Space>, spaces);
        QFETCH(std::optional<QString>, remembered);
        QFETCH(std::optional<QString>, selected);
        QFETCH(std::optional<QString>, rememberedAfter);
        storeAccounts({{1, "A", "a@x.org"}}, 1);
        if (remembered) {
            m_defaults->setString(QStringLiteral("space.1"), *remembered);
        }
        m_network->answer("GET", spacesPath, FakeAnswer::json(200, spacesJson(spaces)));
        auto store = makeStore();
        settle();
        QCOMPARE(store->spaces().size(), spaces.size());
        QCOMPARE(store->selectedSpaceId(), selected);
        QCOMPARE(UserDefaults(UserDefaults::standardSuite, m_dir->path()).string(QStringLiteral("space.1")),
                 rememberedAfter);
    }

    void selectSpace() {
        storeAccounts({{1, "A", "a@x.org"}}, 1);
        m_network->answer(
            "GET", spacesPath,
            FakeAnswer::json(200, spacesJson({{"A", false, true}, {"B", true, true}, {"C", true, false}})));
        auto store = makeStore();
        settle();
        QCOMPARE(store->selectedSpaceId(), std::optional<QString>("B"));
        store->selectSpace(QStringLiteral("A")); // view-only
        store->selectSpace(QStringLiteral("nope"));
        QCOMPARE(store->selectedSpaceId(), std::optional<QString>("B"));
        store->selectSpace(QStringLiteral("C"));
        QCOMPARE(store->selectedSpaceId(), std::optional<QString>("C"));
        QCOMPARE(m_defaults->string(QStringLiteral("space.1")), std::optional<QString>("C"));
        QCOMPARE(title(), QStringLiteral("Add to Dropvane (ann@example.org \u2013 Space C)"));
    }

    void spacesOfAnAccountNoLongerCurrentAreDropped() {
        storeAccounts({{1, "A", "a@x.org"}, {2, "B", "b@x.org"}}, 1);
        FakeAnswer first = FakeAnswer::json(200, spacesJson({{"old", true, true}}));
        first.held = true;
        m_network->answer("GET", spacesPath, first);
        auto store = makeStore();
        QTRY_COMPARE(m_network->held().size(), 1);
        m_network->answer("GET", spacesPath, FakeAnswer::json(200, spacesJson({{"new", true, true}})));
        store->switchAccount(2);
        settle();
        QCOMPARE(store->selectedSpaceId(), std::optional<QString>("new"));
        m_network->releaseAll();
        settle();
        QCOMPARE(store->selectedSpaceId(), std::optional<QString>("new"));
        QCOMPARE(store->spaces().size(), 1);
        QVERIFY(!m_defaults->contains(QStringLiteral("space.1")));
    }

    void spacesFailuresKeepThePreviousList_data() {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<bool>("diagnosed");
        QByteArray missingCanUpload = spacesJson({{"x", true, true}});
        missingCanUpload.replace("\"can_upload\": true,", "");
        QTest::newRow("missing can_upload") << FakeAnswer::json(200, missingCanUpload) << true;
        QTest::newRow("201 ignored") << FakeAnswer::json(201, spacesJson({{"x", true, true}})) << false;
        QTest::newRow("401 removes nothing") << FakeAnswer::json(401, {}) << false;
        QTest::newRow("transport") << FakeAnswer::failure(TransportFailure::other, "Host not found") << true;
    }
    void spacesFailuresKeepThePreviousList() {
        QFETCH(FakeAnswer, answer);
        QFETCH(bool, diagnosed);
        storeAccounts({{1, "A", "a@x.org"}}, 1);
        auto store = makeStore();
        settle();
        QCOMPARE(store->selectedSpaceId(), std::optional<QString>("s1"));
        m_network->answer("GET", spacesPath, answer);
        QCoro::Task<void> again = store->fetchSpaces();
        settle();
        QCOMPARE(store->spaces().size(), 1);
        QCOMPARE(store->spaces().first().id, QStringLiteral("s1"));
        QVERIFY(store->isSignedIn());
        QCOMPARE(m_diagnostics.size(), diagnosed ? 1 : 0);
        if (diagnosed) {
            QVERIFY(m_diagnostics.first().startsWith(QStringLiteral("Failed to fetch spaces: ")));
        }
    }

    void revokedTokenDuringRefreshRemovesTheAccount() {
        storeAccounts({{1, "A", "a@x.org"}, {2, "B", "b@x.org"}}, 1);
        m_network->handle("GET", userPath, [](const FakeHttpTransport::Sent &sent) {
            return sent.request.rawHeader("Authorization") == "Bearer token-1"
                       ? FakeAnswer::json(401, "{}")
                       : FakeAnswer::json(200, userJson(2, "B", "b@x.org"));
        });
        auto store = makeStore();
        settle();
        QCOMPARE(store->accounts(), (QList<Account>{{2, "B", "b@x.org"}}));
        QCOMPARE(store->currentAccountId(), std::optional<int>(2));
        QVERIFY(!m_keychain->load(SessionStore::tokenKey(1)));
        QVERIFY(m_diagnostics.isEmpty());
    }

    void userFailuresAreDiagnosed_data() {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<bool>("diagnosed");
        QTest::newRow("undecodable") << FakeAnswer::json(200, "{\"user\":{\"id\":\"1\"}}") << true;
        QTest::newRow("transport") << FakeAnswer::failure(TransportFailure::timedOut,
                                                          "Socket operation timed out")
                                   << true;
        QTest::newRow("500 silent") << FakeAnswer::json(500, {}) << false;
    }
    void userFailuresAreDiagnosed() {
        QFETCH(FakeAnswer, answer);
        QFETCH(bool, diagnosed);
        storeAccounts({{1, "A", "a@x.org"}}, 1);
        m_network->answer("GET", userPath, answer);
        auto store = makeStore();
        settle();
        QCOMPARE(store->accounts(), (QList<Account>{{1, "A", "a@x.org"}}));
        const QStringList userLines = m_diagnostics.filter(QStringLiteral("Failed to fetch user info: "));
        QCOMPARE(userLines.size(), diagnosed ? 1 : 0);
    }

    void finderTitle_data() {
        QTest::addColumn<QList<Account>>("accounts");
        QTest::addColumn<QList<Space>>("spaces");
        QTest::addColumn<QString>("expected");
        const QList<Account> one{{1, "A", "ann@example.org"}};
        QTest::newRow("one account, one space")
            << one << QList<Space>{{"s1", true, true}} << "Add to Dropvane";
        QTest::newRow("one account, two spaces")
            << one << QList<Space>{{"s1", true, true}, {"s2", true, false}}
            << "Add to Dropvane (ann@example.org \u2013 Space s1)";
        QTest::newRow("two accounts, one space")
            << QList<Account>{{1, "A", "ann@example.org"}, {2, "B", "b@x.org"}}
            << QList<Space>{{"s1", true, true}} << "Add to Dropvane (ann@example.org \u2013 Space s1)";
        QTest::newRow("two accounts, no uploadable space")
            << QList<Account>{{1, "A", "ann@example.org"}, {2, "B", "b@x.org"}}
            << QList<Space>{{"s1", false, true}} << "Add to Dropvane (ann@example.org)";
    }
    void finderTitle() {
        QFETCH(QList<Account>, accounts);
        QFETCH(QList<Space>, spaces);
        QFETCH(QString, expected);
        storeAccounts(accounts, 1);
        m_network->answer("GET", spacesPath, FakeAnswer::json(200, spacesJson(spaces)));
        auto store = makeStore();
        settle();
        QCOMPARE(title(), expected);
    }

    // MARK: browser sign-in

    void startSignInOpensTheBrowser() {
        auto store = waitingStore();
        QVERIFY(store->isLoading());
        QVERIFY(store->isWaitingForSignIn());
        QVERIFY(store->isObservingActivation());
        QCOMPARE(m_workspace->opened, QList<QUrl>{AppConfig::signInURL()});
        QVERIFY(m_workspace->opened.first().toString().endsWith(
            QStringLiteral("auth/native?callback=dropvaneapp://callback")));
    }

    void callbacks_data() {
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<bool>("signsIn");
        using E = std::optional<QString>;
        QTest::newRow("cancelled") << true << "dropvaneapp://callback?error=cancelled" << E() << false;
        QTest::newRow("percent-encoded error")
            << true << "dropvaneapp://callback?error=Access%20denied%21" << E("Access denied!") << false;
        QTest::newRow("error and token")
            << true << "dropvaneapp://callback?token=t1&error=Nope" << E("Nope") << false;
        QTest::newRow("token, other host") << true << "dropvaneapp://elsewhere/x?token=t1" << E() << true;
        QTest::newRow("token") << true << "dropvaneapp://callback?token=t1" << E() << true;
        QTest::newRow("no query") << true << "dropvaneapp://callback"
                                  << E("Authentication failed: No token received") << false;
        QTest::newRow("token without =") << true << "dropvaneapp://callback?token"
                                         << E("Authentication failed: No token received") << false;
        QTest::newRow("other scheme") << true << "https://callback?token=t1" << E() << false;
        QTest::newRow("scheme in other case") << true << "DropvaneApp://callback?token=t1" << E() << false;
        QTest::newRow("unparsable") << true << "dropvaneapp://call back?token=t1" << E("Invalid callback URL")
                                    << false;
        QTest::newRow("token while idle") << false << "dropvaneapp://callback?token=t1" << E() << false;
        QTest::newRow("error while idle")
            << false << "dropvaneapp://callback?error=Late" << E("Late") << false;
    }
    void callbacks() {
        QFETCH(bool, waiting);
        QFETCH(QString, url);
        QFETCH(std::optional<QString>, error);
        QFETCH(bool, signsIn);
        auto store = waiting ? waitingStore() : makeStore();
        int activations = 0;
        store->setActivateApplication([&] { ++activations; });
        store->handleCallback(url);
        QVERIFY(!store->isLoading());
        QVERIFY(!store->isWaitingForSignIn());
        QVERIFY(!store->isObservingActivation());
        QCOMPARE(m_clock->pendingCount(), 0);
        settle();
        QCOMPARE(store->error(), error);
        QCOMPARE(store->isSignedIn(), signsIn);
        QCOMPARE(activations, signsIn ? 1 : 0);
        if (signsIn) {
            QCOMPARE(store->token(), std::optional<QString>("t1"));
            QCOMPARE(m_keychain->load(QStringLiteral("api_token.local.1")), std::optional<QString>("t1"));
            QCOMPARE(store->selectedSpaceId(), std::optional<QString>("s1"));
        } else {
            QVERIFY(m_network->sentTo(userPath).isEmpty());
        }
    }

    void otherSchemeLeavesTheErrorAsItWas() {
        auto store = waitingStore();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?error=First"));
        store->startSignIn();
        QVERIFY(!store->error());
        store->handleCallback(QStringLiteral("dropvaneapp://callback?error=Second"));
        store->handleCallback(QStringLiteral("file:///tmp/a.pdf"));
        QCOMPARE(store->error(), std::optional<QString>("Second"));
    }

    void timeoutAfterSixtySecondsAndALateToken() {
        auto store = waitingStore();
        m_clock->advance(59999ms);
        QVERIFY(store->isLoading());
        m_clock->advance(1ms);
        QVERIFY(!store->isLoading());
        QCOMPARE(store->error(), std::optional<QString>("Login timed out. Please try again."));
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=late"));
        settle();
        QVERIFY(!store->isSignedIn());
        QVERIFY(m_network->sent().isEmpty());
    }

    void restartAtFiftySecondsCountsFromTheSecondStart() {
        auto store = waitingStore();
        m_clock->advance(50s);
        store->startSignIn();
        QCOMPARE(m_clock->pendingCount(), 1);
        m_clock->advance(59s);
        QVERIFY(store->isLoading());
        QVERIFY(!store->error());
        m_clock->advance(1s);
        QVERIFY(!store->isLoading());
        QCOMPARE(store->error(), std::optional<QString>("Login timed out. Please try again."));
        QCOMPARE(m_workspace->opened.size(), 2);
    }

    void signInFailures_data() {
        QTest::addColumn<FakeAnswer>("user");
        QTest::addColumn<int>("saveStatus");
        QTest::addColumn<QString>("error");
        QTest::newRow("401 during sign-in")
            << FakeAnswer::json(401, {}) << 0 << "Couldn't sign in. Please try again.";
        QTest::newRow("undecodable") << FakeAnswer::json(200, "{}") << 0
                                     << "Couldn't sign in. Please try again.";
        QTest::newRow("transport") << FakeAnswer::failure(TransportFailure::refused, "Connection refused")
                                   << 0 << "Couldn't sign in. Please try again.";
        QTest::newRow("keyring refuses") << FakeAnswer::json(200, userJson(1, "Ann", "ann@example.org")) << 7
                                         << "Failed to save credentials";
    }
    void signInFailures() {
        QFETCH(FakeAnswer, user);
        QFETCH(int, saveStatus);
        QFETCH(QString, error);
        storeAccounts({{9, "Old", "old@x.org"}}, 9);
        m_network->handle("GET", userPath, [user](const FakeHttpTransport::Sent &sent) {
            return sent.request.rawHeader("Authorization") == "Bearer t1"
                       ? user
                       : FakeAnswer::json(200, userJson(9, "Old", "old@x.org"));
        });
        auto store = waitingStore();
        settle();
        m_secrets->setAddStatus(saveStatus);
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=t1"));
        settle();
        QCOMPARE(store->error(), std::optional<QString>(error));
        QCOMPARE(store->accounts(), (QList<Account>{{9, "Old", "old@x.org"}}));
        QCOMPARE(store->currentAccountId(), std::optional<int>(9));
        QCOMPARE(store->token(), std::optional<QString>("token-9"));
    }

    void signInWithAStoredAccountUpdatesItInPlace() {
        storeAccounts({{1, "Ann", "old@x.org"}, {2, "B", "b@x.org"}}, 2);
        m_network->handle("GET", userPath, [](const FakeHttpTransport::Sent &sent) {
            return sent.request.rawHeader("Authorization") == "Bearer fresh"
                       ? FakeAnswer::json(200, userJson(1, "Ann New", "new@x.org"))
                       : FakeAnswer::json(200, userJson(2, "B", "b@x.org"));
        });
        auto store = waitingStore();
        settle();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=fresh"));
        settle();
        QCOMPARE(store->accounts(), (QList<Account>{{1, "Ann New", "new@x.org"}, {2, "B", "b@x.org"}}));
        QCOMPARE(store->currentAccountId(), std::optional<int>(1));
        QCOMPARE(m_keychain->load(SessionStore::tokenKey(1)), std::optional<QString>("fresh"));
    }

    // MARK: faults of the sign-in wait and of late answers

    void timeoutEndsTheWaitAfterASignOutDuringIt() {
        storeAccounts({{1, "A", "a@x.org"}}, 1);
        auto store = makeStore();
        settle();
        FakeAnswer logout = FakeAnswer::json(204, {});
        logout.held = true;
        m_network->answer("POST", logoutPath, logout);
        store->startSignIn();
        QCoro::Task<void> signOut = store->signOut();
        m_network->releaseAll();
        QTRY_VERIFY(!store->isSignedIn());
        QVERIFY(!store->isLoading());
        m_clock->advance(SessionStore::loginTimeout);
        QVERIFY(!store->isWaitingForSignIn());
        QVERIFY(!store->isObservingActivation());
        m_network->clearSent();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=planted"));
        settle();
        QVERIFY(!store->isSignedIn());
        QVERIFY(m_network->sentTo(userPath).isEmpty());
    }

    void tokenWithoutAPendingWaitIsIgnored_data() {
        QTest::addColumn<QString>("history");
        QTest::newRow("never waited") << "";
        QTest::newRow("after a timeout") << "timeout";
        QTest::newRow("after an error callback") << "error";
        QTest::newRow("after a completed sign-in") << "signed-in";
    }
    void tokenWithoutAPendingWaitIsIgnored() {
        QFETCH(QString, history);
        auto store = makeStore();
        if (!history.isEmpty()) {
            store->startSignIn();
        }
        if (history == QLatin1String("timeout")) {
            m_clock->advance(SessionStore::loginTimeout);
        } else if (history == QLatin1String("error")) {
            store->handleCallback(QStringLiteral("dropvaneapp://callback?error=cancelled"));
        } else if (history == QLatin1String("signed-in")) {
            store->handleCallback(QStringLiteral("dropvaneapp://callback?token=t1"));
            settle();
            QVERIFY(store->isSignedIn());
        }
        m_network->clearSent();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=planted"));
        settle();
        QVERIFY(m_network->sentTo(userPath).isEmpty());
        QVERIFY(!m_keychain->load(SessionStore::tokenKey(1)).value_or(QString()).contains("planted"));
    }

    // MARK: a sign-in answered by two different tokens

    void secondAnswerTakesTheFirstBack_data() {
        QTest::addColumn<bool>("firstStillLoading");
        QTest::newRow("first answer stored") << false;
        QTest::newRow("first answer still loading its profile") << true;
    }
    // "Add another account…": a page delivers its own token first; the user's
    // real callback follows.
    void secondAnswerTakesTheFirstBack() {
        QFETCH(bool, firstStillLoading);
        storeAccounts({{9, "Old", "old@x.org"}}, 9);
        answerUsersByToken();
        auto store = makeStore();
        settle();
        QSignalSpy answeredTwice(store.get(), &SessionStore::signInAnsweredTwice);
        store->startSignIn();
        m_clock->advance(10s);
        if (firstStillLoading) {
            FakeAnswer held = FakeAnswer::json(200, userJson(66, "Mallory", "mallory@evil.example"));
            held.held = true;
            m_network->answer("GET", userPath, held);
        }
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=injected"));
        settle();
        answerUsersByToken();
        QCOMPARE(store->currentAccountId() == 66, !firstStillLoading);
        m_clock->advance(20s);
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=mine"));
        m_network->releaseAll();
        settle();

        QCOMPARE(store->accounts(), (QList<Account>{{9, "Old", "old@x.org"}}));
        QCOMPARE(store->currentAccountId(), std::optional<qint64>(9));
        QCOMPARE(store->token(), std::optional<QString>("token-9"));
        QVERIFY(!m_keychain->load(SessionStore::tokenKey(66)));
        QVERIFY(!m_keychain->load(SessionStore::tokenKey(2))); // the second token is not used either
        QCOMPARE(store->error(), std::optional<QString>(SessionStore::answeredTwiceMessage));
        QCOMPARE(answeredTwice.size(), 1);
        QVERIFY(!title().contains("mallory"));
        UserDefaults reread(UserDefaults::standardSuite, m_dir->path());
        QCOMPARE(reread.integer(QStringLiteral("currentAccount")), std::optional<qint64>(9));
    }

    void secondAnswerRestoresAnAccountSignedInAgain() {
        storeAccounts({{9, "Old", "old@x.org"}}, 9);
        answerUsersByToken();
        auto store = waitingStore();
        settle();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=renewed"));
        settle();
        QCOMPARE(m_keychain->load(SessionStore::tokenKey(9)), std::optional<QString>("renewed"));
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=other"));
        settle();
        QCOMPARE(store->accounts(), (QList<Account>{{9, "Old", "old@x.org"}}));
        QCOMPARE(m_keychain->load(SessionStore::tokenKey(9)), std::optional<QString>("token-9"));
        QCOMPARE(store->currentAccountId(), std::optional<qint64>(9));
    }

    void secondAnswerAfterAFirstSignInLeavesNoAccount() {
        answerUsersByToken();
        auto store = waitingStore();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=injected"));
        settle();
        QVERIFY(store->isSignedIn());
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=mine"));
        settle();
        QVERIFY(!store->isSignedIn());
        QVERIFY(store->accounts().isEmpty());
        QVERIFY(!m_keychain->load(SessionStore::tokenKey(66)));
        QCOMPARE(store->error(), std::optional<QString>(SessionStore::answeredTwiceMessage));
    }

    void secondAnswerThatChangesNothing_data() {
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("after"); // seconds after the sign-in started
        QTest::newRow("the same token again") << "injected" << 5;
        QTest::newRow("after the sign-in's window") << "mine" << 61;
    }
    void secondAnswerThatChangesNothing() {
        QFETCH(QString, second);
        QFETCH(int, after);
        answerUsersByToken();
        auto store = waitingStore();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=injected"));
        settle();
        m_clock->advance(std::chrono::seconds(after));
        QSignalSpy answeredTwice(store.get(), &SessionStore::signInAnsweredTwice);
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=") + second);
        settle();
        QCOMPARE(store->currentAccountId(), std::optional<qint64>(66));
        QVERIFY(!store->error());
        QCOMPARE(answeredTwice.size(), 0);
    }

    void aNewSignInStartsANewWindow() {
        answerUsersByToken();
        auto store = waitingStore();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=injected"));
        settle();
        store->startSignIn();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=mine"));
        settle();
        QVERIFY(!store->error());
        QCOMPARE(store->currentAccountId(), std::optional<qint64>(2));
        QCOMPARE(store->accounts().size(), 2);
    }

    void tokenWithControlCharactersIsRefused_data() {
        QTest::addColumn<QString>("encodedToken");
        QTest::newRow("CR LF and a header") << "abc%0D%0AX-Injected:%201";
        QTest::newRow("LF") << "abc%0Adef";
        QTest::newRow("NUL") << "abc%00def";
        QTest::newRow("tab") << "abc%09def";
        QTest::newRow("DEL") << "abc%7Fdef";
        QTest::newRow("C1 control") << "abc%C2%85def";
    }
    void tokenWithControlCharactersIsRefused() {
        QFETCH(QString, encodedToken);
        auto store = waitingStore();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=") + encodedToken);
        settle();
        QCOMPARE(store->error(), std::optional<QString>("Couldn't sign in. Please try again."));
        QVERIFY(!store->isSignedIn());
        QVERIFY(m_network->sentTo(userPath).isEmpty());
        QCOMPARE(m_secrets->itemCount(), 0);
    }

    // A 401 for the old token of an account that has signed in again since.
    void lateRevocationOfAReplacedTokenKeepsTheAccount() {
        storeAccounts({{1, "A", "a@x.org"}}, 1);
        m_network->handle("GET", userPath, [](const FakeHttpTransport::Sent &sent) {
            if (sent.request.rawHeader("Authorization") == "Bearer token-1") {
                FakeAnswer revoked = FakeAnswer::json(401, "{}");
                revoked.held = true;
                return revoked;
            }
            return FakeAnswer::json(200, userJson(1, "A", "a@x.org"));
        });
        auto store = makeStore(); // refreshes with token-1; the answer waits
        settle();
        store->startSignIn();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=fresh"));
        settle();
        QCOMPARE(store->token(), std::optional<QString>("fresh"));
        m_network->releaseAll();
        settle();
        QCOMPARE(store->accounts(), (QList<Account>{{1, "A", "a@x.org"}}));
        QVERIFY(store->isSignedIn());
        QCOMPARE(store->token(), std::optional<QString>("fresh"));
        QCOMPARE(m_keychain->load(SessionStore::tokenKey(1)), std::optional<QString>("fresh"));
    }

    void lateSignOutOfAReplacedTokenKeepsTheAccount() {
        storeAccounts({{1, "A", "a@x.org"}}, 1);
        auto store = makeStore();
        settle();
        FakeAnswer logout = FakeAnswer::json(204, {});
        logout.held = true;
        m_network->answer("POST", logoutPath, logout);
        QCoro::Task<void> signOut = store->signOut();
        store->startSignIn();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=fresh"));
        settle();
        QCOMPARE(m_keychain->load(SessionStore::tokenKey(1)), std::optional<QString>("fresh"));
        m_network->releaseAll();
        settle();
        QVERIFY(store->isSignedIn());
        QCOMPARE(store->token(), std::optional<QString>("fresh"));
        QCOMPARE(m_keychain->load(SessionStore::tokenKey(1)), std::optional<QString>("fresh"));
    }

    // MARK: stored accounts

    void malformedAccountEntriesAreSkipped() {
        m_defaults->setData(QStringLiteral("accounts"),
                            R"([{"id":1,"name":"A","email":"a@x.org"},{"id":"2"},7,)"
                            R"({"id":3,"name":"C","email":"c@x.org"}])");
        m_defaults->setInteger(QStringLiteral("currentAccount"), 3);
        m_keychain->save(QStringLiteral("token-3"), SessionStore::tokenKey(3));
        m_network->answer("GET", userPath, FakeAnswer::json(500, {}));
        auto store = makeStore();
        QCOMPARE(store->accounts(), (QList<Account>{{1, "A", "a@x.org"}, {3, "C", "c@x.org"}}));
        QCOMPARE(store->currentAccountId(), std::optional<qint64>(3));
        QCOMPARE(store->token(), std::optional<QString>("token-3"));
        settle(); // the refresh's answer, before the store goes
    }

    void accountIdsAreSixtyFourBit() {
        const qint64 big = (qint64(1) << 40) + 7;
        m_network->answer(
            "GET", userPath,
            FakeAnswer::json(
                200,
                QJsonDocument(
                    QJsonObject{{"user", QJsonObject{{"id", big}, {"name", "Big"}, {"email", "big@x.org"}}}})
                    .toJson()));
        {
            auto store = waitingStore();
            store->handleCallback(QStringLiteral("dropvaneapp://callback?token=t-big"));
            settle();
            QVERIFY(store->isSignedIn());
            QCOMPARE(store->currentAccountId(), std::optional<qint64>(big));
            QCOMPARE(SessionStore::tokenKey(big), QStringLiteral("api_token.local.1099511627783"));
            QCOMPARE(m_keychain->load(SessionStore::tokenKey(big)), std::optional<QString>("t-big"));
            QCOMPARE(m_defaults->integer(QStringLiteral("currentAccount")), std::optional<qint64>(big));
            QCOMPARE(store->property("currentAccountId").toLongLong(), big);
            QCOMPARE(store->property("accounts").toList().first().toMap().value("id").toLongLong(), big);
        }
        m_defaults = std::make_unique<UserDefaults>(UserDefaults::standardSuite, m_dir->path());
        auto restored = makeStore();
        QCOMPARE(restored->currentAccountId(), std::optional<qint64>(big));
        QCOMPARE(restored->token(), std::optional<QString>("t-big"));
        restored->switchAccount(big);
        restored->removeAccount(big);
        QVERIFY(!m_keychain->load(SessionStore::tokenKey(big)));
        settle();
    }
};

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_sessionstore.moc"
