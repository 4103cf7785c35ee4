// The session's state rules in virtual time, against an in-memory service:
// stored accounts, switching, removing and signing out, spaces, refreshes and
// the file manager's menu title.
#include "SessionStoreFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;

// Each test seeds the keychain, the defaults and the service's answers, builds a store, lets
// pending work finish with settle, then acts and compares what the store, the saved values, the
// sent requests and the menu title say. Answers have to be in place before the call that sends the
// request, since building a store with an account already starts a refresh. A held answer keeps a
// request open so that the state in between can be checked, until releaseAll lets it through.
// Functions ending in _data supply the rows for the test of the same name.
class TestSessionStore : public SessionStoreFixture {
    Q_OBJECT

private Q_SLOTS:
    void firstLaunchWithNothingStored() {
        auto store = makeStore();
        settle();
        QVERIFY(store->accounts().isEmpty());
        QVERIFY(!store->isSignedIn());
        QVERIFY(!store->token());
        QCOMPARE(title(), QStringLiteral("Add to Dropvane"));
        // Checked after settling, so a request sent late by a signed-out store would show up here
        // too.
        QVERIFY(m_network->sent().isEmpty());
    }

    void restoreChoosesCurrentAccount_data() {
        QTest::addColumn<QList<Account>>("accounts");
        QTest::addColumn<std::optional<qint64>>("storedCurrent");
        QTest::addColumn<int>("expectedCurrent");
        const QList<Account> two{{5, "A", "a@x.org"}, {7, "B", "b@x.org"}};
        QTest::newRow("stored current") << two << std::optional<qint64>(7) << 7;
        // No account has id 99, so the choice falls back to the first in the list, 5.
        QTest::newRow("current matching none") << two << std::optional<qint64>(99) << 5;
        QTest::newRow("no current stored") << two << std::optional<qint64>() << 5;
        // Id 0 is placed second on purpose: a plain fallback to the first account would give 3.
        // Both rows expect 0, so an absent key has to select account 0 when there is one, and the
        // first account only when there is not.
        const QList<Account> withZero{{3, "C", "c@x.org"}, {0, "Z", "z@x.org"}};
        QTest::newRow("id 0 stored as 0") << withZero << std::optional<qint64>(0) << 0;
        QTest::newRow("id 0 with the key absent") << withZero << std::optional<qint64>() << 0;
    }
    void restoreChoosesCurrentAccount() {
        QFETCH(QList<Account>, accounts);
        QFETCH(std::optional<qint64>, storedCurrent);
        QFETCH(int, expectedCurrent);
        storeAccounts(accounts, storedCurrent);
        // A 500 leaves the stored accounts as they are, so the refresh cannot rename the account
        // under test.
        m_network->answer("GET", userPath, FakeAnswer::json(500, {}));
        auto store = makeStore();
        // These three checks come before settle: the accounts, the current id and its token have
        // to be there as soon as the store is built, without waiting for the service.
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
        // The id is a string where a number is expected, so the only entry is unusable and the
        // store starts signed out instead of failing.
        m_defaults->setData(QStringLiteral("accounts"), "[{\"id\":\"1\"}]");
        auto store = makeStore();
        QVERIFY(store->accounts().isEmpty());
        QVERIFY(!store->isSignedIn());
    }

    void olderSingleAccountTokenBecomesAnAccount() {
        // The old entry holds a token but no account id. The id comes from the service's user
        // answer, 42 here, which then names the new keychain entry api_token.local.42.
        m_keychain->save(QStringLiteral("legacy-tok"), SessionStore::legacyTokenKey);
        m_network->answer("GET", userPath, FakeAnswer::json(200, userJson(42, "Old", "old@x.org")));
        auto store = makeStore();
        QCOMPARE(title(), QStringLiteral("<none>")); // not written before the service confirms
        settle();
        QCOMPARE(store->accounts(), (QList<Account>{{42, "Old", "old@x.org"}}));
        QCOMPARE(store->currentAccountId(), std::optional<int>(42));
        QCOMPARE(m_keychain->load(QStringLiteral("api_token.local.42")),
                 std::optional<QString>("legacy-tok"));
        // The token is moved, not copied: once it is saved under the account's own key, the old
        // entry has to be gone.
        QVERIFY(!m_keychain->load(SessionStore::legacyTokenKey));
        QCOMPARE(title(), QStringLiteral("Add to Dropvane"));
    }

