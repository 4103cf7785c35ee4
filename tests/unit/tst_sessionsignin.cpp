// The session's browser sign-in in virtual time, against an in-memory service:
// callbacks, the sixty-second wait, the question naming the account, late and
// repeated answers, and tokens and errors that are refused.
#include "SessionStoreFixture.h"
#include "session/SignInTexts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;

// Plays the browser sign-in against a fake network, clock, keyring and asker: startSignIn() begins
// a wait, handleCallback() delivers what the browser sends back, the profile is fetched with the
// token, the user is asked, and the account is stored after a yes. Each test breaks or repeats a
// step of that path and checks what is left behind. The sign-in's time moves when a test advances
// m_clock, and settle() lets pending answers take effect before the checks. Tests that need the
// question to stay open reset answersAtOnce first. Many also look into the keyring and the list of
// sent requests, since a refused token must leave no trace in either.
class TestSessionSignIn : public SessionStoreFixture {
    Q_OBJECT

private Q_SLOTS:
    // MARK: browser sign-in

    void startSignInOpensTheBrowser() {
        // waitingStore() returns a store whose sign-in has already been started, so the wait and
        // the opened address can be checked at once.
        auto store = waitingStore();
        QVERIFY(store->isLoading());
        QVERIFY(store->isWaitingForSignIn());
        QVERIFY(store->isObservingActivation());
        QCOMPARE(m_workspace->opened, QList<QUrl>{AppConfig::signInURL()});
        // The address carries the callback the service returns to; its scheme is the one
        // handleCallback() accepts in the rows below.
        QVERIFY(m_workspace->opened.first().toString().endsWith(
            QStringLiteral("auth/native?callback=dropvaneapp://callback")));
    }

    // An empty error stands both for success and for a callback that is dropped without a message;
    // signsIn tells the two apart.
    void callbacks_data() {
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<bool>("signsIn");
        using E = std::optional<QString>;
        // The error value "cancelled" is the user's own choice, so it ends the wait without a
        // message.
        QTest::newRow("cancelled") << true << "dropvaneapp://callback?error=cancelled" << E() << false;
        // The text is decoded before it is shown: Access%20denied%21 becomes "Access denied!".
        QTest::newRow("percent-encoded error")
            << true << "dropvaneapp://callback?error=Access%20denied%21" << E("Access denied!") << false;
        // An error wins over a token in the same callback, so the token is not used.
        QTest::newRow("error and token")
            << true << "dropvaneapp://callback?token=t1&error=Nope" << E("Nope") << false;
        // Host and path are not compared; the scheme and the query decide.
        QTest::newRow("token, other host") << true << "dropvaneapp://elsewhere/x?token=t1" << E() << true;
        QTest::newRow("token") << true << "dropvaneapp://callback?token=t1" << E() << true;
        QTest::newRow("no query") << true << "dropvaneapp://callback"
                                  << E("Authentication failed: No token received") << false;
        // A token without a value is treated like no token at all, with the same message.
        QTest::newRow("token without =") << true << "dropvaneapp://callback?token"
                                         << E("Authentication failed: No token received") << false;
        QTest::newRow("other scheme") << true << "https://callback?token=t1" << E() << false;
        // The scheme is compared with its case, so this row ends like the one with a foreign
        // scheme: no message and no sign-in.
        QTest::newRow("scheme in other case") << true << "DropvaneApp://callback?token=t1" << E() << false;
        // The space in the host makes the address invalid, which is reported instead of being
        // passed over like a foreign scheme.
        QTest::newRow("unparsable") << true << "dropvaneapp://call back?token=t1" << E("Invalid callback URL")
                                    << false;
        // With no sign-in under way a token is dropped silently; otherwise any page could sign the
        // user in unasked.
        QTest::newRow("token while idle") << false << "dropvaneapp://callback?token=t1" << E() << false;
        QTest::newRow("error while idle") << false << "dropvaneapp://callback?error=Late" << E() << false;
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
        // Checked before settle(): in each row the wait is over as soon as handleCallback()
        // returns, not when the profile arrives.
        QVERIFY(!store->isLoading());
        QVERIFY(!store->isWaitingForSignIn());
        QVERIFY(!store->isObservingActivation());
        // The sixty-second timer must be gone as well, or it would later report a timeout for a
        // sign-in that has been answered.
        QCOMPARE(m_clock->pendingCount(), 0);
        settle();
        QCOMPARE(store->error(), error);
        QCOMPARE(store->isSignedIn(), signsIn);
        QCOMPARE(activations, signsIn ? 1 : 0);
        if (signsIn) {
            QCOMPARE(store->token(), std::optional<QString>("t1"));
            // The key is spelled out instead of taken from tokenKey(1), so a change of its format,
            // which would cut users off from tokens already stored, fails here.
            QCOMPARE(m_keychain->load(QStringLiteral("api_token.local.1")), std::optional<QString>("t1"));
            QCOMPARE(store->selectedSpaceId(), std::optional<QString>("s1"));
        } else {
            // A callback that does not sign in must not send its token anywhere, not even to fetch
            // a profile.
            QVERIFY(m_network->sentTo(userPath).isEmpty());
        }
    }

