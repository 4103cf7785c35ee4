// The session's browser sign-in in virtual time, against an in-memory service:
// callbacks, the sixty-second wait, late and repeated answers, and tokens
// that are refused.
#include "SessionStoreFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;

// The tests move time by hand through m_clock and decide what the service answers through
// m_network. An answer marked held stays back until releaseAll(), which is how a test puts a late
// answer after some other event. Checks placed before settle() look at what a call did on the
// spot; those after it include the effects of the service's answers.
class TestSessionSignIn : public SessionStoreFixture {
    Q_OBJECT

private Q_SLOTS:
    // MARK: browser sign-in

    void startSignInOpensTheBrowser() {
        auto store = waitingStore();
        QVERIFY(store->isLoading());
        QVERIFY(store->isWaitingForSignIn());
        QVERIFY(store->isObservingActivation());
        // Comparing the whole list also shows that the browser was opened once and not twice.
        QCOMPARE(m_workspace->opened, QList<QUrl>{AppConfig::signInURL()});
        QVERIFY(m_workspace->opened.first().toString().endsWith(
            QStringLiteral("auth/native?callback=dropvaneapp://callback")));
    }

    // In these rows an empty error means that no message is shown, which is not the same as
    // success: a cancelled sign-in and a foreign scheme both end without a message and without an
    // account. The waiting column picks the store that callbacks() starts from.
    void callbacks_data() {
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<bool>("signsIn");
        using E = std::optional<QString>;
        // Cancelling is the user's own choice, so it ends the wait like other errors but leaves no
        // message.
        QTest::newRow("cancelled") << true << "dropvaneapp://callback?error=cancelled" << E() << false;
        QTest::newRow("percent-encoded error")
            << true << "dropvaneapp://callback?error=Access%20denied%21" << E("Access denied!") << false;
        // An error wins over a token in the same URL, whichever comes first in the query.
        QTest::newRow("error and token")
            << true << "dropvaneapp://callback?token=t1&error=Nope" << E("Nope") << false;
        // Host and path play no part in accepting a callback; the scheme and the query decide.
        QTest::newRow("token, other host") << true << "dropvaneapp://elsewhere/x?token=t1" << E() << true;
        QTest::newRow("token") << true << "dropvaneapp://callback?token=t1" << E() << true;
        QTest::newRow("no query") << true << "dropvaneapp://callback"
                                  << E("Authentication failed: No token received") << false;
        // A token key without a value is treated like a missing token, with the same message as a
        // URL without a query.
        QTest::newRow("token without =") << true << "dropvaneapp://callback?token"
                                         << E("Authentication failed: No token received") << false;
        QTest::newRow("other scheme") << true << "https://callback?token=t1" << E() << false;
        // The scheme is matched by its exact letters. QUrl lower-cases schemes, so a comparison
        // made on QUrl::scheme() would let this URL sign in.
        QTest::newRow("scheme in other case") << true << "DropvaneApp://callback?token=t1" << E() << false;
        // The space in the host makes the URL invalid, which is reported, unlike a foreign scheme,
        // which is passed over in silence.
        QTest::newRow("unparsable") << true << "dropvaneapp://call back?token=t1" << E("Invalid callback URL")
                                    << false;
        // The two idle rows differ: a token that nobody waits for is dropped silently, while an
        // error is still shown.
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
        // These four checks run before settle(), so the wait must end inside handleCallback()
        // itself, without waiting for the profile. They hold for the foreign schemes as well. A
        // pending count of 0 shows that the sixty-second timer was cancelled and cannot report a
        // timeout later.
        QVERIFY(!store->isLoading());
        QVERIFY(!store->isWaitingForSignIn());
        QVERIFY(!store->isObservingActivation());
        QCOMPARE(m_clock->pendingCount(), 0);
        settle();
        QCOMPARE(store->error(), error);
        QCOMPARE(store->isSignedIn(), signsIn);
        // The application is brought forward once for a sign-in that succeeds and not at all for
        // the other rows.
        QCOMPARE(activations, signsIn ? 1 : 0);
        if (signsIn) {
            QCOMPARE(store->token(), std::optional<QString>("t1"));
            QCOMPARE(m_keychain->load(QStringLiteral("api_token.local.1")), std::optional<QString>("t1"));
            // A selected space shows that the sign-in went on from the profile to the list of
            // spaces.
            QCOMPARE(store->selectedSpaceId(), std::optional<QString>("s1"));
        } else {
            // A callback that does not sign in must be turned down before its token reaches the
            // service.
            QVERIFY(m_network->sentTo(userPath).isEmpty());
        }
    }