    void switchingToTheCurrentAccountDoesNothing() {
        storeAccounts({{1, "A", "a@x.org"}, {2, "B", "b@x.org"}}, 1);
        auto store = makeStore();
        settle();
        // Drops the requests of the startup refresh, so whatever is listed afterwards was caused
        // by the two switch calls.
        m_network->clearSent();
        // The spy is attached after settling, so changes made while restoring are not counted.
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
        // Set before the switch, because switchAccount itself starts the refresh that will ask for
        // it.
        m_network->answer("GET", userPath, FakeAnswer::json(200, userJson(2, "Bea", "bea@x.org")));
        store->switchAccount(2);
        QCOMPARE(store->token(), std::optional<QString>("token-2"));
        // Checked before settling: the first account's spaces have to vanish at once, not when the
        // new answer comes, or they would be shown under account 2. Nothing is remembered for
        // account 2, so nothing is selected yet.
        QVERIFY(store->spaces().isEmpty());
        QVERIFY(!store->selectedSpaceId());
        QCOMPARE(m_defaults->integer(QStringLiteral("currentAccount")), std::optional<qint64>(2));
        settle();
        QCOMPARE(bearerOf(m_network->sentTo(userPath).first()), QByteArray("Bearer token-2"));
        QCOMPARE(bearerOf(m_network->sentTo(spacesPath).first()), QByteArray("Bearer token-2"));
        // The refreshed name and email replace the entry where it stands; account 2 keeps its
        // second place in the list.
        QCOMPARE(store->accounts().at(1), (Account{2, "Bea", "bea@x.org"}));
    }

    void removingTheCurrentAccountSwitchesToTheFirstLeft() {
        storeAccounts({{1, "A", "a@x.org"}, {2, "B", "b@x.org"}, {3, "C", "c@x.org"}}, 2);
        // The chosen space is remembered per account under "space." and the id, and has to go when
        // the account is removed.
        m_defaults->setString(QStringLiteral("space.2"), QStringLiteral("s9"));
        auto store = makeStore();
        settle();
        m_network->clearSent();
        // Account 2 sits in the middle, so this tells the two neighbours apart: the store moves to
        // 1, the first one left, not on to 3.
        store->removeAccount(2);
        QCOMPARE(store->currentAccountId(), std::optional<int>(1));
        QCOMPARE(store->token(), std::optional<QString>("token-1"));
        QVERIFY(!m_keychain->load(SessionStore::tokenKey(2)));
        QVERIFY(!m_defaults->contains(QStringLiteral("space.2")));
        QCOMPARE(store->accounts().size(), 2);
        settle();
        // The list was cleared before the removal, so a single entry means that the switch fetched
        // the spaces once and not twice.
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
        // The account list is kept as an empty JSON array, while the current account's key is
        // taken out altogether.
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
        // Holding the answer stops the sign-out halfway, which makes the state during the request
        // visible.
        answer.held = true;
        m_network->answer("POST", logoutPath, answer);
        // The task is started but not awaited, so the test runs on while the request is open.
        // Until the reply is in, the store is loading and the account is still signed in; it is
        // removed afterwards, not before.
        QCoro::Task<void> signOut = store->signOut();
        QVERIFY(store->isLoading());
        QVERIFY(store->isSignedIn());
        m_network->releaseAll();
        // QTRY_VERIFY runs the event loop while it waits, which gives the suspended sign-out the
        // chance to resume and finish.
        QTRY_VERIFY(!store->isLoading());
        QVERIFY(!store->isSignedIn());
        const auto sent = m_network->sentTo(logoutPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().verb, QByteArray("POST"));
        // The request has to carry the token of the account being signed out, so the token must
        // still be at hand when the request is built.
        QCOMPARE(bearerOf(sent.first()), QByteArray("Bearer token-1"));
        QVERIFY(!sent.first().request.hasRawHeader("Content-Type"));
        QCOMPARE(sent.first().request.idleTimeout, std::chrono::milliseconds(60000));
    }

