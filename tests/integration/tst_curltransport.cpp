// The libcurl transport against real servers on loopback: the devservice, a
// second origin, tinyproxy as the environment's proxy, and nghttpx terminating
// TLS and HTTP/2 in front of the devservice.
#include "DevService.h"
#include "HttpServer.h"
#include "LoopbackTransport.h"
#include "PacedServer.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/CurlTransport.h"
#include "platform/NetworkMonitor.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "service/AppConfig.h"
#include "service/KeychainManager.h"
#include "session/SessionStore.h"
#include "upload/Multipart.h"
#include "upload/UploadManager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <curl/curl.h>

#include <cerrno>

#include <fcntl.h>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using devservice::Fault;
using devservice::RecordedRequest;

// QTest::addColumn and QFETCH carry values through QVariant, so TransportFailure has to be known
// to Qt's meta-type system before failureForResults can use it as a column. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(dropvane::TransportFailure)

namespace {
// init registers this value with the devservice, and userRequest sends it as the bearer token.
// Tests compare the Authorization header that arrived with it.
const QByteArray token = "transport-token-51c9";

// Binding to port 0 lets the kernel pick a port that nothing uses. The probe closes when it goes
// out of scope, which leaves the port for the helper process to bind.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A started process is not yet a listening one, so the helpers' ports are polled until a
// connection succeeds. A refused attempt returns at once, which makes 100 attempts with their 50
// ms pauses about 5 s; attempts that hang for their full 100 ms stretch that to about 15 s.
bool waitUntilListening(quint16 port) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100)) {
            return true;
        }
        // qWait keeps this thread's event loop turning, so servers living in the test process go
        // on working during the pause.
        QTest::qWait(50);
    }
    return false;
}

// A helper process stopped by its own id when the test ends.
struct Helper {
    QProcess process;
    // A failed QVERIFY returns from the test function, and this destructor still runs then, so no
    // helper outlives its test. The process gets 5 s to end by itself before it is killed, and the
    // wait after the kill collects it before QProcess is destroyed.
    ~Helper() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
};

// Restores an environment variable when the test ends.
struct ScopedEnvironment {
    QByteArray name;
    // Empty when the variable was not set at all, which is different from set to an empty value:
    // the destructor unsets it in the first case and writes the empty value back in the second.
    std::optional<QByteArray> saved;
    // The old value is saved before anything changes. A `value` of nullopt removes the variable
    // for the length of the test.
    ScopedEnvironment(const char *variable, const std::optional<QByteArray> &value)
        : name(variable) {
        if (qEnvironmentVariableIsSet(variable)) {
            saved = qgetenv(variable);
        }
        if (value) {
            qputenv(variable, *value);
        } else {
            qunsetenv(variable);
        }
    }
    ~ScopedEnvironment() {
        if (saved) {
            qputenv(name.constData(), *saved);
        } else {
            qunsetenv(name.constData());
        }
    }
};

// Runs the send to its end and hands back the plain result. An outcome without a value becomes a
// default HttpResult, so callers check the result's fields instead of unpacking an optional.
HttpResult sendNow(HttpTransport &transport, const HttpRequest &request) {
    auto outcome = outcomeOf(transport.send(request));
    return outcome.value.value_or(HttpResult{});
}

// The peak of the process's resident memory is reset to what it holds now;
// false where the kernel does not allow it, or where the figure says little:
// AddressSanitizer keeps freed memory aside, so the server's own churn shows.
bool resetPeakResident() {
#ifdef __SANITIZE_ADDRESS__
    return false;
#endif
    // The byte goes out at the latest when `file` closes on return, so the new peak counts from
    // the moment the caller carries on. residentBytes("VmHWM") then covers just the work done
    // after this call.
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS").
qint64 residentBytes(const QByteArray &field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The colon makes the whole name match, so a field whose name merely begins with `field`
        // is passed over.
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return -1;
}
} // namespace

// QtTest calls init and cleanup around every row of a `_data` slot, so each row has a devservice
// with an empty request record. Most tests send through LoopbackTransport, which brings requests
// built for the app's own base URL to a server on loopback. The proxy and TLS tests use
// CurlTransport directly, because there the address in the URL is part of what is checked.
class TestCurlTransport : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Keeps its files below m_dir, so it is declared after it and goes before it, both in cleanup
    // and when the members are destroyed.
    std::unique_ptr<devservice::DevService> m_service;

    // Builds the profile request the way the app does, token and timeout included. No method is
    // set here, and the tests rely on that being a GET; redirectsAreAnswers turns it into a POST
    // where a body is wanted.
    HttpRequest userRequest(const QUrl &base) const {
        return AppConfig::apiRequest(AppConfig::appendingPath(base, QStringLiteral("api/v1/user")),
                                     QString::fromLatin1(token), AppConfig::Timeout::user);
    }