    void otherSchemeLeavesTheErrorAsItWas() {
        auto store = waitingStore();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?error=First"));
        // Starting over clears the message of the previous attempt, so the later check for
        // "Second" cannot be met by something left from "First".
        store->startSignIn();
        QVERIFY(!store->error());
        store->handleCallback(QStringLiteral("dropvaneapp://callback?error=Second"));
        // The wait is over by now and the URL is not a callback, so the message on display has to
        // survive it.
        store->handleCallback(QStringLiteral("file:///tmp/a.pdf"));
        QCOMPARE(store->error(), std::optional<QString>("Second"));
    }

    void timeoutAfterSixtySecondsAndALateToken() {
        auto store = waitingStore();
        // One millisecond short of the limit the wait is still on; the next step brings the clock
        // to exactly 60000 ms and ends it.
        m_clock->advance(59999ms);
        QVERIFY(store->isLoading());
        m_clock->advance(1ms);
        QVERIFY(!store->isLoading());
        QCOMPARE(store->error(), std::optional<QString>("Login timed out. Please try again."));
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=late"));
        settle();
        QVERIFY(!store->isSignedIn());
        // The late token causes no request at all, so it is dropped before the service is asked
        // whose it is.
        QVERIFY(m_network->sent().isEmpty());
    }

    void restartAtFiftySecondsCountsFromTheSecondStart() {
        auto store = waitingStore();
        m_clock->advance(50s);
        store->startSignIn();
        // The second start replaces the first timer instead of adding one. With two timers, the
        // first would fire at 60 s, ten seconds into the new wait.
        QCOMPARE(m_clock->pendingCount(), 1);
        // The clock now stands at 50 + 59 = 109 s, past the first deadline of 60 s and one second
        // before the second at 110 s.
        m_clock->advance(59s);
        QVERIFY(store->isLoading());
        QVERIFY(!store->error());
        m_clock->advance(1s);
        QVERIFY(!store->isLoading());
        QCOMPARE(store->error(), std::optional<QString>("Login timed out. Please try again."));
        QCOMPARE(m_workspace->opened.size(), 2);
    }