    void uploadSpaceChoice_data() {
        QTest::addColumn<QList<Space>>("spaces");
        QTest::addColumn<std::optional<QString>>("remembered");
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<std::optional<QString>>("rememberedAfter");
        // The first flag says whether uploads are allowed, the second whether the space is active.
        // A is active but view-only, B uploadable but inactive, and C both, so C wins when nothing
        // valid is remembered, although it comes last.
        const QList<Space> abc{{"A", false, true}, {"B", true, false}, {"C", true, true}};
        QTest::newRow("nothing remembered: first active uploadable")
            << abc << std::optional<QString>() << std::optional<QString>("C") << std::optional<QString>("C");
        // A remembered space only needs to be uploadable: B is kept although it is inactive and C
        // is both active and uploadable.
        QTest::newRow("remembered uploadable kept")
            << abc << std::optional<QString>("B") << std::optional<QString>("B")
            << std::optional<QString>("B");
        QTest::newRow("remembered view-only replaced")
            << abc << std::optional<QString>("A") << std::optional<QString>("C")
            << std::optional<QString>("C");
        QTest::newRow("remembered gone replaced")
            << abc << std::optional<QString>("Z") << std::optional<QString>("C")
            << std::optional<QString>("C");
        // A is active but view-only and so does not count. With no space that is both, the first
        // uploadable one, B, is taken ahead of D.
        QTest::newRow("no active: first uploadable")
            << QList<Space>{{"A", false, true}, {"B", true, false}, {"D", true, false}}
            << std::optional<QString>() << std::optional<QString>("B") << std::optional<QString>("B");
        // With nothing to upload to, the selection is empty, but the remembered B is not erased:
        // one answer without uploadable spaces does not cost the user their choice.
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
        // The value is read through a second UserDefaults opened on the same directory, so the
        // check covers what was really saved and not just what one object holds.
        QCOMPARE(UserDefaults(UserDefaults::standardSuite, m_dir->path()).string(QStringLiteral("space.1")),
                 rememberedAfter);
    }

    // The stored choice is the selection from the first moment, before the
    // spaces answer; the answer confirms or replaces it, and ends the choosing
    // whatever it says.
    void theStoredChoiceIsSelectedUntilTheSpacesAnswer_data() {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<std::optional<QString>>("selected");
        // A is active and would be picked if nothing were remembered, so ending on B shows that
        // the stored choice takes precedence.
        QTest::newRow("answer keeps it")
            << FakeAnswer::json(200, spacesJson({{"A", true, true}, {"B", true, false}}))
            << std::optional<QString>("B");
        QTest::newRow("answer replaces it")
            << FakeAnswer::json(200, spacesJson({{"A", true, true}})) << std::optional<QString>("A");
        // A failed answer gives no list to check B against, so B stays selected; the choosing
        // still has to end, or the store would wait for ever.
        QTest::newRow("answer fails") << FakeAnswer::json(500, {}) << std::optional<QString>("B");
        QTest::newRow("no answer at all")
            << FakeAnswer::failure(TransportFailure::noRoute, "no route") << std::optional<QString>("B");
    }
    void theStoredChoiceIsSelectedUntilTheSpacesAnswer() {
        QFETCH(FakeAnswer, answer);
        QFETCH(std::optional<QString>, selected);
        storeAccounts({{1, "A", "a@x.org"}}, 1);
        m_defaults->setString(QStringLiteral("space.1"), QStringLiteral("B"));
        answer.held = true;
        m_network->answer("GET", spacesPath, answer);
        auto store = makeStore();
        // Attached once the store exists and is already choosing, so the single signal expected
        // below is the change to no longer choosing.
        QSignalSpy choosing(store.get(), &SessionStore::choosingSpaceChanged);
        QVERIFY(store->isRestored());
        QCOMPARE(store->selectedSpaceId(), std::optional<QString>("B"));
        QVERIFY(store->isChoosingSpace());
        settle();
        // Settling with the answer still held must not end the choosing; only the answer itself
        // does.
        QVERIFY(store->isChoosingSpace());
        m_network->releaseAll();
        settle();
        QVERIFY(!store->isChoosingSpace());
        QCOMPARE(choosing.count(), 1);
        QCOMPARE(store->selectedSpaceId(), selected);
    }

