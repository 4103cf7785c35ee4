// The rules behind a row's bar: how much of a body the server has taken, how
// far the bar is filled for it, and that it never goes back.
#include "platform/CurlTransport.h"
#include "upload/UploadProgress.h"

#include <QTest>

using namespace dropvane;

namespace {
constexpr qint64 MiB = 1024 * 1024;
// The fill when the whole body is taken but the answer is still awaited. The remaining answerShare
// is held back, so expected fractions are scaled by this value.
constexpr double full = 1.0 - answerShare;
} // namespace

// Three pure rules are checked from tables, then two of them are chained as a row would use them:
// notBehind merges a new report into the progress shown, and barFraction turns the result into a
// fill. Qt Test runs a slot once per row of its _data partner.
class TestProgressRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bodyTaken_data() {
        QTest::addColumn<qint64>("handedOut");
        QTest::addColumn<qint64>("queued");
        QTest::addColumn<qint64>("previous");
        QTest::addColumn<qint64>("taken");
        // The LL suffix matters: Qt Test requires a cell's type to match its column exactly, and a
        // plain 0 would be an int.
        QTest::newRow("nothing out yet") << 0LL << 0LL << 0LL << 0LL;
        QTest::newRow("all of it still in the kernel") << 4 * MiB << 4 * MiB << 0LL << 0LL;
        // Taken is what was handed out less what is still queued: 12 MiB - 4 MiB = 8 MiB.
        QTest::newRow("the kernel holds the last 4 MiB") << 12 * MiB << 4 * MiB << 0LL << 8 * MiB;
        QTest::newRow("drained") << 12 * MiB << 0LL << 8 * MiB << 12 * MiB;
        // The queue also holds the request's head and TLS framing, or another
        // stream's bytes on a shared connection: never below zero nor back.
        QTest::newRow("head in the queue too") << 1000LL << 1400LL << 0LL << 0LL;
        // 6 MiB - 5 MiB gives 1 MiB, which is below the 3 MiB already reported, so the earlier
        // figure stands.
        QTest::newRow("another stream's bytes") << 6 * MiB << 5 * MiB << 3 * MiB << 3 * MiB;
        // A queue of -1 means its length could not be told, so nothing is subtracted.
        QTest::newRow("unknown queue: all handed out") << 6 * MiB << -1LL << 2 * MiB << 6 * MiB;
        QTest::newRow("unknown queue, never back") << 2 * MiB << -1LL << 3 * MiB << 3 * MiB;
    }
    void bodyTaken() {
        QFETCH(qint64, handedOut);
        QFETCH(qint64, queued);
        QFETCH(qint64, previous);
        QFETCH(qint64, taken);
        QCOMPARE(CurlTransport::bodyTaken(handedOut, queued, previous), taken);
    }

    void barFraction_data() {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("hashing");
        QTest::addColumn<double>("fraction");
        // A negative fraction stands for a sweeping bar with no position, whatever the byte counts
        // are.
        QTest::newRow("checksum: sweeping") << 0LL << 25 * MiB << true << -1.0;
        QTest::newRow("start") << 0LL << 20 * MiB << false << 0.0;
        QTest::newRow("half taken") << 10 * MiB << 20 * MiB << false << 0.5 * full;
        QTest::newRow("all taken, no answer yet") << 20 * MiB << 20 * MiB << false << full;
        // QCOMPARE on doubles is fuzzy, but one byte in 20971520 is a relative gap of about 5e-8,
        // far above its tolerance of about 1e-12, so this row is still told apart from a full
        // body.
        QTest::newRow("one byte short")
            << 20 * MiB - 1 << 20 * MiB << false << double(20 * MiB - 1) / double(20 * MiB) * full;
        QTest::newRow("more than the size") << 21 * MiB << 20 * MiB << false << full;
        // A total of zero or below gives 0.0 and must not be divided by.
        QTest::newRow("an empty file") << 0LL << 0LL << false << 0.0;
        QTest::newRow("no size known") << 5LL << -1LL << false << 0.0;
    }
    void barFraction() {
        QFETCH(qint64, sent);
        QFETCH(qint64, total);
        QFETCH(bool, hashing);
        QFETCH(double, fraction);
        // The namespace is spelled out because this slot has the same name and would hide the free
        // function.
        const double shown = dropvane::barFraction({sent, total, hashing});
        QCOMPARE(shown, fraction);
        // Only the answer ends the row: the bar itself never reaches its end.
        QVERIFY(shown < 1.0);
    }

    void notBehind_data() {
        QTest::addColumn<qint64>("previousSent");
        QTest::addColumn<bool>("previousHashing");
        QTest::addColumn<qint64>("nextSent");
        QTest::addColumn<bool>("nextHashing");
        QTest::addColumn<qint64>("shownSent");
        QTest::addColumn<bool>("shownHashing");
        QTest::newRow("forward") << 1 * MiB << false << 2 * MiB << false << 2 * MiB << false;
        QTest::newRow("a piece sent again holds the bar")
            << 8 * MiB << false << 5 * MiB << false << 8 * MiB << false;
        QTest::newRow("and passes it later") << 8 * MiB << false << 9 * MiB << false << 9 * MiB << false;
        QTest::newRow("checksum first") << 0LL << false << 0LL << true << 0LL << true;
        // Leaving the checksum counts as forward although the bytes stay at 0: the fill goes from
        // -1 to 0.
        QTest::newRow("bytes after the checksum") << 0LL << true << 0LL << false << 0LL << false;
    }
    void notBehind() {
        QFETCH(qint64, previousSent);
        QFETCH(bool, previousHashing);
        QFETCH(qint64, nextSent);
        QFETCH(bool, nextHashing);
        QFETCH(qint64, shownSent);
        QFETCH(bool, shownHashing);
        const qint64 total = 25 * MiB;
        const UploadProgress shown =
            dropvane::notBehind({previousSent, total, previousHashing}, {nextSent, total, nextHashing});
        QCOMPARE(shown, (UploadProgress{shownSent, total, shownHashing}));
    }

    // Fed the reports of a chunked upload whose third piece failed half way
    // and went again, the bar only ever grows.
    void aRetriedPieceNeverMovesTheBarBack() {
        const qint64 total = 21 * MiB;
        // The bar holds at 12 MiB while 10 and 11 MiB are reported, then moves on at 13 MiB. The
        // repeated 5 MiB is why the check below allows equality.
        const QList<qint64> reports{0,        2 * MiB,  5 * MiB,  5 * MiB,  9 * MiB,  10 * MiB,
                                    12 * MiB, 10 * MiB, 11 * MiB, 13 * MiB, 15 * MiB, 21 * MiB};
        UploadProgress shown{0, total, true};
        double bar = dropvane::barFraction(shown);
        QCOMPARE(bar, -1.0);
        for (qint64 sent : reports) {
            // The merged progress is fed back in as the next previous value. Comparing with the
            // last raw report instead would let 11 MiB after 10 MiB pull the bar back from 12 MiB.
            shown = dropvane::notBehind(shown, {sent, total, false});
            const double next = dropvane::barFraction(shown);
            QVERIFY2(next >= bar, qPrintable(QStringLiteral("%1 after %2").arg(next).arg(bar)));
            bar = next;
        }
        QCOMPARE(bar, full);
    }
};

QTEST_GUILESS_MAIN(TestProgressRules)
#include "tst_progressrules.moc"