    // A foreign address, such as a file handed to the application, must neither clear nor replace
    // the error on display.
    void otherSchemeLeavesTheErrorAsItWas() {
        auto store = waitingStore();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?error=First"));
        store->startSignIn();
        // Starting again clears the message of the attempt before, so "Second" below can only come
        // from the second attempt.
        QVERIFY(!store->error());
        store->handleCallback(QStringLiteral("dropvaneapp://callback?error=Second"));
        store->handleCallback(QStringLiteral("file:///tmp/a.pdf"));
        QCOMPARE(store->error(), std::optional<QString>("Second"));
    }

    // Tests both sides of the limit: at 59,999 ms the wait is still on, and one more millisecond
    // makes 60,000 and ends it. The token that comes afterwards causes no request.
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

    // The second start comes at 50 s. After 59 s more, 109 s from the first start, the wait must
    // still be on; it ends at 110 s, sixty seconds after the second.
    void restartAtFiftySecondsCountsFromTheSecondStart() {
        auto store = waitingStore();
        m_clock->advance(50s);
        store->startSignIn();
        // The second start replaces the first timer. Were both kept, the older one would end the
        // new wait after ten seconds.
        QCOMPARE(m_clock->pendingCount(), 1);
        m_clock->advance(59s);
        QVERIFY(store->isLoading());
        QVERIFY(!store->error());
        m_clock->advance(1s);
        QVERIFY(!store->isLoading());
        QCOMPARE(store->error(), std::optional<QString>("Login timed out. Please try again."));
        // Each start opens the browser, also when a wait is already running.
        QCOMPARE(m_workspace->opened.size(), 2);
    }

    // Whatever goes wrong with the profile gives one general message; only a keyring that refuses
    // the token has a message of its own.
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
    // The new sign-in fails while account 9 is signed in, and that account must stay current with
    // its own token.
    void signInFailures() {
        QFETCH(FakeAnswer, user);
        QFETCH(int, saveStatus);
        QFETCH(QString, error);
        // Stored accounts get the token "token-" followed by their id, so account 9 holds token-9,
        // as the last check expects.
        storeAccounts({{9, "Old", "old@x.org"}}, 9);
        // The answer depends on the bearer token: t1 gets the failure of the row, while the stored
        // account's own refresh still succeeds. A failure for both would mix up two different
        // paths.
        m_network->handle("GET", userPath, [user](const FakeHttpTransport::Sent &sent) {
            return sent.request.rawHeader("Authorization") == "Bearer t1"
                       ? user
                       : FakeAnswer::json(200, userJson(9, "Old", "old@x.org"));
        });
        auto store = waitingStore();
        settle();
        // Set after the first settle(), so the refusal meets the new token alone and not the start
        // of the stored session.
        m_secrets->setAddStatus(saveStatus);
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=t1"));
        settle();
        QCOMPARE(store->error(), std::optional<QString>(error));
        QCOMPARE(store->accounts(), (QList<Account>{{9, "Old", "old@x.org"}}));
        QCOMPARE(store->currentAccountId(), std::optional<int>(9));
        QCOMPARE(store->token(), std::optional<QString>("token-9"));
    }

