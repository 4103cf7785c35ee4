// Drives the session's failure paths with a recognisable token and checks that
// nothing the process writes to standard output or error contains it.
#include "FakeHttpTransport.h"
#include "LoopbackTransport.h"
#include "RecordingAsker.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "service/KeychainManager.h"
#include "session/SessionStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <tuple>
#include <unistd.h>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;

namespace {

// Puts SessionStore through failing sign-ins, dropped callbacks, a refusing keyring and an
// unreachable server while the process's output goes to a temporary file, then searches that file
// for one fixed token. Each test builds its stored state first, starts the capture, and keeps the
// store in an inner block, so what the store prints while being destroyed is captured too. Reading
// the text ends the capture, so it has to come last. Where a diagnostic is expected the tests also
// look for it, since an empty capture would pass the search without proving anything.
const QString secret = QStringLiteral("SECRET-TOKEN-5f1e9a");

// What a session store keeps on this machine, in a folder of its own.
struct StoredState {
    // The order of the members matters: the folder must exist before the two suites that take its
    // path, and the secrets before the keychain built on them. Destruction runs in reverse, so the
    // folder is removed last.
    QTemporaryDir dir;
    UserDefaults defaults{UserDefaults::standardSuite, dir.path()};
    UserDefaults shared{UserDefaults::sharedSuite, dir.path()};
    InMemorySecretStore secrets;
    KeychainManager keychain{secrets};

    // Returns references, so the names a test binds are the members themselves and not copies. The
    // StoredState has to outlive them.
    std::tuple<UserDefaults &, UserDefaults &, InMemorySecretStore &, KeychainManager &> parts() {
        return {defaults, shared, secrets, keychain};
    }
};

// Sends file descriptors 1 and 2 into a file until destroyed.
class CapturedOutput {
public:
    CapturedOutput() {
        // A temporary file has no descriptor until it is opened, and the dup2 calls below need
        // one.
        m_file.open();
        // Text buffered before the capture must leave through the old descriptors, or it would
        // land in the file and count as output of the code being tested.
        std::fflush(stdout);
        std::fflush(stderr);
        m_out = dup(1);
        m_err = dup(2);
        // Both descriptors share one open file and so one write position: standard output and
        // error follow each other in the file instead of overwriting each other.
        dup2(m_file.handle(), 1);
        dup2(m_file.handle(), 2);
    }
    // A failing QVERIFY returns from the test before text() is reached. The descriptors are put
    // back here, so that later tests print normally.
    ~CapturedOutput() { restore(); }
    // Ends the capture before reading. The file is opened a second time by name because the first
    // handle's position stands at the end of what was written.
    QByteArray text() {
        restore();
        QFile reader(m_file.fileName());
        return reader.open(QIODevice::ReadOnly) ? reader.readAll() : QByteArray();
    }

private:
    // Runs from both text() and the destructor; m_out is -1 once the descriptors are back, which
    // makes the second call do nothing.
    void restore() {
        if (m_out < 0) {
            return;
        }
        // What the streams still hold was written during the capture, so it has to reach the file
        // before the descriptors change.
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_out, 1);
        dup2(m_err, 2);
        close(m_out);
        close(m_err);
        m_out = m_err = -1;
    }
    QTemporaryFile m_file;
    int m_out = -1;
    int m_err = -1;
};

} // namespace

