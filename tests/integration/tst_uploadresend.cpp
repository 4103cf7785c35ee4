// What the service may have stored is never sent again by itself: not by the
// queue when the network comes back, nor by libcurl on a fresh connection after
// a kept-alive one died. And a session id from an init answer never leads the
// pieces, with the token, anywhere but to that session. Against a hostile
// server on loopback that reads each request whole before it misbehaves.
#include "HostileServer.h"
#include "LoopbackTransport.h"
#include "SessionQueueFixture.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;

using Action = HostileServer::Action;
using State = UploadQueue::State;

Q_DECLARE_METATYPE(dropvane::test::HostileServer::Action)
Q_DECLARE_METATYPE(dropvane::TransportFailure)
Q_DECLARE_METATYPE(dropvane::UploadQueue::State)

namespace dropvane {
// So that a failed comparison names the states.
char *toString(const UploadQueue::State &state) {
    static const char *const kinds[] = {"waiting", "uploading", "complete", "failed", "held"};
    const QByteArray text = QByteArray(kinds[int(state.kind)]) + ' ' + state.message.toUtf8();
    return qstrdup(text.constData());
}
} // namespace dropvane

namespace {
const QByteArray stored = R"({"message":"ok","upload":{"id":"u","filename":"a.pdf","size":1,)"
                          R"("size_formatted":"1 B","mime_type":"application/pdf","status":"pending"}})";
const QString noInternet = QStringLiteral("No internet connection");
const QString invalidResponse = QStringLiteral("Invalid response from server");
constexpr qint64 chunkedSize = FileLimits::chunkedUploadThreshold + 1; // five pieces
constexpr int pieces = 5;

QByteArray sessionAnswer(const QString &id) {
    const QJsonObject session{{QStringLiteral("id"), id},
                              {QStringLiteral("chunk_size"), FileLimits::chunkSize},
                              {QStringLiteral("total_chunks"), pieces},
                              {QStringLiteral("expires_at"), QStringLiteral("2030-01-01T00:00:00Z")}};
    return QJsonDocument(QJsonObject{{QStringLiteral("message"), QStringLiteral("ok")},
                                     {QStringLiteral("session"), session}})
        .toJson(QJsonDocument::Compact);
}

// The queue over the real transport, aimed at the hostile server.
struct Harness {
    explicit Harness(HostileServer::Handler handler)
        : server(std::move(handler)) {
        QVERIFY(server.listen());
        transport = std::make_unique<LoopbackTransport>(server.origin());
        app.manager = std::make_unique<UploadManager>(*transport, *app.netMonitor, *app.clock);
        app.start(true);
    }
    void add(const QString &path) {
        app.queue->enqueue({QUrl::fromLocalFile(path)});
        QTRY_VERIFY_WITH_TIMEOUT(!app.queue->isBusy(), 30000);
    }
    // The network goes and comes back for longer than the queue waits, and
    // whatever the queue then sends is given time to finish.
    void flap() {
        app.netMonitor->send(false);
        settle();
        app.netMonitor->send(true);
        settle();
        app.clock->advance(UploadQueue::reconnectSettle);
        settle();
        QTRY_VERIFY_WITH_TIMEOUT(!app.queue->isBusy(), 30000);
    }
    State state() const { return app.queue->items().first().state; }

    HostileServer server;
    std::unique_ptr<LoopbackTransport> transport;
    SessionQueueFixture app;
};

const QByteArray uploads = "/api/v1/uploads";
const QByteArray init = "/api/v1/uploads/chunked/init";
const QByteArray chunk = "/chunk";
const QByteArray complete = "/complete";
} // namespace

class TestUploadResend : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;

