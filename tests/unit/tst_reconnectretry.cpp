// Rows that failed only because the network was missing, of which the service
// cannot have stored anything, are sent again, once, when it returns and stays
// for a moment, while their account is still signed in; nothing else is
// retried by itself.
#include "SessionQueueFixture.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(dropvane::test::FakeAnswer)

using State = UploadQueue::State;

namespace {
const QByteArray stored = R"({"message":"ok","upload":{"id":"u","filename":"a.pdf","size":1,)"
                          R"("size_formatted":"1 B","mime_type":"application/pdf","status":"pending"}})";
const QString noInternet = QStringLiteral("No internet connection");

int sentTo(const FakeHttpTransport &network, const QString &pathEnd) {
    int count = 0;
    for (const auto &sent : network.sent()) {
        count += sent.request.url.path().endsWith(pathEnd) ? 1 : 0;
    }
    return count;
}
int uploadsSent(const FakeHttpTransport &network) {
    return sentTo(network, QStringLiteral("/uploads"));
}
} // namespace

class TestReconnectRetry : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionQueueFixture> m_app;
    std::unique_ptr<QTemporaryDir> m_files;
    QList<FakeAnswer> m_answers; // one per upload request, then success

    void enqueue(const QString &name) {
        m_app->queue->enqueue({QUrl::fromLocalFile(writeFile(*m_files, name, "a"))});
        settle();
    }
    State stateOf(int row) const { return m_app->queue->items().at(row).state; }
    void network(bool up) {
        m_app->netMonitor->send(up);
        settle();
    }
    void advance(Milliseconds by) {
        m_app->clock->advance(by);
        settle();
    }