    // The same for a switch to another account and for a sign-in: each
    // starts from its account's stored choice.
    void switchAndSignInStartFromTheStoredChoice() {
        storeAccounts({{1, "A", "a@x.org"}, {2, "B", "b@x.org"}}, 1);
        m_defaults->setString(QStringLiteral("space.2"), QStringLiteral("s2"));
        auto store = makeStore();
        settle();
        QVERIFY(!store->isChoosingSpace());
        FakeAnswer late = FakeAnswer::json(200, spacesJson({{"s2", true, true}}));
        late.held = true;
        m_network->answer("GET", spacesPath, late);
        store->switchAccount(2);
        QCOMPARE(store->selectedSpaceId(), std::optional<QString>("s2"));
        QVERIFY(store->isChoosingSpace());
        settle();
        QVERIFY(store->isChoosingSpace());
        m_network->releaseAll();
        settle();
        QVERIFY(!store->isChoosingSpace());

        // Signed out, nothing is being chosen.
        store->removeAccount(1);
        // Account 1 was not current, so its removal switched nothing. Account 2 is now the last
        // one, and removing it signs out.
        store->removeAccount(2);
        settle();
        QVERIFY(!store->isChoosingSpace());
        QVERIFY(!store->selectedSpaceId());

        // Removing account 2 erased its remembered space as well, so it is stored again for the
        // sign-in to find.
        m_defaults->setString(QStringLiteral("space.2"), QStringLiteral("s2"));
        // The service's answer gives the new sign-in id 2, which is what leads the store to the
        // choice under space.2.
        m_network->answer("GET", userPath, FakeAnswer::json(200, userJson(2, "B", "b@x.org")));
        m_network->answer("GET", spacesPath, late);
        store->startSignIn();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=fresh"));
        // The callback brings a token without an id, so the user answer has to arrive before the
        // account and its stored space can be set. The spaces answer is still held at this point.
        settle();
        QCOMPARE(store->token(), std::optional<QString>("fresh"));
        QCOMPARE(store->selectedSpaceId(), std::optional<QString>("s2"));
        QVERIFY(store->isChoosingSpace());
        settle();
        QVERIFY(store->isChoosingSpace());
        m_network->releaseAll();
        settle();
        QVERIFY(!store->isChoosingSpace());
    }

    void selectSpace() {
        storeAccounts({{1, "A", "a@x.org"}}, 1);
        m_network->answer(
            "GET", spacesPath,
            FakeAnswer::json(200, spacesJson({{"A", false, true}, {"B", true, true}, {"C", true, false}})));
        auto store = makeStore();
        settle();
        // B is the only space both active and uploadable, so it is the starting selection that the
        // refused calls below must leave alone.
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
        // Waits until account 1's request is really on hold. If the answer were replaced earlier,
        // that request could receive the one meant for account 2.
        QTRY_COMPARE(m_network->held().size(), 1);
        m_network->answer("GET", spacesPath, FakeAnswer::json(200, spacesJson({{"new", true, true}})));
        store->switchAccount(2);
        settle();
        QCOMPARE(store->selectedSpaceId(), std::optional<QString>("new"));
        // Account 1's answer arrives now, after account 2's. It must be dropped, because it
        // belongs to an account that is no longer current.
        m_network->releaseAll();
        settle();
        QCOMPARE(store->selectedSpaceId(), std::optional<QString>("new"));
        QCOMPARE(store->spaces().size(), 1);
        // The space "old" is active and uploadable, so accepting the late answer would have
        // remembered it; the absent key shows that it was not even saved for its own account.
        QVERIFY(!m_defaults->contains(QStringLiteral("space.1")));
    }