    // The profile's id decides which account a token belongs to. Account 1 is already stored, so
    // its name, e-mail and token are replaced, it keeps its place before account 2, and it becomes
    // the current one.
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

    // MARK: the question before a sign-in is kept

    void questionTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        QTest::newRow("name and e-mail") << "Dana Example"
                                         << "dana@example.org"
                                         << "Sign in to Dropvane as Dana Example (dana@example.org)?";
        // Without a name the e-mail stands alone, with no empty brackets or doubled space.
        QTest::newRow("no name") << ""
                                 << "dana@example.org"
                                 << "Sign in to Dropvane as dana@example.org?";
        // Chained QString::arg() calls would take a %1 inside the name for a marker and put the
        // e-mail there. This row holds question() to filling in both values without reading them
        // again.
        QTest::newRow("placeholders kept as written") << "%1 %2"
                                                      << "x%1@example.org"
                                                      << "Sign in to Dropvane as %1 %2 (x%1@example.org)?";
        // question() neither strips nor escapes markup; the name appears exactly as the service
        // sent it.
        QTest::newRow("markup kept as written") << "<b>Dana</b>"
                                                << "dana@example.org"
                                                << "Sign in to Dropvane as <b>Dana</b> (dana@example.org)?";
    }
    void questionTexts() {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, message);
        const ConfirmationTexts texts = SignInTexts::question(name, email);
        QCOMPARE(texts.message, message);
        QCOMPARE(texts.title, QStringLiteral("Sign In to Dropvane"));
        QCOMPARE(texts.confirmButton, QStringLiteral("Sign In"));
        QCOMPARE(texts.cancelButton, QStringLiteral("Cancel"));
        QVERIFY(texts.items.isEmpty());
        // Checked only for being there, so its wording can change without touching this test.
        QVERIFY(!texts.informativeText.isEmpty());
    }

    // The limit is 200 UTF-16 units, not characters: text of exactly 200 stays whole, and the
    // 201st unit is dropped without an ellipsis.
    void shownError_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        const QString x200(200, QLatin1Char('x'));
        // This character lies outside the basic plane and takes two UTF-16 units, a surrogate
        // pair, which the last two rows place around the limit.
        const QString smile = QString::fromUtf8("\U0001F600");
        QTest::newRow("short") << "Access denied"
                               << "Access denied";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("exactly 200") << x200 << x200;
        QTest::newRow("201") << x200 + "y" << x200;
        QTest::newRow("60 KiB") << QString(60 * 1024, QLatin1Char('e')) << QString(200, QLatin1Char('e'));
        // The pair takes units 200 and 201. A plain cut at 200 would leave half of it, so the
        // whole pair goes and 199 units remain.
        QTest::newRow("a pair across the cut")
            << QString(199, QLatin1Char('x')) + smile + "tail" << QString(199, QLatin1Char('x'));
        // Here the pair takes units 199 and 200, so it just fits and must be kept.
        QTest::newRow("a pair before the cut")
            << QString(198, QLatin1Char('x')) + smile + "tail" << QString(198, QLatin1Char('x')) + smile;
    }
    void shownError() {
        QFETCH(QString, error);
        QFETCH(QString, shown);
        QCOMPARE(SignInTexts::shownError(error), shown);
    }

    // A stored account 9; a page's token or the user's answers the sign-in.
    void aTokenIsKeptOnlyOnceConfirmed_data() {
        QTest::addColumn<QString>("reply"); // "sign in", "cancel" or "none"
        QTest::newRow("Sign In") << "sign in";
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("never answered") << "none";
    }
    void aTokenIsKeptOnlyOnceConfirmed() {
        QFETCH(QString, reply);
        storeAccounts({{9, "Old", "old@x.org"}}, 9);
        // Any token but token-9 belongs to account 2, so the question can name somebody other than
        // the account already signed in.
        m_network->handle("GET", userPath, [](const FakeHttpTransport::Sent &sent) {
            return sent.request.rawHeader("Authorization") == "Bearer token-9"
                       ? FakeAnswer::json(200, userJson(9, "Old", "old@x.org"))
                       : FakeAnswer::json(200, userJson(2, "Dana Example", "dana@example.org"));
        });
        // With no reply set in advance the asker leaves the question open until replyToLast() is
        // called, which gives the checks in between their moment.
        m_asker->answersAtOnce.reset();
        auto store = makeStore();
        settle();
        store->startSignIn();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=t1"));
        settle();

        QCOMPARE(m_asker->asked.size(), 1);
        // The sentence is written out as well as compared with question() below, so a mistake
        // inside question() cannot hide on both sides of the comparison.
        QCOMPARE(m_asker->asked.first().texts.message,
                 QStringLiteral("Sign in to Dropvane as Dana Example (dana@example.org)?"));
        QCOMPARE(m_asker->asked.first().texts, SignInTexts::question("Dana Example", "dana@example.org"));
        QVERIFY(store->isConfirmingSignIn());
        // Nothing is kept while the question is open.
        QVERIFY(!m_keychain->load(SessionStore::tokenKey(2)));
        QCOMPARE(store->currentAccountId(), std::optional<qint64>(9));
        QCOMPARE(store->accounts().size(), 1);
        // From here on only requests caused by the reply are counted.
        m_network->clearSent();

        if (reply == QLatin1String("none")) {
            // Ten minutes is far beyond the sixty seconds of the wait: the question has no time
            // limit, and without a reply the token is neither kept nor dropped.
            m_clock->advance(10min);
        } else {
            QVERIFY(m_asker->replyToLast(reply == QLatin1String("sign in")));
        }
        settle();
        if (reply == QLatin1String("sign in")) {
            QCOMPARE(store->accounts(),
                     (QList<Account>{{9, "Old", "old@x.org"}, {2, "Dana Example", "dana@example.org"}}));
            QCOMPARE(store->currentAccountId(), std::optional<qint64>(2));
            QCOMPARE(store->token(), std::optional<QString>("t1"));
            QCOMPARE(m_keychain->load(SessionStore::tokenKey(2)), std::optional<QString>("t1"));
            // One request, sent with the new token: the spaces are loaded for the account just
            // confirmed, not for account 9.
            QCOMPARE(m_network->sentTo(spacesPath).size(), 1);
            QCOMPARE(bearerOf(m_network->sentTo(spacesPath).first()), QByteArray("Bearer t1"));
            QCOMPARE(store->selectedSpaceId(), std::optional<QString>("s1"));
            QVERIFY(!store->isConfirmingSignIn());
        } else {
            QCOMPARE(store->accounts(), (QList<Account>{{9, "Old", "old@x.org"}}));
            QCOMPARE(store->currentAccountId(), std::optional<qint64>(9));
            QCOMPARE(store->token(), std::optional<QString>("token-9"));
            QVERIFY(!m_keychain->load(SessionStore::tokenKey(2)));
            QVERIFY(m_network->sentTo(spacesPath).isEmpty());
            // A second UserDefaults on the same folder reads what was really saved. The store's
            // own view could be right while the saved account is already the wrong one.
            UserDefaults reread(UserDefaults::standardSuite, m_dir->path());
            QCOMPARE(reread.integer(QStringLiteral("currentAccount")), std::optional<qint64>(9));
            // After Cancel the question is closed; without a reply it is still open.
            QCOMPARE(store->isConfirmingSignIn(), reply == QLatin1String("none"));
        }
        QVERIFY(!store->error()); // Cancel is the user's own choice: nothing to report
        QVERIFY(!store->isLoading());
    }

    // The user is slow: a page's token arrives first, the user's own long after
    // the sign-in's window. The question names the page's account, and the user's
    // Cancel leaves nothing behind.
    void aPagesTokenAheadOfASlowUserIsNotKept() {
        storeAccounts({{9, "Old", "old@x.org"}}, 9);
        // Under this helper the token "injected" belongs to account 66 and "mine" to account 2,
        // which is why the checks below look for the keys of these two.
        answerUsersByToken();
        m_asker->answersAtOnce.reset();
        auto store = makeStore();
        settle();
        store->startSignIn();
        m_clock->advance(5s);
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=injected"));
        settle();
        // The first token came at 5 s, this one comes at 70 s, past the sixty-second window. It is
        // therefore ignored and does not count as a second answer: the open question stays, and no
        // other is asked.
        m_clock->advance(65s);
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=mine"));
        settle();
        QCOMPARE(m_asker->asked.size(), 1);
        QCOMPARE(m_asker->asked.first().texts.message,
                 QStringLiteral("Sign in to Dropvane as Mallory (mallory@evil.example)?"));
        QCOMPARE(store->currentAccountId(), std::optional<qint64>(9));
        QVERIFY(!m_keychain->load(SessionStore::tokenKey(66)));
        QVERIFY(m_asker->replyToLast(false));
        settle();
        QCOMPARE(store->accounts(), (QList<Account>{{9, "Old", "old@x.org"}}));
        QCOMPARE(store->currentAccountId(), std::optional<qint64>(9));
        QCOMPARE(store->token(), std::optional<QString>("token-9"));
        QVERIFY(!m_keychain->load(SessionStore::tokenKey(66)));
        QVERIFY(!m_keychain->load(SessionStore::tokenKey(2)));
        // The name must not turn up in the title either, where it would look as if that account
        // were signed in.
        QVERIFY(!title().contains("mallory"));
    }

    // An empty function stands for having nobody to ask. The store must then refuse the token,
    // since keeping it would skip the confirmation.
    void withoutAnAskerNoSignInIsKept() {
        auto store = makeStore();
        store->setAskSignIn({});
        store->startSignIn();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=t1"));
        settle();
        QVERIFY(!store->isSignedIn());
        QVERIFY(store->accounts().isEmpty());
        QCOMPARE(m_secrets->itemCount(), 0);
        QCOMPARE(store->error(), std::optional<QString>("Couldn't sign in. Please try again."));
        // One warning tells why the sign-in was dropped, and it must not quote the token.
        QCOMPARE(m_warnings.size(), 1);
        QVERIFY(!m_warnings.first().contains("t1"));
    }

    // Two different tokens within one window, here the second at 20 s, mean that one of them is
    // not the user's. The store cannot tell which, so it withdraws the question, keeps neither and
    // reports it.
    void secondTokenWhileTheQuestionIsOpenKeepsNeither() {
        storeAccounts({{9, "Old", "old@x.org"}}, 9);
        answerUsersByToken();
        m_asker->answersAtOnce.reset();
        auto store = makeStore();
        settle();
        QSignalSpy answeredTwice(store.get(), &SessionStore::signInAnsweredTwice);
        store->startSignIn();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=injected"));
        settle();
        QCOMPARE(m_asker->asked.size(), 1);
        m_clock->advance(20s);
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=mine"));
        settle();
        QVERIFY(m_asker->asked.first().question->isWithdrawn);
        QVERIFY(!store->isConfirmingSignIn());
        QCOMPARE(m_asker->asked.size(), 1); // the second token is not asked about either
        QCOMPARE(answeredTwice.size(), 1);
        QCOMPARE(store->error(), std::optional<QString>(SessionStore::answeredTwiceMessage));
        // An answer that still comes from the withdrawn question keeps nothing.
        m_asker->asked.first().answer(true);
        settle();
        QCOMPARE(store->accounts(), (QList<Account>{{9, "Old", "old@x.org"}}));
        QCOMPARE(store->currentAccountId(), std::optional<qint64>(9));
        QCOMPARE(store->token(), std::optional<QString>("token-9"));
        QVERIFY(!m_keychain->load(SessionStore::tokenKey(66)));
        QVERIFY(!m_keychain->load(SessionStore::tokenKey(2)));
    }

    // The open question belongs to the sign-in before. If it stayed, a yes meant for the new
    // attempt could confirm the old token.
    void aNewSignInWithdrawsAnOpenQuestion() {
        answerUsersByToken();
        m_asker->answersAtOnce.reset();
        auto store = waitingStore();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=injected"));
        settle();
        QCOMPARE(m_asker->asked.size(), 1);
        store->startSignIn();
        // Checked without settle(): the question is withdrawn inside startSignIn() itself, so two
        // attempts never overlap.
        QVERIFY(m_asker->asked.first().question->isWithdrawn);
        m_asker->asked.first().answer(true);
        settle();
        QVERIFY(!store->isSignedIn());
        QCOMPARE(m_secrets->itemCount(), 0);
    }

    // MARK: callbacks a page can make

    void repeatedItemsAreRefused_data() {
        // A query that names an item twice has no single meaning, and readers may differ on
        // whether the first or the last counts. The whole callback is refused, even when one of
        // the items is an error.
        QTest::addColumn<QString>("query");
        QTest::newRow("two tokens") << "token=ATTACKER&token=REAL";
        QTest::newRow("two errors") << "error=x&error=y";
        QTest::newRow("two tokens and an error") << "token=A&error=x&token=B";
        // %65 is the letter e, so both names are "token" once decoded. Comparing the raw text
        // would miss the repetition.
        QTest::newRow("encoded name") << "tok%65n=A&token=B";
        // An item without a value counts as well; skipping it would leave one valid token and sign
        // in.
        QTest::newRow("one without a value") << "token&token=A";
        // The rule covers any name, also one that has nothing to do with the token or the error.
        QTest::newRow("another name twice") << "token=A&state=1&state=2";
    }
    void repeatedItemsAreRefused() {
        QFETCH(QString, query);
        auto store = waitingStore();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?") + query);
        settle();
        QCOMPARE(store->error(), std::optional<QString>("Invalid callback URL"));
        QVERIFY(!store->isSignedIn());
        QVERIFY(m_network->sentTo(userPath).isEmpty());
        // The refusal comes before the profile request and the question, so the user is never
        // asked about such a callback.
        QVERIFY(m_asker->asked.isEmpty());
        QCOMPARE(m_secrets->itemCount(), 0);
    }

    // An error is shown only while a sign-in is waiting or its question is open. In the other
    // states its text, which any page can choose, must not reach the screen.
    void errorCallbacks_data() {
        QTest::addColumn<QString>("state"); // of the sign-in when the error arrives
        QTest::addColumn<QString>("encodedError");
        QTest::addColumn<std::optional<QString>>("error");
        using E = std::optional<QString>;
        const QString lure = "Your%20session%20expired.%20Sign%20in%20again%20at%20http%3A%2F%2Fevil.example";
        const QString shownLure = "Your session expired. Sign in again at http://evil.example";
        const QString big(60 * 1024, QLatin1Char('A'));
        QTest::newRow("idle") << "idle" << lure << E();
        QTest::newRow("idle, cancelled") << "idle"
                                         << "cancelled" << E();
        QTest::newRow("idle, 60 KiB") << "idle" << big << E();
        // The timeout's own message stays; the late error does not replace it.
        QTest::newRow("after a timeout") << "timed out" << lure << E("Login timed out. Please try again.");
        QTest::newRow("after a completed sign-in") << "signed in" << lure << E();
        QTest::newRow("waiting") << "waiting" << lure << E(shownLure);
        // 60 KiB of text is cut to its first 200 characters before it becomes the error.
        QTest::newRow("waiting, 60 KiB") << "waiting" << big << E(QString(200, QLatin1Char('A')));
        QTest::newRow("question open") << "asking" << lure << E(shownLure);
    }
    void errorCallbacks() {
        QFETCH(QString, state);
        QFETCH(QString, encodedError);
        QFETCH(std::optional<QString>, error);
        // The question must stay open for the "asking" row; the "signed in" row answers it by hand
        // further down.
        m_asker->answersAtOnce.reset();
        auto store = makeStore();
        settle();
        if (state != QLatin1String("idle")) {
            store->startSignIn();
        }
        if (state == QLatin1String("timed out")) {
            m_clock->advance(SessionStore::loginTimeout);
        } else if (state == QLatin1String("signed in") || state == QLatin1String("asking")) {
            store->handleCallback(QStringLiteral("dropvaneapp://callback?token=t1"));
            settle();
            QCOMPARE(m_asker->asked.size(), 1);
            if (state == QLatin1String("signed in")) {
                QVERIFY(m_asker->replyToLast(true));
                settle();
                QVERIFY(store->isSignedIn());
            }
        }
        // Start-up and the earlier steps may have logged something, so only what this callback
        // adds is counted.
        m_warnings.clear();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?error=") + encodedError);
        settle();
        QCOMPARE(store->error(), error);
        const bool isShown = state == QLatin1String("waiting") || state == QLatin1String("asking");
        // A dropped error leaves exactly one warning, so it can still be traced; one that is shown
        // needs none.
        QCOMPARE(m_warnings.size(), isShown ? 0 : 1);
        for (const QString &line : m_warnings) {
            // "session" comes from the long message, "AAAA" from the 60 KiB text and t1 is the
            // token: the warning may say that an error came, but not what it said.
            QVERIFY2(!line.contains("session") && !line.contains("AAAA") && !line.contains("t1"),
                     qPrintable(line));
        }
        if (state == QLatin1String("asking")) {
            // The error is shown, yet the question stays open: an error callback cannot take the
            // decision away from the user.
            QVERIFY(!m_asker->asked.first().question->isWithdrawn);
        }
    }

    // MARK: faults of the sign-in wait and of late answers

    void timeoutEndsTheWaitAfterASignOutDuringIt() {
        storeAccounts({{1, "A", "a@x.org"}}, 1);
        auto store = makeStore();
        settle();
        FakeAnswer logout = FakeAnswer::json(204, {});
        // A held answer is delivered by releaseAll(), which lets the sign-out finish at a chosen
        // moment within the sign-in wait.
        logout.held = true;
        m_network->answer("POST", logoutPath, logout);
        store->startSignIn();
        QCoro::Task<void> signOut = store->signOut();
        m_network->releaseAll();
        QTRY_VERIFY(!store->isSignedIn());
        // The sign-out has already cleared the loading state while the sign-in timer still runs.
        // The timeout must end the wait all the same; if it relied on isLoading(), the wait would
        // stay open and take the token below.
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

    // The ways in which no wait can be open: none was begun, or it ended by timeout, by an error
    // or by success. A token must be ignored in each.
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
            // A cancelled sign-in leaves no message, but its wait is over all the same.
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
        // Only the "signed-in" row has a stored token here. It must still be the first one; for
        // the others value_or() turns the missing entry into an empty string.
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
        // The first token may already be stored or may still wait for its profile when the second
        // comes. Both must end in the state before the sign-in, one by undoing what was stored,
        // the other by ignoring the late profile.
        QFETCH(bool, firstStillLoading);
        storeAccounts({{9, "Old", "old@x.org"}}, 9);
        answerUsersByToken();
        auto store = makeStore();
        settle();
        QSignalSpy answeredTwice(store.get(), &SessionStore::signInAnsweredTwice);
        store->startSignIn();
        m_clock->advance(10s);
        if (firstStillLoading) {
            // Account 66's profile is held back, so the first token is still being looked up when
            // the second one arrives.
            FakeAnswer held = FakeAnswer::json(200, userJson(66, "Mallory", "mallory@evil.example"));
            held.held = true;
            m_network->answer("GET", userPath, held);
        }
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=injected"));
        settle();
        // Puts the answers by token back in place for later requests; the profile already held
        // stays pending until releaseAll().
        answerUsersByToken();
        // Makes sure that the row is in the stage it names: account 66 is current only if its
        // profile was not held.
        QCOMPARE(store->currentAccountId() == 66, !firstStillLoading);
        m_clock->advance(20s);
        // This is 30 s after the start, 10 and then 20, so still inside the window and therefore a
        // second answer.
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=mine"));
        // Released after the second token on purpose: the profile that arrives now must not sign
        // account 66 in after all.
        m_network->releaseAll();
        settle();

        QCOMPARE(store->accounts(), (QList<Account>{{9, "Old", "old@x.org"}}));
        // Taking the first answer back also means returning to the account that was current
        // before, not just removing the new one.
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

    // The first token belongs to account 9 itself and overwrites its stored one. Removing the
    // account would lose a session the user already had, so the earlier token has to be remembered
    // and put back.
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
        // Back to token-9: neither the renewed token nor the second one survives.
        QCOMPARE(m_keychain->load(SessionStore::tokenKey(9)), std::optional<QString>("token-9"));
        QCOMPARE(store->currentAccountId(), std::optional<qint64>(9));
    }

    // With no account before the sign-in there is nothing to return to, so taking the answer back
    // leaves the store signed out and the keyring without the token.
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

    // A browser may deliver the same callback twice, which is no conflict. A different token at 61
    // s comes after the sixty-second window and is ignored like any other late one.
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
        // The first answer stands: account 66 remains the current one in both rows.
        QCOMPARE(store->currentAccountId(), std::optional<qint64>(66));
        QVERIFY(!store->error());
        QCOMPARE(answeredTwice.size(), 0);
    }

    void aNewSignInStartsANewWindow() {
        answerUsersByToken();
        auto store = waitingStore();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=injected"));
        settle();
        // This start makes the difference: without it the next token would be a second answer and
        // undo the first. With it, accounts 66 and 2 are both kept and the newer one is current.
        store->startSignIn();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=mine"));
        settle();
        QVERIFY(!store->error());
        QCOMPARE(store->currentAccountId(), std::optional<qint64>(2));
        QCOMPARE(store->accounts().size(), 2);
    }

    // The token is sent in an Authorization header, where a line break would begin a new header.
    // Control characters are therefore refused after decoding, before any request is made.
    void tokenWithControlCharactersIsRefused_data() {
        QTest::addColumn<QString>("encodedToken");
        QTest::newRow("CR LF and a header") << "abc%0D%0AX-Injected:%201";
        QTest::newRow("LF") << "abc%0Adef";
        QTest::newRow("NUL") << "abc%00def";
        QTest::newRow("tab") << "abc%09def";
        QTest::newRow("DEL") << "abc%7Fdef";
        // %C2%85 is the UTF-8 form of U+0085, a control character above the ASCII range, so a
        // check for codes below 32 and for 127 alone would let it through.
        QTest::newRow("C1 control") << "abc%C2%85def";
    }
    void tokenWithControlCharactersIsRefused() {
        QFETCH(QString, encodedToken);
        auto store = waitingStore();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=") + encodedToken);
        settle();
        QCOMPARE(store->error(), std::optional<QString>("Couldn't sign in. Please try again."));
        QVERIFY(!store->isSignedIn());
        // No request at all: the token is judged before it is put into a header.
        QVERIFY(m_network->sentTo(userPath).isEmpty());
        QCOMPARE(m_secrets->itemCount(), 0);
    }

    // A 401 for the old token of an account that has signed in again since.
    void lateRevocationOfAReplacedTokenKeepsTheAccount() {
        storeAccounts({{1, "A", "a@x.org"}}, 1);
        // Only the old token gets a 401, and that answer is held, so it can be made to arrive
        // after the new sign-in has finished.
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
        // The 401 speaks of token-1, which is no longer in use. It must be matched with the token
        // it was sent for; going by the account alone would sign out the fresh session.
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
        // The sign-out is sent for token-1 and stays unanswered while the same account signs in
        // again.
        QCoro::Task<void> signOut = store->signOut();
        store->startSignIn();
        store->handleCallback(QStringLiteral("dropvaneapp://callback?token=fresh"));
        settle();
        QCOMPARE(m_keychain->load(SessionStore::tokenKey(1)), std::optional<QString>("fresh"));
        // Finishing the old sign-out must not remove the account or its keyring entry, because
        // both now belong to the newer token.
        m_network->releaseAll();
        settle();
        QVERIFY(store->isSignedIn());
        QCOMPARE(store->token(), std::optional<QString>("fresh"));
        QCOMPARE(m_keychain->load(SessionStore::tokenKey(1)), std::optional<QString>("fresh"));
    }
};

// Gives the test a main() with a QCoreApplication, so it runs without a display.
QTEST_GUILESS_MAIN(TestSessionSignIn)
#include "tst_sessionsignin.moc"