private Q_SLOTS:
    void init() {
        m_files = std::make_unique<QTemporaryDir>();
        m_app = std::make_unique<SessionQueueFixture>();
        m_answers.clear();
        m_app->network->handle("POST", "/api/v1/uploads", [this](const FakeHttpTransport::Sent &) {
            return m_answers.isEmpty() ? FakeAnswer::json(201, stored) : m_answers.takeFirst();
        });
        m_app->start(true);
    }
    void cleanup() {
        m_app.reset();
        m_files.reset();
    }

    // Started offline: the row fails at once without sending, and goes by
    // itself one settle period after the network came back.
    void offlineRowGoesWhenTheNetworkReturns() {
        network(false);
        enqueue(QStringLiteral("a.pdf"));
        QCOMPARE(stateOf(0), State::failed(noInternet));
        QCOMPARE(uploadsSent(*m_app->network), 0);

        network(true);
        advance(UploadQueue::reconnectSettle - 1ms);
        QCOMPARE(stateOf(0), State::failed(noInternet));
        advance(1ms);
        QCOMPARE(stateOf(0), State::complete());
        QCOMPARE(uploadsSent(*m_app->network), 1);
        QVERIFY(!m_app->queue->isBusy());
    }

    // Which failures of a direct upload come back by themselves: only the
    // missing network met before anything went out. A connection lost after
    // the upload went out may have stored it, and so may an answer too large
    // to read: sent again, it could be stored twice.
    void onlyNetworkFailuresAreRetried_data() {
        QTest::addColumn<FakeAnswer>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("retried");
        QTest::newRow("connection lost")
            << FakeAnswer::failure(TransportFailure::connectionLost, "reset") << noInternet << false;
        QTest::newRow("answer too large")
            << FakeAnswer::failure(TransportFailure::answerTooLarge, "The answer was larger than 8 MiB")
            << "Invalid response from server" << false;
        QTest::newRow("no route") << FakeAnswer::failure(TransportFailure::noRoute, "no route") << noInternet
                                  << true;
        QTest::newRow("server error") << FakeAnswer::json(500, "{}") << "Server error (500)" << false;
        QTest::newRow("refused") << FakeAnswer::failure(TransportFailure::refused, "Connection refused")
                                 << "Network error: Connection refused" << false;
        QTest::newRow("timeout") << FakeAnswer::failure(TransportFailure::timedOut, "slow")
                                 << "Upload timed out - try again" << false;
    }
    void onlyNetworkFailuresAreRetried() {
        QFETCH(FakeAnswer, failure);
        QFETCH(QString, message);
        QFETCH(bool, retried);
        m_answers = {failure};
        enqueue(QStringLiteral("a.pdf"));
        QCOMPARE(stateOf(0), State::failed(message));
        network(false);
        network(true);
        advance(UploadQueue::reconnectSettle);
        QCOMPARE(stateOf(0), retried ? State::complete() : State::failed(message));
        QCOMPARE(uploadsSent(*m_app->network), retried ? 2 : 1);
    }

    // One retry by itself per failure the user has seen: a second loss of the
    // network leaves the row for the user, whose retry allows one more.
    void retriedOnceUntilTheUserRetries() {
        const FakeAnswer lost = FakeAnswer::failure(TransportFailure::noRoute, "no route");
        m_answers = {lost, lost, lost};
        enqueue(QStringLiteral("a.pdf"));
        network(false);
        network(true);
        advance(UploadQueue::reconnectSettle);
        QCOMPARE(uploadsSent(*m_app->network), 2);
        QCOMPARE(stateOf(0), State::failed(noInternet));

        network(false);
        network(true);
        advance(10 * UploadQueue::reconnectSettle);
        QCOMPARE(uploadsSent(*m_app->network), 2);
        QCOMPARE(stateOf(0), State::failed(noInternet));

        m_app->queue->retry(m_app->queue->items().first().id);
        settle();
        QCOMPARE(uploadsSent(*m_app->network), 3);
        network(false);
        network(true);
        advance(UploadQueue::reconnectSettle);
        QCOMPARE(uploadsSent(*m_app->network), 4);
        QCOMPARE(stateOf(0), State::complete());
    }

    // A chunked upload whose init was lost stored nothing: it goes again, and
    // starts a session of its own.
    void chunkedUploadLostBeforeCompleteIsRetried() {
        int inits = 0;
        m_app->network->handle("POST", "/api/v1/uploads/chunked/init", [&](const FakeHttpTransport::Sent &) {
            return ++inits == 1 ? FakeAnswer::failure(TransportFailure::connectionLost, "reset")
                                : FakeAnswer::json(500, "{}");
        });
        m_app->queue->enqueue({QUrl::fromLocalFile(writeSparseFile(
            *m_files, QStringLiteral("big.pdf"), UploadManager::chunkedUploadThreshold + 1))});
        QTRY_VERIFY(!m_app->queue->isBusy());
        QCOMPARE(stateOf(0), State::failed(noInternet));
        network(false);
        network(true);
        advance(UploadQueue::reconnectSettle);
        QTRY_VERIFY(!m_app->queue->isBusy());
        QCOMPARE(inits, 2);
        QCOMPARE(stateOf(0), State::failed(QStringLiteral("Server error (500)")));
    }

    // A row that failed offline belongs to the account it was added under:
    // once that account is signed out or removed, the row is not sent by
    // itself with its token when the network returns.
    void notSentForAnAccountNoLongerSignedIn_data() {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("signed out") << true;
        QTest::newRow("account removed") << false;
    }
    void notSentForAnAccountNoLongerSignedIn() {
        QFETCH(bool, signOut);
        network(false);
        enqueue(QStringLiteral("a.pdf"));
        QCOMPARE(stateOf(0), State::failed(noInternet));
        if (signOut) {
            m_app->session->startSignOut();
        } else {
            m_app->session->removeAccount(1);
        }
        settle();
        QVERIFY(!m_app->session->isSignedIn());
        m_app->network->clearSent();

        network(true);
        advance(UploadQueue::reconnectSettle);
        QCOMPARE(m_app->network->sent().size(), 0);
        QCOMPARE(stateOf(0), State::failed(noInternet));
    }

    // A network that drops again within the settle period retries nothing
    // until it has stayed back for the whole period.
    void flappingNetworkWaitsForCalm() {
        network(false);
        enqueue(QStringLiteral("a.pdf"));
        network(true);
        advance(UploadQueue::reconnectSettle / 2);
        network(false);
        advance(5 * UploadQueue::reconnectSettle);
        QCOMPARE(stateOf(0), State::failed(noInternet));
        QCOMPARE(uploadsSent(*m_app->network), 0);
        network(true);
        advance(UploadQueue::reconnectSettle);
        QCOMPARE(stateOf(0), State::complete());
    }

    // A row that failed out of sight and then went by itself is one document
    // sent: the summary does not count its failure too.
    void aRowSentAgainByItselfCountsOnce() {
        network(false);
        enqueue(QStringLiteral("a.pdf"));
        QCOMPARE(m_app->queue->unseenFailed(), 1);
        network(true);
        advance(UploadQueue::reconnectSettle);
        QCOMPARE(stateOf(0), State::complete());
        QCOMPARE(m_app->queue->unseenFailed(), 0);
        QCOMPARE(m_app->queue->unseenSent(), 1);
        advance(UploadQueue::quietSeconds);
        QCOMPARE(m_app->notifier->posted.size(), 1);
        QCOMPARE(m_app->notifier->posted.first().title, QStringLiteral("1 document uploaded"));
        QVERIFY2(!m_app->notifier->posted.first().body.contains(QStringLiteral("couldn't")),
                 qPrintable(m_app->notifier->posted.first().body));
    }

    // The same for "Try again": the failure it undoes is not reported, and a
    // second failure counts once.
    void aRowTriedAgainCountsItsLastOutcomeOnly() {
        const FakeAnswer lost = FakeAnswer::failure(TransportFailure::noRoute, "no route");
        m_answers = {lost, lost};
        enqueue(QStringLiteral("a.pdf"));
        QCOMPARE(m_app->queue->unseenFailed(), 1);
        m_app->queue->retry(m_app->queue->items().first().id);
        settle();
        QCOMPARE(stateOf(0), State::failed(noInternet));
        QCOMPARE(m_app->queue->unseenFailed(), 1);
        advance(UploadQueue::quietSeconds);
        QCOMPARE(m_app->notifier->posted.size(), 1);
        QCOMPARE(m_app->notifier->posted.first().title, QStringLiteral("1 document couldn't be uploaded"));
    }

    // "Try again" on a row that has not failed does nothing: the quiet period
    // under way keeps its end.
    void tryAgainOnARowThatDidNotFailLeavesTheQuietPeriod() {
        enqueue(QStringLiteral("a.pdf"));
        QCOMPARE(stateOf(0), State::complete());
        QCOMPARE(m_app->queue->unseenSent(), 1);
        advance(UploadQueue::quietSeconds - 5s);
        m_app->queue->retry(m_app->queue->items().first().id);
        m_app->queue->retry(QUuid::createUuid());
        settle();
        QCOMPARE(uploadsSent(*m_app->network), 1);
        QVERIFY(m_app->notifier->posted.isEmpty());
        advance(5s);
        QCOMPARE(m_app->notifier->posted.size(), 1);
    }

    // Several rows go back in their order, three at a time; a removed row
    // and a completed one stay as they are.
    void rowsGoBackInOrderAndRemovedOnesStayGone() {
        network(false);
        for (int i = 1; i <= 5; ++i) {
            enqueue(QStringLiteral("doc%1.pdf").arg(i));
        }
        QCOMPARE(m_app->queue->failedCount(), 5);
        m_app->queue->remove(m_app->queue->items().at(1).id);
        QCOMPARE(m_app->queue->items().size(), 4);
        network(true);
        m_app->clock->advance(UploadQueue::reconnectSettle);
        QCOMPARE(m_app->queue->running(), 3);
        QCOMPARE(stateOf(3), State::waiting());
        settle();
        QCOMPARE(m_app->queue->completedCount(), 4);
        QCOMPARE(uploadsSent(*m_app->network), 4);
        QStringList sentNames;
        for (const auto &sent : m_app->network->sent()) {
            if (sent.request.url.path().endsWith(QStringLiteral("/uploads"))) {
                const qsizetype at = sent.body.indexOf("filename=\"");
                sentNames << QString::fromUtf8(sent.body.mid(at + 10, 8));
            }
        }
        QCOMPARE(sentNames, (QStringList{"doc1.pdf", "doc3.pdf", "doc4.pdf", "doc5.pdf"}));
    }
};

QTEST_GUILESS_MAIN(TestReconnectRetry)
#include "tst_reconnectretry.moc"