class TestSecretsInOutput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failurePathsNeverPrintTheToken_data() {
        QTest::addColumn<QByteArray>("userBody");
        QTest::addColumn<int>("userStatus");
        QTest::addColumn<QByteArray>("spacesBody");
        QTest::addColumn<int>("saveStatus");
        // The token stands where the other rows have a numeric id, and again in a field of its
        // own, so a message quoting either the value or the whole body would be caught.
        const QByteArray echo =
            "{\"user\":{\"id\":\"" + secret.toUtf8() + "\"},\"token\":\"" + secret.toUtf8() + "\"}";
        QTest::newRow("profile echoing the token") << echo << 200 << QByteArray() << 0;
        QTest::newRow("profile refused") << echo << 401 << QByteArray() << 0;
        QTest::newRow("spaces echoing the token")
            << QByteArray("{\"user\":{\"id\":1,\"name\":\"A\",\"email\":\"a@x.org\"}}") << 200
            << "{\"spaces\":[{\"id\":\"" + secret.toUtf8() + "\"}]}" << 0;
        QTest::newRow("keyring refusing the token")
            << QByteArray("{\"user\":{\"id\":1,\"name\":\"A\",\"email\":\"a@x.org\"}}") << 200 << QByteArray()
            << 5;
    }
    void failurePathsNeverPrintTheToken() {
        QFETCH(QByteArray, userBody);
        QFETCH(int, userStatus);
        QFETCH(QByteArray, spacesBody);
        QFETCH(int, saveStatus);
        StoredState state;
        auto [defaults, shared, secrets, keychain] = state.parts();
        FakeHttpTransport network;
        RecordingWorkspace workspace;
        ManualClock clock;
        network.answer("GET", "/api/v1/user", FakeAnswer::json(userStatus, userBody));
        network.answer("GET", "/api/v1/spaces", FakeAnswer::json(200, spacesBody));
        network.answer("POST", "/api/v1/logout",
                       FakeAnswer::failure(TransportFailure::connectionLost, "closed"));

        CapturedOutput output;
        {
            SessionStore store({keychain, defaults, shared, network, workspace, clock});
            RecordingAsker user;
            user.answersAtOnce = true;
            store.setAskSignIn(user.ask());
            store.startSignIn();
            // A status other than 0 makes the keyring refuse the token; 0 lets it be stored.
            secrets.setAddStatus(saveStatus);
            store.handleCallback(QStringLiteral("dropvaneapp://callback?token=") + secret);
            settle();
            store.handleCallback(QStringLiteral("dropvaneapp://callback?token=") +
                                 secret); // not waiting any more
            QCoro::Task<void> spaces = store.fetchSpaces();
            QCoro::Task<void> signOut = store.signOut();
            settle();
            // Errors and questions are meant for the screen and never pass through the captured
            // descriptors, so they are searched here separately.
            if (store.error()) {
                QVERIFY(!store.error()->contains(secret));
            }
            for (const RecordingAsker::Asked &asked : user.asked) {
                QVERIFY(!asked.texts.message.contains(secret) &&
                        !asked.texts.informativeText.contains(secret));
            }
        }
        const QByteArray printed = output.text();
        QVERIFY2(!printed.contains(secret.toUtf8()), printed.constData());
        // The first and third rows must have printed something. The refused profile (401) and the
        // refusing keyring (5) may stay silent.
        QVERIFY(!printed.isEmpty() || userStatus == 401 || saveStatus != 0); // the diagnostics were captured
    }

    // What the sign-in writes to standard error when it drops a callback: one
    // line each, naming neither the token nor the text a page sent.
    void droppedCallbacksNeverPrintTheToken() {
        StoredState state;
        auto [defaults, shared, secrets, keychain] = state.parts();
        FakeHttpTransport network;
        RecordingWorkspace workspace;
        ManualClock clock;
        network.answer("GET", "/api/v1/user",
                       FakeAnswer::json(200, "{\"user\":{\"id\":1,\"name\":\"A\",\"email\":\"a@x.org\"}}"));
        CapturedOutput output;
        {
            SessionStore store({keychain, defaults, shared, network, workspace, clock});
            // An error while no sign-in is under way, carrying the token.
            store.handleCallback(QStringLiteral("dropvaneapp://callback?error=") + secret);
            // A sign-in nobody can be asked about.
            store.startSignIn();
            store.handleCallback(QStringLiteral("dropvaneapp://callback?token=") + secret);
            settle();
            QVERIFY(!store.isSignedIn());
            // The same token twice.
            store.startSignIn();
            // The two values are equal, yet the callback is still refused: it is the repeated name
            // that counts.
            store.handleCallback(QStringLiteral("dropvaneapp://callback?token=") + secret +
                                 "&token=" + secret);
            QCOMPARE(store.error(), std::optional<QString>("Invalid callback URL"));
        }
        const QByteArray printed = output.text();
        QVERIFY2(printed.contains("dropvane: a sign-in error arrived while no sign-in was under way"),
                 printed.constData());
        QVERIFY2(printed.contains("dropvane: a sign-in was not kept"), printed.constData());
        // Three callbacks, two lines: the one with the repeated token is reported through error()
        // and prints nothing.
        QCOMPARE(printed.count('\n'), 2);
        QVERIFY2(!printed.contains(secret.toUtf8()), printed.constData());
        QCOMPARE(secrets.itemCount(), 0);
    }

    void transportFailuresNeverPrintTheToken() {
        StoredState state;
        auto [defaults, shared, secrets, keychain] = state.parts();
        // Token and account list must be stored before the store is made, because its requests at
        // start-up are what fails here.
        keychain.save(secret, SessionStore::tokenKey(1));
        defaults.setData(QStringLiteral("accounts"), Account::encodeList({{1, "A", "a@x.org"}}));
        LoopbackTransport network(QUrl(QStringLiteral("http://127.0.0.1:1/"))); // nothing listens
        RecordingWorkspace workspace;
        ManualClock clock;
        CapturedOutput output;
        {
            SessionStore store({keychain, defaults, shared, network, workspace, clock});
            QTRY_VERIFY(network.sent().size() >= 2); // profile, then spaces
            // Two requests sent does not mean that the second has failed yet; the pause gives its
            // failure time to be printed before the sign-out begins.
            QTest::qWait(50);
            QCoro::Task<void> signOut = store.signOut();
            QTRY_VERIFY(!store.isSignedIn());
        }
        const QByteArray printed = output.text();
        // Shows that the failing path really ran and that its output was captured.
        QVERIFY2(printed.contains("Failed to fetch user info: "), printed.constData());
        QVERIFY2(!printed.contains(secret.toUtf8()), printed.constData());
    }
};

QTEST_GUILESS_MAIN(TestSecretsInOutput)
#include "tst_secretsinoutput.moc"