    // A saveStatus of 0 lets the keyring accept the token and another value makes it refuse.
    // Whatever goes wrong with the profile, the user sees the same message; a keyring failure has
    // its own, since the service did accept the token there.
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
        // The service answers by token: "t1" gets the row's answer, while the stored account 9
        // keeps getting a good profile. Its own refresh therefore cannot be the cause of a failure
        // seen below.
        m_network->handle("GET", userPath, [user](const FakeHttpTransport::Sent &sent) {
            return sent.request.rawHeader("Authorization") == "Bearer t1"
                       ? user
                       : FakeAnswer::json(200, userJson(9, "Old", "old@x.org"));
        });
        auto store = waitingStore();
        settle();
        // The keyring starts refusing only now, when token-9 is stored and the refresh of account
        // 9 has been settled.
        m_secrets->setAddStatus(saveStatus);
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=t1"));
        settle();
        QCOMPARE(store->error(), std::optional<QString>(error));
        // A failed sign-in leaves the list, the current account and its token as they were before
        // it.
        QCOMPARE(store->accounts(), (QList<Account>{{9, "Old", "old@x.org"}}));
        QCOMPARE(store->currentAccountId(), std::optional<int>(9));
        QCOMPARE(store->token(), std::optional<QString>("token-9"));
    }

    // The profile for "fresh" carries id 1, which is stored already. The entry takes the new name
    // and mail and keeps its place at the front, no second entry appears, and account 1 becomes
    // current in place of 2.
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
        // Holding the logout answer lets the sign-out begin while the sign-in wait is on and
        // finish when the test says so.
        logout.held = true;
        m_network->answer("POST", logoutPath, logout);
        store->startSignIn();
        QCoro::Task<void> signOut = store->signOut();
        m_network->releaseAll();
        QTRY_VERIFY(!store->isSignedIn());
        // The sign-out has cleared the loading flag in the middle of the wait. The timeout below
        // must still end the wait, so a cleared flag cannot be taken as proof that nothing is
        // pending.
        QVERIFY(!store->isLoading());
        m_clock->advance(SessionStore::loginTimeout);
        QVERIFY(!store->isWaitingForSignIn());
        QVERIFY(!store->isObservingActivation());
        // Drops the requests made so far, so that the last check sees only what the planted token
        // causes.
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
    // Four ways of having no wait pending lead to the same result: the token is neither sent to
    // the service nor stored.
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
        // In the "signed-in" case the planted token is a second, different answer within the
        // window, which takes the first sign-in back and its keychain entry with it. A missing
        // entry therefore reads as an empty string and passes.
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
        // From here on the service knows several users by token; in these tests "injected" belongs
        // to account 66 and "mine" to account 2.
        answerUsersByToken();
        auto store = makeStore();
        settle();
        QSignalSpy answeredTwice(store.get(), &SessionStore::signInAnsweredTwice);
        store->startSignIn();
        m_clock->advance(10s);
        if (firstStillLoading) {
            // With this answer held, the first token's profile is still on its way when the second
            // token arrives.
            FakeAnswer held = FakeAnswer::json(200, userJson(66, "Mallory", "mallory@evil.example"));
            held.held = true;
            m_network->answer("GET", userPath, held);
        }
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=injected"));
        settle();
        // The request with the held answer has gone out by now, so later profile requests can be
        // answered normally again.
        answerUsersByToken();
        // Compares two truths: account 66 is current if its profile has arrived, and not yet
        // current while the profile is held.
        QCOMPARE(store->currentAccountId() == 66, !firstStillLoading);
        m_clock->advance(20s);
        // The second token arrives 10 + 20 = 30 s after the start, inside the sixty-second window.
        // Two different tokens for one sign-in leave no way to tell which is the user's, so
        // neither is kept.
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=mine"));
        // In the held case the first profile arrives only now, after its sign-in was taken back,
        // and must not bring account 66 in.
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
        // A second UserDefaults on the same directory reads what was written there, so the return
        // to account 9 has to be stored and not just held in memory.
        UserDefaults reread(UserDefaults::standardSuite, m_dir->path());
        QCOMPARE(reread.integer(QStringLiteral("currentAccount")), std::optional<qint64>(9));
    }

    // The first token belongs to the stored account 9 and overwrites token-9. Taking it back means
    // putting the old token in its place again; deleting the entry, as for a new account, would
    // leave account 9 without a token.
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

    // With no account to go back to, taking the first answer back ends in the signed-out state,
    // with the message as the one trace of it.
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

    // Two cases that look like a second answer and are not. The same token after 5 s is a repeat
    // and no contradiction, and a different token after 61 s falls outside the sixty-second
    // window, with no wait left to accept it.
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

    // The same two tokens as in the tests above, but with startSignIn() between them. Each now
    // answers its own sign-in, so accounts 66 and 2 are both kept and the newer one is current.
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

    // The tokens are percent-encoded in the URL, so the check has to look at the decoded text.
    // Decoded, the first row holds a line break that would end the Authorization header and begin
    // another one. %C2%85 is the UTF-8 form of U+0085, a control character outside ASCII.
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
        // The token is refused before it is sent or stored: there is no profile request and the
        // keyring stays empty.
        QVERIFY(m_network->sentTo(userPath).isEmpty());
        QCOMPARE(m_secrets->itemCount(), 0);
    }

    // A 401 for the old token of an account that has signed in again since.
    void lateRevocationOfAReplacedTokenKeepsTheAccount() {
        storeAccounts({{1, "A", "a@x.org"}}, 1);
        // The old token gets a 401 that is held back, the new one a good profile at once, so the
        // answers arrive in the opposite order to their requests.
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
        // Now the 401 for token-1 arrives. It concerns a token the account no longer uses, so it
        // must not remove the account the way a 401 for the current token does.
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
        // The sign-out starts with token-1 and waits for the held logout answer while the same
        // account signs in again below.
        QCoro::Task<void> signOut = store->signOut();
        store->startSignIn();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=fresh"));
        settle();
        QCOMPARE(m_keychain->load(SessionStore::tokenKey(1)), std::optional<QString>("fresh"));
        // When the sign-out goes on, account 1 already holds "fresh". Removing the account by its
        // id alone would throw away the new sign-in.
        m_network->releaseAll();
        settle();
        QVERIFY(store->isSignedIn());
        QCOMPARE(store->token(), std::optional<QString>("fresh"));
        QCOMPARE(m_keychain->load(SessionStore::tokenKey(1)), std::optional<QString>("fresh"));
    }
};

QTEST_GUILESS_MAIN(TestSessionSignIn)
#include "tst_sessionsignin.moc"