private Q_SLOTS:
    // The token is registered before a test can send anything, so a refused request is never just
    // a matter of a missing account. If listening fails, QtTest does not run the test function.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_service = std::make_unique<devservice::DevService>(m_dir->filePath(QStringLiteral("service")));
        QVERIFY(m_service->listen());
        m_service->addToken(token, QStringLiteral("Transport Tester"));
    }
    // The service goes first, since the directory it stores into is removed with m_dir.
    void cleanup() {
        m_service.reset();
        m_dir.reset();
    }

    void uploadBufferFollowsTheBody_data() {
        QTest::addColumn<qint64>("bodySize");
        // The column is a long, and QtTest checks the type of each value streamed into a row. That
        // is why the sizes are written as 16L * 1024 and not as plain ints.
        QTest::addColumn<long>("buffer");
        QTest::newRow("empty body: libcurl's minimum") << qint64(0) << 16L * 1024;
        QTest::newRow("one byte") << qint64(1) << 16L * 1024;
        QTest::newRow("exactly 16 KiB") << qint64(16 * 1024) << 16L * 1024;
        // 20 * 1024 + 300 is 20,780 bytes, above 16,384 and below 32,768, so the buffer rounds up
        // to the next doubling.
        QTest::newRow("a 20 KiB document with its framing") << qint64(20 * 1024 + 300) << 32L * 1024;
        // 524,287 bytes round up to 524,288, which is also the ceiling: this is the last size
        // where rounding and the upper limit agree. The two rows below are far beyond it and stay
        // at 512 KiB.
        QTest::newRow("just under the largest") << qint64(512 * 1024 - 1) << 512L * 1024;
        QTest::newRow("a 5 MiB piece") << qint64(5 * MiB) << 512L * 1024;
        QTest::newRow("a 20 MiB file") << qint64(20 * MiB + 400) << 512L * 1024;
    }
    // The rows pin down three rules: never below 16 KiB, doubling until the body fits, never above
    // 512 KiB. An exact fit, as with 16 KiB, does not move up a step.
    void uploadBufferFollowsTheBody() {
        QFETCH(qint64, bodySize);
        QFETCH(long, buffer);
        QCOMPARE(CurlTransport::uploadBufferFor(bodySize), buffer);
    }

    void failureForResults_data() {
        // libcurl's codes are cast to int because an enum value would not match the int column.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("osErrno");
        QTest::addColumn<TransportFailure>("failure");
        using F = TransportFailure;
        QTest::newRow("ok") << int(CURLE_OK) << 0 << F::none;
        // CURLE_COULDNT_CONNECT covers many causes, so this row and the four after it share the
        // code and differ in errno alone. They show that errno decides between refused, no route,
        // timed out and other.
        QTest::newRow("refused") << int(CURLE_COULDNT_CONNECT) << ECONNREFUSED << F::refused;
        QTest::newRow("network unreachable") << int(CURLE_COULDNT_CONNECT) << ENETUNREACH << F::noRoute;
        QTest::newRow("host unreachable") << int(CURLE_COULDNT_CONNECT) << EHOSTUNREACH << F::noRoute;
        QTest::newRow("connect timed out") << int(CURLE_COULDNT_CONNECT) << ETIMEDOUT << F::timedOut;
        QTest::newRow("connect, other reason") << int(CURLE_COULDNT_CONNECT) << EACCES << F::other;
        // libcurl's own timeout comes without an errno and must still end as the same failure as
        // the ETIMEDOUT row above.
        QTest::newRow("timeout") << int(CURLE_OPERATION_TIMEDOUT) << 0 << F::timedOut;
        QTest::newRow("reset while sending") << int(CURLE_SEND_ERROR) << ECONNRESET << F::connectionLost;
        QTest::newRow("reset while receiving") << int(CURLE_RECV_ERROR) << ECONNRESET << F::connectionLost;
        QTest::newRow("answer cut short") << int(CURLE_PARTIAL_FILE) << 0 << F::connectionLost;
        QTest::newRow("nothing received") << int(CURLE_GOT_NOTHING) << 0 << F::connectionLost;
        // libcurl gives this code when it wanted to send the body again and could not rewind it.
        // To the app that is a lost connection like the others.
        QTest::newRow("resend refused") << int(CURLE_SEND_FAIL_REWIND) << 0 << F::connectionLost;
        QTest::newRow("stream reset") << int(CURLE_HTTP2_STREAM) << 0 << F::connectionLost;
        QTest::newRow("answer announced too large") << int(CURLE_FILESIZE_EXCEEDED) << 0 << F::answerTooLarge;
        // From here on the server was not reached or could not be talked to, which is no sign of a
        // broken connection. These rows keep such codes from being shown as connectionLost.
        QTest::newRow("host not found") << int(CURLE_COULDNT_RESOLVE_HOST) << 0 << F::other;
        QTest::newRow("certificate") << int(CURLE_PEER_FAILED_VERIFICATION) << 0 << F::other;
        QTest::newRow("TLS handshake") << int(CURLE_SSL_CONNECT_ERROR) << 0 << F::other;
        QTest::newRow("not HTTP") << int(CURLE_WEIRD_SERVER_REPLY) << 0 << F::other;
    }
    void failureForResults() {
        QFETCH(int, code);
        QFETCH(int, osErrno);
        QFETCH(TransportFailure, failure);
        QCOMPARE(CurlTransport::failureFor(code, osErrno), failure);
    }

    // A redirect is the answer: the request is not sent again anywhere, so the
    // bearer token and the body never reach the origin it names.
    void redirectsAreAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withBody");
        // A client that follows a 302 usually turns a POST into a GET and drops the body, while a
        // 307 repeats method and body. Both are tried, with and without a body, since each could
        // leak something different.
        QTest::newRow("302 of a GET") << 302 << false;
        QTest::newRow("302 of a POST") << 302 << true;
        QTest::newRow("307 of a GET") << 307 << false;
        QTest::newRow("307 of a POST") << 307 << true;
    }
    void redirectsAreAnswers() {
        QFETCH(int, status);
        QFETCH(bool, withBody);
        // The second origin takes any request with a 200. If the redirect were followed, the
        // result would show that 200 in place of the redirect's status, and the request would be
        // on record here.
        devservice::HttpServer elsewhere([](const RecordedRequest &) {
            return devservice::HttpResponse{200, "{}", {}};
        });
        QVERIFY(elsewhere.listen());
        Fault fault;
        fault.status = status;
        fault.headers = {{"Location", "http://127.0.0.1:" + QByteArray::number(elsewhere.port()) + "/take"}};
        m_service->injectFault(fault);

        LoopbackTransport transport(m_service->baseUrl());
        HttpRequest request = userRequest(AppConfig::baseURL());
        if (withBody) {
            request.method = "POST";
            request.setRawHeader("Content-Type", "application/json");
            request.body = HttpBody(QByteArray("{\"a\":1}"));
        }
        const HttpResult result = sendNow(transport, request);
        QVERIFY2(!result.failedInTransport(), qPrintable(result.transportDescription));
        QCOMPARE(result.status, std::optional<int>(status));
        QCOMPARE(m_service->requests().size(), 1);
        // The token did go out to the service itself, so its absence at the other origin is not
        // due to a request that never carried it.
        QCOMPARE(m_service->requests().first().header("Authorization"), "Bearer " + token);
        QTest::qWait(100); // a follow-up would be on its way by now
        QCOMPARE(elsewhere.requests().size(), 0);
    }

    // The session's profile and spaces requests carry the token too: their
    // redirects end there as well.
    void sessionRequestsKeepTheTokenOnRedirects() {
        devservice::HttpServer elsewhere([](const RecordedRequest &) {
            return devservice::HttpResponse{200, "{}", {}};
        });
        QVERIFY(elsewhere.listen());
        const QByteArray location = "http://127.0.0.1:" + QByteArray::number(elsewhere.port()) + "/take";
        Fault profile;
        profile.status = 302;
        profile.pathContains = "/user";
        profile.headers = {{"Location", location}};
        m_service->injectFault(profile);
        // The copy keeps the Location header. The path fragment tells the two requests apart, so
        // one meets a 302 and the other a 307.
        Fault spaces = profile;
        spaces.status = 307;
        spaces.pathContains = "/spaces";
        m_service->injectFault(spaces);

        UserDefaults defaults(UserDefaults::standardSuite, m_dir->filePath(QStringLiteral("config")));
        UserDefaults shared(UserDefaults::sharedSuite, m_dir->filePath(QStringLiteral("config")));
        defaults.setData(QStringLiteral("accounts"), Account::encodeList({{1, "A", "a@example.org"}}));
        InMemorySecretStore secrets;
        KeychainManager keychain(secrets);
        // The key is made from id 1, the id of the account saved above. With another id the store
        // would find no token for that account.
        keychain.save(QString::fromLatin1(token), SessionStore::tokenKey(1));
        LoopbackTransport transport(m_service->baseUrl());
        RecordingWorkspace browser;
        ManualClock clock;
        SessionStore store({keychain, defaults, shared, transport, browser, clock});
        // The requests are sent from the event loop, so the count is polled. The wait after it
        // leaves time for a followed redirect to reach the other origin.
        QTRY_COMPARE(m_service->requests().size(), 2); // the profile, then the spaces
        QTest::qWait(100);
        QCOMPARE(elsewhere.requests().size(), 0);
        // A redirect is no refusal of the token: the session stays signed in, and the spaces list
        // stays empty because no usable answer came.
        QVERIFY(store.isSignedIn());
        QVERIFY(store.spaces().isEmpty());
    }

    // The environment's proxy is used for the service's host unless no_proxy names it.
    void proxyFromTheEnvironment_data() {
        // An empty value stands for an unset no_proxy, as the test turns it into nullopt.
        QTest::addColumn<QByteArray>("noProxy");
        QTest::addColumn<bool>("throughProxy");
        QTest::newRow("http_proxy set") << QByteArray() << true;
        QTest::newRow("no_proxy names another host") << QByteArray("example.org") << true;
        QTest::newRow("no_proxy names the host") << QByteArray("example.org,127.0.0.1") << false;
    }
    // Whether the proxy was used is read from the request that arrived, not from the transport:
    // tinyproxy adds a Via header to what it forwards. The request has to succeed on both paths,
    // so a proxy that fails cannot pass for one that was bypassed.
    void proxyFromTheEnvironment() {
        QFETCH(QByteArray, noProxy);
        QFETCH(bool, throughProxy);
        const QString tinyproxy =
            QStandardPaths::findExecutable(QStringLiteral("tinyproxy"), {"/usr/bin", "/usr/sbin"});
        if (tinyproxy.isEmpty()) {
            QSKIP("tinyproxy is missing; scripts/install-deps installs it");
        }
        const quint16 port = freePort();
        const QString config = m_dir->filePath(QStringLiteral("tinyproxy.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("Port " + QByteArray::number(port) +
                   "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 4\nLogLevel Warning\n");
        // Closing writes the buffered configuration to disk before tinyproxy is started and reads
        // it.
        file.close();
        Helper proxy;
        proxy.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -d tinyproxy stays in the foreground. Otherwise it would fork away, and Helper
        // would hold a process that has already ended and could not stop the real one.
        proxy.process.start(tinyproxy, {QStringLiteral("-d"), QStringLiteral("-c"), config});
        QVERIFY(proxy.process.waitForStarted());
        QVERIFY(waitUntilListening(port));

        const ScopedEnvironment httpProxy("http_proxy", "http://127.0.0.1:" + QByteArray::number(port));
        const ScopedEnvironment noProxyVariable(
            "no_proxy", noProxy.isEmpty() ? std::nullopt : std::optional<QByteArray>(noProxy));
        const ScopedEnvironment noProxyUpper("NO_PROXY", std::nullopt);
        CurlTransport transport;
        // The devservice's own address: a proxy connects to what the URL names.
        const HttpResult result = sendNow(transport, userRequest(m_service->baseUrl()));
        QVERIFY2(!result.failedInTransport(), qPrintable(result.transportDescription));
        QCOMPARE(result.status, std::optional<int>(200));
        QCOMPARE(m_service->requests().size(), 1);
        const RecordedRequest received = m_service->requests().first();
        QCOMPARE(received.header("Authorization"), "Bearer " + token);
        QCOMPARE(received.header("Via").contains("tinyproxy"), throughProxy);
    }

    // Once the whole body went out, a connection closed without an answer is
    // the end of the request: it is never sent again, on a fresh connection
    // or on a reused one.
    void connectionClosedAfterTheBodyIsNotResent_data() {
        QTest::addColumn<bool>("reused");
        QTest::newRow("fresh connection") << false;
        QTest::newRow("reused connection") << true;
    }
    // The fault lets the service read the whole body and then close without an answer. The number
    // of recorded uploads tells whether anything was sent again, and the devservice keeps a record
    // of the failed one as well.
    void connectionClosedAfterTheBodyIsNotResent() {
        QFETCH(bool, reused);
        LoopbackTransport transport(m_service->baseUrl());
        FakeNetworkMonitor monitor;
        ManualClock clock;
        UploadManager manager(transport, monitor, clock);
        const QString path = writeFile(*m_dir, QStringLiteral("a.pdf"), patternBytes(3 * MiB));
        const auto upload = [&] {
            return outcomeOf(
                manager.upload(QUrl::fromLocalFile(path), QString::fromLatin1(token), std::nullopt));
        };
        // A first upload that succeeds leaves an idle connection behind for the next one. This is
        // the harder case, as libcurl may by itself repeat a request when a reused connection
        // closes before the first byte of an answer.
        if (reused) {
            QVERIFY(!upload().failed());
        }
        Fault fault;
        fault.kind = Fault::Kind::CloseAfterRequestBody;
        fault.count = 5; // would catch any resend
        // Injected after the first upload, so that one still succeeds and the fault meets the
        // upload under test.
        m_service->injectFault(fault);
        const auto outcome = upload();
        QCOMPARE(outcome.errorDescription, QStringLiteral("No internet connection"));
        QTest::qWait(100);
        const QList<RecordedRequest> sent = m_service->requestsTo("/uploads");
        // With a reused connection the successful first upload counts too: 1 + 1 = 2. A resend
        // would make it 3, or 2 on a fresh connection.
        QCOMPARE(sent.size(), reused ? 2 : 1);
        QVERIFY(sent.last().body.size() > 3 * MiB && sent.last().body.endsWith("--\r\n")); // it arrived whole
        if (reused) {
            // Without this check the row could pass on a second fresh connection and would test
            // nothing new.
            QCOMPARE(sent.first().connectionId, sent.last().connectionId);
        }
    }

    // Three uploads at once over TLS with HTTP/2 share one connection; nghttpx
    // hands them to the devservice over HTTP/1.1.
    void http2UploadsShareOneConnection() {
        const QString nghttpx =
            QStandardPaths::findExecutable(QStringLiteral("nghttpx"), {"/usr/sbin", "/usr/bin"});
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (nghttpx.isEmpty() || openssl.isEmpty()) {
            QSKIP("nghttpx or openssl is missing; scripts/install-deps installs them");
        }
        const QString key = m_dir->filePath(QStringLiteral("key.pem"));
        const QString certificate = m_dir->filePath(QStringLiteral("certificate.pem"));
        QProcess makeCertificate;
        // The origin is an IP address, and certificate checks look for it in subjectAltName, hence
        // the -addext entry. -nodes leaves the key without a passphrase, so nghttpx can load it
        // unattended.
        makeCertificate.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                        "-out", certificate, "-days", "1", "-subj", "/CN=127.0.0.1",
                                        "-addext", "subjectAltName=IP:127.0.0.1"});
        QVERIFY(makeCertificate.waitForFinished(60000));
        QCOMPARE(makeCertificate.exitCode(), 0);

        const quint16 port = freePort();
        Helper proxy;
        // An empty configuration file keeps the machine's own nghttpx settings out. The frontend
        // speaks TLS by default and the backend plain HTTP, which is what the devservice listens
        // for.
        proxy.process.start(
            nghttpx, {QStringLiteral("--conf=/dev/null"), QStringLiteral("--frontend=127.0.0.1,%1").arg(port),
                      QStringLiteral("--backend=127.0.0.1,%1").arg(m_service->port()),
                      QStringLiteral("--workers=1"), QStringLiteral("--no-ocsp"),
                      QStringLiteral("--errorlog-file=") + m_dir->filePath("nghttpx.log"), key, certificate});
        QVERIFY(proxy.process.waitForStarted());
        QVERIFY(waitUntilListening(port));

        CurlTransport transport;
        // A proxy set in the machine's environment would come between the transport and nghttpx
        // and upset the connection count.
        transport.setProxyFromEnvironment(false);
        // The certificate is self-signed and known to no authority on the machine, so the
        // transport must be given it before the first send or the handshake fails.
        transport.setTrustedCertificates(certificate);
        QUrl origin;
        origin.setScheme(QStringLiteral("https"));
        origin.setHost(QStringLiteral("127.0.0.1"));
        origin.setPort(port);
        origin.setPath(QStringLiteral("/"));
        const QUrl url = AppConfig::appendingPath(origin, QStringLiteral("api/v1/uploads"));

        // The requests the engine builds for a direct upload, at the TLS origin.
        QList<QByteArray> contents;
        QList<HttpRequest> requests;
        for (quint32 i = 0; i < 3; ++i) {
            // Each file has its own length, 4 MiB plus 0, 1 or 2 bytes, and its own seed, so no
            // two bodies can be taken for each other.
            contents.append(patternBytes(4 * MiB + i, i + 1));
            const QString path = writeFile(*m_dir, QStringLiteral("f%1.pdf").arg(i), contents.last());
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(fd >= 0);
            // `file` goes out of scope at the end of each turn, before anything is sent. The
            // FileRange in the request's body carries the open file on to the transfer.
            const auto file = std::make_shared<const BodyFile>(fd, path);
            // The same boundary goes into the Content-Type header and into the body. If they
            // differed, the service could not find the parts.
            const QString boundary = Multipart::newBoundary();
            HttpRequest request =
                AppConfig::apiRequest(url, QString::fromLatin1(token), AppConfig::Timeout::uploads,
                                      "multipart/form-data; boundary=" + boundary.toUtf8());
            request.method = "POST";
            request.body = Multipart::directBody(boundary, std::nullopt, QStringLiteral("f%1.pdf").arg(i),
                                                 QStringLiteral("application/pdf"),
                                                 HttpBody::FileRange{file, 0, contents.last().size()});
            requests.append(request);
        }
        // A QCoro task starts running when it is called, so all three uploads are under way before
        // the first is waited for.
        QCoro::Task<HttpResult> first = transport.send(requests[0]);
        QCoro::Task<HttpResult> second = transport.send(requests[1]);
        QCoro::Task<HttpResult> third = transport.send(requests[2]);
        QList<HttpResult> results;
        // Tasks can be moved but not copied, so the loop goes over pointers. Results are added in
        // the order of the requests, which lets results[i] be checked against contents[i].
        for (QCoro::Task<HttpResult> *task : {&first, &second, &third}) {
            results.append(outcomeOf(std::move(*task)).value.value_or(HttpResult{}));
        }
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(!results[i].failedInTransport(), qPrintable(results[i].transportDescription));
            QCOMPARE(results[i].status, std::optional<int>(201));
            QFile stored(m_service->storedFilePath(UploadResponse::decode(results[i].body).upload.id));
            QVERIFY(stored.open(QIODevice::ReadOnly));
            QVERIFY(stored.readAll() == contents[i]);
        }
        QCOMPARE(transport.lastHttpVersion(), 2);
        // Three simultaneous uploads over HTTP/1.1 would need three connections. The check by
        // waitUntilListening opened its own socket and is not in this count.
        QCOMPARE(transport.connectionsOpened(), 1);
        QCOMPARE(m_service->requestsTo("/uploads").size(), 3);
    }

    // Every answer is read into memory, so its size is bounded: one larger
    // than the limit ends the request as an answer too large, having kept
    // no more than the limit, however it is framed and whether or not its
    // size was announced.
    void answersAreBounded_data() {
        // The framing is passed as an int because the enum is not registered as a meta-type; the
        // test casts it back.
        QTest::addColumn<int>("framing");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("fits");
        constexpr qint64 limit = HttpTransport::maxAnswerBytes;
        const int length = int(PacedServer::Framing::length);
        const int chunked = int(PacedServer::Framing::chunked);
        const int untilClose = int(PacedServer::Framing::untilClose);
        // The limit itself still fits. Together with the rows one byte over, it fixes the border
        // exactly, both for a length known beforehand and for one found out while reading.
        QTest::newRow("exactly the limit, its length announced") << length << limit << limit << true;
        QTest::newRow("exactly the limit, chunked") << chunked << qint64(0) << limit << true;
        QTest::newRow("a byte over, its length announced") << length << limit + 1 << limit + 1 << false;
        QTest::newRow("a byte over, chunked") << chunked << qint64(0) << limit + 1 << false;
        // The announced size alone, 1024 MiB, is enough to refuse this answer before its body is
        // read. A total of -1 lets the server go on to its cap of 64 MiB if the client keeps
        // reading.
        QTest::newRow("a gigabyte announced, sent without end")
            << length << 1024 * MiB << qint64(-1) << false;
        // No size is announced here or in the next row, so the limit has to be noticed while bytes
        // arrive.
        QTest::newRow("chunked without end") << chunked << qint64(0) << qint64(-1) << false;
        QTest::newRow("no length, without end") << untilClose << qint64(0) << qint64(-1) << false;
    }
    void answersAreBounded() {
        QFETCH(int, framing);
        QFETCH(qint64, announced);
        QFETCH(qint64, total);
        QFETCH(bool, fits);
        // The fields left out keep their defaults: no burst and no tick, so the server sends as
        // fast as the client reads.
        PacedServer server({PacedServer::Framing(framing), announced, total});
        QVERIFY(server.listen());
        LoopbackTransport transport(server.origin());
        // The order matters: the peak is reset first, then the present size is taken as the base,
        // then the request runs. An older, higher peak from another test would otherwise count as
        // growth.
        const bool peakResetWorks = resetPeakResident();
        const qint64 residentBefore = residentBytes("VmRSS");

        const HttpResult result = sendNow(transport, userRequest(AppConfig::baseURL()));
        // Read right after the request, before further work can raise the peak. The server lives
        // in this same process, so its queued data is part of the figure, which is one reason for
        // the 8 MiB of slack below.
        const qint64 peakGrowth = residentBytes("VmHWM") - residentBefore;
        if (fits) {
            QVERIFY2(!result.failedInTransport(), qPrintable(result.transportDescription));
            QCOMPARE(result.status, std::optional<int>(200));
            QCOMPARE(result.body.size(), total);
            QVERIFY(transport.largestAnswerBuffered() <= HttpTransport::maxAnswerBytes);
            return;
        }
        if (peakResetWorks) {
            // The limit and a little: never the 64 MiB the server had to give.
            QVERIFY2(peakGrowth < HttpTransport::maxAnswerBytes + 8 * MiB,
                     qPrintable(QStringLiteral("peak grew by %1 bytes").arg(peakGrowth)));
        } else {
            qInfo(
                "the peak of resident memory cannot be measured here; only the transport's count is checked");
        }
        QVERIFY2(transport.largestAnswerBuffered() <= HttpTransport::maxAnswerBytes,
                 qPrintable(QString::number(transport.largestAnswerBuffered())));
        QCOMPARE(result.transportError, TransportFailure::answerTooLarge);
        QCOMPARE(result.transportDescription, QStringLiteral("The answer was larger than 8 MiB"));
        // The person uploading is shown the general message, while the exact reason stays in
        // transportDescription.
        QCOMPARE(
            UploadManager::transportError(result.transportError, result.transportDescription)->description(),
            QStringLiteral("Invalid response from server"));
        // The client gave up long before the end of what the server had to send.
        QVERIFY2(server.bodyBytesSent() < PacedServer::cap / 2,
                 qPrintable(QString::number(server.bodyBytesSent())));
    }

    // A server that trickles its answer no longer holds the request: it fails
    // within one timeout (shortened to a second here) of the pace falling
    // below the minimum, while a slow but steady answer is taken whole.
    void slowAnswersFailWithinTheTimeout_data() {
        QTest::addColumn<qint64>("burst");
        QTest::addColumn<qint64>("tickBytes");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("completes");
        // One byte every 50 ms is 20 bytes a second. The connection is never idle for long, so a
        // timeout that just watched for silence would not end it.
        QTest::newRow("a byte every 50 ms") << qint64(0) << qint64(1) << qint64(-1) << false;
        // The burst lifts the average pace over the whole answer. The row shows that a fast start
        // does not buy time for the trickle that follows.
        QTest::newRow("256 KiB at once, then a byte every 50 ms")
            << qint64(256 * 1024) << qint64(1) << qint64(-1) << false;
        // 60 KiB in steps of 2 KiB take 30 ticks, and 30 times 50 ms is 1.5 s. At about 40 KiB a
        // second the answer stays above the minimum pace although it lasts longer than the
        // timeout.
        QTest::newRow("2 KiB every 50 ms for 1.5 s")
            << qint64(0) << qint64(2048) << qint64(60 * 1024) << true;
    }
    void slowAnswersFailWithinTheTimeout() {
        QFETCH(qint64, burst);
        QFETCH(qint64, tickBytes);
        QFETCH(qint64, total);
        QFETCH(bool, completes);
        // An endless row still needs a Content-Length. 1,000,000 is far more than the 262,144
        // bytes of the burst plus a few single ones, so the answer cannot look complete before the
        // timeout.
        const qint64 announced = total >= 0 ? total : 1'000'000;
        PacedServer server({PacedServer::Framing::length, announced, total, burst, tickBytes, 50ms});
        QVERIFY(server.listen());
        LoopbackTransport transport(server.origin());
        // Set before the send, so that the request runs with one second in place of the timeout
        // AppConfig gave it.
        transport.setTimeoutOverride(1000);
        QElapsedTimer timer;
        timer.start();
        const HttpResult result = sendNow(transport, userRequest(AppConfig::baseURL()));
        const qint64 took = timer.elapsed();
        if (completes) {
            QVERIFY2(!result.failedInTransport(), qPrintable(result.transportDescription));
            QCOMPARE(result.body.size(), total);
            // The body took longer than the 1000 ms timeout and still came whole, so the timeout
            // is no limit on the length of the transfer. The margin above 1000 keeps a borderline
            // run from proving this by chance.
            QVERIFY2(took > 1200, qPrintable(QString::number(took))); // it outlived the timeout
            return;
        }
        QCOMPARE(result.transportError, TransportFailure::timedOut);
        QCOMPARE(result.transportDescription,
                 QStringLiteral("Too little data moved within the time allowed"));
        QCOMPARE(
            UploadManager::transportError(result.transportError, result.transportDescription)->description(),
            QStringLiteral("Upload timed out - try again"));
        // One timeout, a slice of it, and room for a busy machine.
        QVERIFY2(took >= 1000 && took < 3000, qPrintable(QString::number(took)));
    }

    // The upload engine shows such answers as an invalid response and a
    // timeout, and the upload slot is free again.
    void uploadsEndOnHostileAnswers_data() {
        // Zero gives a flood and one byte gives a trickle: the value sets both the bytes per tick
        // and, in the test, whether there is a tick at all.
        QTest::addColumn<qint64>("tickBytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("an answer without end") << qint64(0) << "Invalid response from server";
        QTest::newRow("an answer trickled") << qint64(1) << "Upload timed out - try again";
    }
    // The same two kinds of answer as in the tests above, met this time through UploadManager.
    // What is compared is the message the person would read, and the time shows that the failure
    // reaches the caller without a long wait.
    void uploadsEndOnHostileAnswers() {
        QFETCH(qint64, tickBytes);
        QFETCH(QString, error);
        // In order: chunked framing, nothing announced, no end, no burst, then the pace. With a
        // tick of 0 ms the server sends as fast as it is read; with 50 ms it trickles.
        PacedServer::Plan plan{PacedServer::Framing::chunked, 0, -1, 0, tickBytes, tickBytes ? 50ms : 0ms};
        PacedServer server(plan);
        QVERIFY(server.listen());
        LoopbackTransport transport(server.origin());
        transport.setTimeoutOverride(1000);
        FakeNetworkMonitor monitor;
        ManualClock clock;
        UploadManager manager(transport, monitor, clock);
        // PacedServer answers once the whole request has arrived, so a small file gets to the
        // answer quickly and leaves the measured time to the answer itself.
        const QString path = writeFile(*m_dir, QStringLiteral("a.pdf"), patternBytes(64 * 1024));
        QElapsedTimer timer;
        timer.start();
        const auto outcome =
            outcomeOf(manager.upload(QUrl::fromLocalFile(path), QString::fromLatin1(token), std::nullopt));
        QCOMPARE(outcome.errorDescription, error);
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        // The bound on memory holds for an upload's answer as it does for the profile request in
        // answersAreBounded.
        QVERIFY(transport.largestAnswerBuffered() <= HttpTransport::maxAnswerBytes);
    }
};

// Gives the tests a QCoreApplication, whose event loop serves the devservice, the other local
// servers and the transport, and needs no display.
QTEST_GUILESS_MAIN(TestCurlTransport)
#include "tst_curltransport.moc"