    void spacesFailuresKeepThePreviousList_data() {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<bool>("diagnosed");
        QByteArray missingCanUpload = spacesJson({{"x", true, true}});
        // The text has to match the output of spacesJson exactly, space and comma included. If it
        // did not, the answer would stay valid, "x" would replace the list and the row would fail.
        missingCanUpload.replace("\"can_upload\": true,", "");
        QTest::newRow("missing can_upload") << FakeAnswer::json(200, missingCanUpload) << true;
        // The body is a valid list, yet only the status differs from 200: it is neither used nor
        // reported.
        QTest::newRow("201 ignored") << FakeAnswer::json(201, spacesJson({{"x", true, true}})) << false;
        // A 401 for the spaces leaves the account signed in, unlike a 401 for the user, which
        // removes it.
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
        // The startup fetch has already delivered s1, so this second fetch is the one that meets
        // the row's answer.
        QCoro::Task<void> again = store->fetchSpaces();
        settle();
        QCOMPARE(store->spaces().size(), 1);
        QCOMPARE(store->spaces().first().id, QStringLiteral("s1"));
        QVERIFY(store->isSignedIn());
        // The exact count also shows that the successful startup fetch reported nothing.
        QCOMPARE(m_diagnostics.size(), diagnosed ? 1 : 0);
        if (diagnosed) {
            QVERIFY(m_diagnostics.first().startsWith(QStringLiteral("Failed to fetch spaces: ")));
        }
    }

    void revokedTokenDuringRefreshRemovesTheAccount() {
        storeAccounts({{1, "A", "a@x.org"}, {2, "B", "b@x.org"}}, 1);
        // Both accounts ask the same path, so the answer is picked by the token: account 1 is
        // refused, and account 2, which takes over after the removal, is accepted. A fixed 401
        // would have hit account 2 as well.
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
        // A refused token is an expected outcome that removes the account, so it is not reported
        // as a failure.
        QVERIFY(m_diagnostics.isEmpty());
    }

    void userFailuresAreDiagnosed_data() {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<bool>("diagnosed");
        // The id is a string instead of a number, so a 200 still cannot be decoded.
        QTest::newRow("undecodable") << FakeAnswer::json(200, "{\"user\":{\"id\":\"1\"}}") << true;
        QTest::newRow("transport") << FakeAnswer::failure(TransportFailure::timedOut,
                                                          "Socket operation timed out")
                                   << true;
        // An error status is passed over quietly; a report is made when the request itself fails
        // or its answer cannot be read.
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
        // Filtering by the prefix keeps messages about anything but the user request out of the
        // count.
        const QStringList userLines = m_diagnostics.filter(QStringLiteral("Failed to fetch user info: "));
        QCOMPARE(userLines.size(), diagnosed ? 1 : 0);
    }