private Q_SLOTS:
    // The service read the whole direct upload; its answer never came back,
    // or was larger than any answer kept. The row fails and stays failed
    // through a network that goes and comes back: stored once.
    void directUploadWhoseAnswerIsLostIsStoredOnce_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("closed after the body") << Action::close() << noInternet;
        QTest::newRow("reset after the body") << Action::reset() << noInternet;
        QTest::newRow("answer over 8 MiB, announced") << Action::huge() << invalidResponse;
        QTest::newRow("answer over 8 MiB, in chunks") << Action::hugeChunked() << invalidResponse;
    }
    void directUploadWhoseAnswerIsLostIsStoredOnce() {
        QFETCH(Action, action);
        QFETCH(QString, message);
        Harness h([&](const HostileServer::Request &) { return action; });
        h.add(writeFile(m_files, QStringLiteral("a.pdf"), "%PDF-1.4 document"));
        QCOMPARE(h.state(), State::failed(message));
        QCOMPARE(h.server.count("POST", uploads), 1);
        QCOMPARE(h.server.requests().first().body.contains("%PDF-1.4 document"), true);

        h.flap();
        QCOMPARE(h.server.count("POST", uploads), 1);
        QCOMPARE(h.state(), State::failed(message));
    }

    // `complete` was read whole and its answer lost: one session, one
    // `complete`, however the network moves afterwards.
    void chunkedUploadWhoseCompleteIsLostIsStoredOnce_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("closed") << Action::close() << noInternet;
        QTest::newRow("reset") << Action::reset() << noInternet;
        QTest::newRow("answer over 8 MiB") << Action::huge() << invalidResponse;
    }
    void chunkedUploadWhoseCompleteIsLostIsStoredOnce() {
        QFETCH(Action, action);
        QFETCH(QString, message);
        Harness h([&](const HostileServer::Request &r) {
            if (r.path.endsWith(init)) {
                return Action::answer(201, sessionAnswer(QStringLiteral("s1")));
            }
            if (r.path.endsWith(chunk)) {
                return Action::answer(200, R"({"message":"ok"})");
            }
            return action;
        });
        h.add(writeSparseFile(m_files, QStringLiteral("big.pdf"), chunkedSize));
        QCOMPARE(h.state(), State::failed(message));
        QCOMPARE(h.server.count("POST", init), 1);
        QCOMPARE(h.server.count("POST", chunk), pieces);
        QCOMPARE(h.server.count("POST", complete), 1);

        h.flap();
        QCOMPARE(h.server.count("POST", init), 1);
        QCOMPARE(h.server.count("POST", complete), 1);
        QCOMPARE(h.state(), State::failed(message));
    }

    // The pieces came on one kept-alive connection, which then died: closed
    // by the server once it answered the last piece, or once it read
    // `complete` (and stored the document) without answering. libcurl's own
    // resend on a fresh connection would make a second `complete`, which the
    // service answers 404: a stored document shown as failed.
    void keptAliveConnectionThatDiesNeverRepeatsComplete_data() {
        QTest::addColumn<bool>("closeAfterLastPiece");
        QTest::addColumn<State>("outcome");
        QTest::newRow("closed after the last piece's answer") << true << State::complete();
        QTest::newRow("closed under complete") << false << State::failed(noInternet);
    }
    void keptAliveConnectionThatDiesNeverRepeatsComplete() {
        QFETCH(bool, closeAfterLastPiece);
        QFETCH(State, outcome);
        int piecesSeen = 0;
        int completes = 0;
        Harness h([&](const HostileServer::Request &r) {
            if (r.path.endsWith(init)) {
                return Action::answer(201, sessionAnswer(QStringLiteral("s1")));
            }
            if (r.path.endsWith(chunk)) {
                const bool last = ++piecesSeen == pieces;
                return last && closeAfterLastPiece ? Action::answerThenClose(200, R"({"message":"ok"})")
                                                   : Action::answer(200, R"({"message":"ok"})");
            }
            // The first `complete` stores the document; a repeat finds no session.
            if (++completes > 1) {
                return Action::answer(404, R"({"message":"Upload session not found"})");
            }
            return closeAfterLastPiece ? Action::answer(201, stored) : Action::close();
        });
        h.add(writeSparseFile(m_files, QStringLiteral("big.pdf"), chunkedSize));
        QCOMPARE(h.server.count("POST", complete), 1);
        QCOMPARE(h.state(), outcome);
        // The pieces shared a connection; `complete` came on one of its own.
        const QList<HostileServer::Request> &requests = h.server.requests();
        QVERIFY(std::any_of(requests.begin(), requests.end(),
                            [](const HostileServer::Request &r) { return r.onConnection > 1; }));
        QCOMPARE(requests.last().onConnection, 1);

        h.flap();
        QCOMPARE(h.server.count("POST", complete), 1);
        QCOMPARE(h.server.count("POST", init), 1);
    }

    // The transport alone, after a GET left a kept-alive connection: the
    // server reads the first POST whole and closes without answering. libcurl
    // sends a request again on a new connection when nothing came back on a
    // reused one, unless body bytes went out (the body cannot be rewound). One
    // that may not repeat never goes twice: without a body it never rides a
    // reused connection. One that may repeat still does, as before.
    void deadKeptAliveConnectionAndRepeats_data() {
        QTest::addColumn<bool>("withBody");
        QTest::addColumn<bool>("mayRepeat");
        QTest::addColumn<bool>("freshConnection");
        QTest::addColumn<int>("posts");
        QTest::addColumn<TransportFailure>("failure");
        using F = TransportFailure;
        QTest::newRow("body, may not repeat") << true << false << false << 1 << F::connectionLost;
        QTest::newRow("body, may repeat") << true << true << false << 1 << F::connectionLost;
        QTest::newRow("no body, may not repeat") << false << false << true << 1 << F::connectionLost;
        QTest::newRow("no body, may repeat") << false << true << false << 2 << F::none;
    }
    void deadKeptAliveConnectionAndRepeats() {
        QFETCH(bool, withBody);
        QFETCH(bool, mayRepeat);
        QFETCH(bool, freshConnection);
        QFETCH(int, posts);
        QFETCH(TransportFailure, failure);
        bool dropped = false;
        HostileServer server([&](const HostileServer::Request &r) {
            if (r.method == "POST" && !dropped) {
                dropped = true;
                return Action::close();
            }
            return Action::answer(200, "{}");
        });
        QVERIFY(server.listen());
        LoopbackTransport transport(server.origin());
        HttpRequest primer;
        primer.url = QUrl(QStringLiteral("http://127.0.0.1:8787/api/v1/user"));
        const HttpResult first = outcomeOf(transport.send(primer)).value.value();
        QCOMPARE(first.status, 200);

        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(QStringLiteral("http://127.0.0.1:8787/api/v1/uploads/chunked/s1/complete"));
        request.mayRepeat = mayRepeat;
        if (withBody) {
            request.body = HttpBody(QByteArray(4096, 'd'));
        }
        const HttpResult result = outcomeOf(transport.send(request)).value.value();
        QCOMPARE(result.transportError, failure);
        QCOMPARE(server.count("POST", complete), posts);
        const HostileServer::Request &post = server.requests().at(1);
        QCOMPARE(post.onConnection == 1, freshConnection);
        // With a body, libcurl itself refused to send it again (CURLE_SEND_FAIL_REWIND).
        if (withBody) {
            QVERIFY2(result.transportDescription.contains(QStringLiteral("rewind")),
                     qPrintable(result.transportDescription));
        }
    }

    // An init answer whose session id is not one plain path segment is an
    // invalid response: no piece and no `complete` is sent anywhere.
    void sessionIdMustBeOnePlainSegment_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("climbs to logout") << QStringLiteral("../../../../logout") << false;
        QTest::newRow("two segments") << QStringLiteral("a/b") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("encoded dots") << QStringLiteral("%2e%2e") << false;
        QTest::newRow("query") << QStringLiteral("x?y") << false;
        QTest::newRow("129 characters") << QString(129, u'a') << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("plain") << QStringLiteral("Sess-01_a.b") << true;
        QTest::newRow("128 characters") << QString(128, u'a') << true;
    }
    void sessionIdMustBeOnePlainSegment() {
        QFETCH(QString, id);
        QFETCH(bool, accepted);
        Harness h([&](const HostileServer::Request &r) {
            if (r.path.endsWith(init)) {
                return Action::answer(201, sessionAnswer(id));
            }
            if (r.path.endsWith(chunk)) {
                return Action::answer(200, R"({"message":"ok"})");
            }
            if (r.path.endsWith(complete)) {
                return Action::answer(201, stored);
            }
            return Action::answer(200, R"({"message":"ok"})");
        });
        h.add(writeSparseFile(m_files, QStringLiteral("big.pdf"), chunkedSize));
        if (!accepted) {
            QCOMPARE(h.state(), State::failed(invalidResponse));
            QCOMPARE(h.server.requests().size(), 1);
            QCOMPARE(h.server.requests().first().path, init);
            return;
        }
        QCOMPARE(h.state(), State::complete());
        QCOMPARE(h.server.count("POST", chunk), pieces);
        QCOMPARE(h.server.count("POST", complete), 1);
        for (const HostileServer::Request &r : h.server.requests()) {
            QVERIFY2(r.path == init || r.path.startsWith("/api/v1/uploads/chunked/" + id.toLatin1() + '/'),
                     r.path.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestUploadResend)
#include "tst_uploadresend.moc"