    void finderTitle_data() {
        QTest::addColumn<QList<Account>>("accounts");
        QTest::addColumn<QList<Space>>("spaces");
        QTest::addColumn<QString>("expected");
        const QList<Account> one{{1, "A", "ann@example.org"}};
        // There is nothing to choose between, so the title stays plain. A second account or a
        // second space is enough to add the email and the selected space.
        QTest::newRow("one account, one space")
            << one << QList<Space>{{"s1", true, true}} << "Add to Dropvane";
        QTest::newRow("one account, two spaces")
            << one << QList<Space>{{"s1", true, true}, {"s2", true, false}}
            << "Add to Dropvane (ann@example.org \u2013 Space s1)";
        QTest::newRow("two accounts, one space")
            << QList<Account>{{1, "A", "ann@example.org"}, {2, "B", "b@x.org"}}
            << QList<Space>{{"s1", true, true}} << "Add to Dropvane (ann@example.org \u2013 Space s1)";
        // The only space is view-only and therefore not selected, so the title names just the
        // account.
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

    // MARK: stored accounts

    void malformedAccountEntriesAreSkipped() {
        // The two raw strings join into one array of four entries: a good one, one with a string
        // id and no other fields, a bare number and another good one. The bad ones are dropped
        // singly, without losing the account that follows them.
        m_defaults->setData(QStringLiteral("accounts"),
                            R"([{"id":1,"name":"A","email":"a@x.org"},{"id":"2"},7,)"
                            R"({"id":3,"name":"C","email":"c@x.org"}])");
        m_defaults->setInteger(QStringLiteral("currentAccount"), 3);
        // The list is written by hand here, so the token the store should load has to be saved by
        // hand too.
        m_keychain->save(QStringLiteral("token-3"), SessionStore::tokenKey(3));
        m_network->answer("GET", userPath, FakeAnswer::json(500, {}));
        auto store = makeStore();
        QCOMPARE(store->accounts(), (QList<Account>{{1, "A", "a@x.org"}, {3, "C", "c@x.org"}}));
        QCOMPARE(store->currentAccountId(), std::optional<qint64>(3));
        QCOMPARE(store->token(), std::optional<QString>("token-3"));
        settle(); // the refresh's answer, before the store goes
    }

    void accountIdsAreSixtyFourBit() {
        // This is 1099511627783. Cut to 32 bits it would become 7, so any narrowing on the way
        // shows up as a wrong id.
        const qint64 big = (qint64(1) << 40) + 7;
        m_network->answer(
            "GET", userPath,
            FakeAnswer::json(
                200,
                QJsonDocument(
                    QJsonObject{{"user", QJsonObject{{"id", big}, {"name", "Big"}, {"email", "big@x.org"}}}})
                    .toJson()));
        {
            // The inner block ends this store before the defaults are reopened, so the second
            // store can know the account only from what was saved.
            auto store = waitingStore();
            store->handleCallback(QStringLiteral("dropvaneapp://callback?token=t-big"));
            settle();
            QVERIFY(store->isSignedIn());
            QCOMPARE(store->currentAccountId(), std::optional<qint64>(big));
            QCOMPARE(SessionStore::tokenKey(big), QStringLiteral("api_token.local.1099511627783"));
            QCOMPARE(m_keychain->load(SessionStore::tokenKey(big)), std::optional<QString>("t-big"));
            QCOMPARE(m_defaults->integer(QStringLiteral("currentAccount")), std::optional<qint64>(big));
            // The properties hand the id over inside a QVariant, and the account list inside a
            // map, so these paths are checked for narrowing apart from the C++ getters.
            QCOMPARE(store->property("currentAccountId").toLongLong(), big);
            QCOMPARE(store->property("accounts").toList().first().toMap().value("id").toLongLong(), big);
        }
        // A new object on the same directory stands for the next launch and has to read the full
        // id back.
        m_defaults = std::make_unique<UserDefaults>(UserDefaults::standardSuite, m_dir->path());
        auto restored = makeStore();
        QCOMPARE(restored->currentAccountId(), std::optional<qint64>(big));
        QCOMPARE(restored->token(), std::optional<QString>("t-big"));
        restored->switchAccount(big);
        // The id also has to pass through the arguments whole: a narrowed one would match no
        // account and leave the token in the keychain.
        restored->removeAccount(big);
        QVERIFY(!m_keychain->load(SessionStore::tokenKey(big)));
        settle();
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_sessionstore.moc"
