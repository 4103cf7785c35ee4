#include "platform/TransferPace.h"

#include <QTest>

using namespace dropvane;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(dropvane::TransferPace::Verdict)

namespace {
using TimePoint = TransferPace::TimePoint;
// (milliseconds after the start, bytes moved so far)
using Moves = QList<std::pair<int, qint64>>;

const TimePoint start = TimePoint(100h);
TimePoint at(int milliseconds) {
    return start + std::chrono::milliseconds(milliseconds);
}

// `bytes` more every `every` ms from `from` up to `to` inclusive, after `base` bytes.
Moves steady(int from, int to, int every, qint64 bytes, qint64 base = 0) {
    Moves moves;
    for (int t = from; t <= to; t += every) {
        base += bytes;
        moves.append({t, base});
    }
    return moves;
}

TransferPace paced(const Moves &moves) {
    // A one-second timeout at 1 KiB/s: at least 1,024 bytes a window.
    TransferPace pace(1000ms, 1024, start);
    for (const auto &[t, total] : moves) {
        pace.record(total, at(t));
    }
    return pace;
}
} // namespace

class TestTransferPace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void floorIsTheRateOverTheWindow() {
        QCOMPARE(TransferPace(120s, 1024, start).floorBytes(), 120 * 1024);
        QCOMPARE(TransferPace(1000ms, 1024, start).floorBytes(), 1024);
        QCOMPARE(TransferPace(1ms, 1, start).floorBytes(), 1); // never nothing
    }

    void verdicts_data() {
        QTest::addColumn<Moves>("moves");
        QTest::addColumn<int>("checkedAt");
        QTest::addColumn<TransferPace::Verdict>("verdict");
        using V = TransferPace::Verdict;
        QTest::newRow("nothing yet, within the timeout") << Moves{} << 999 << V::moving;
        QTest::newRow("nothing for the whole timeout") << Moves{} << 1000 << V::idle;
        QTest::newRow("answered at once, then silent just short of it")
            << Moves{{100, 5000}} << 1099 << V::moving;
        QTest::newRow("answered at once, then silent for the timeout")
            << Moves{{100, 5000}} << 1100 << V::idle;
        QTest::newRow("one byte each 100 ms, before a full window")
            << steady(100, 900, 100, 1) << 999 << V::moving;
        QTest::newRow("one byte each 100 ms, after a full window")
            << steady(100, 1000, 100, 1) << 1000 << V::tooSlow;
        QTest::newRow("at the minimum pace") << steady(125, 5000, 125, 128) << 5000 << V::moving;
        QTest::newRow("at 80% of the minimum pace") << steady(100, 5000, 100, 80) << 5000 << V::tooSlow;
        QTest::newRow("fast for years, still fast")
            << steady(10, 60'000, 10, 64 * 1024) << 60'000 << V::moving;
        // A megabyte at 100 ms, then a byte every 100 ms: the megabyte counts
        // for one window (and at most one slice of 62 ms more), no longer.
        QTest::newRow("fast then trickling, within a window of the burst")
            << steady(100, 100, 1, 1 << 20) + steady(200, 1100, 100, 1, 1 << 20) << 1100 << V::moving;
        QTest::newRow("fast then trickling, a window and a slice after the burst")
            << steady(100, 100, 1, 1 << 20) + steady(200, 1100, 100, 1, 1 << 20) << 1162 << V::tooSlow;
        QTest::newRow("silence wins over slowness") << Moves{{1, 10}} << 2000 << V::idle;
        QTest::newRow("a total that does not grow is no movement")
            << Moves{{100, 10}, {900, 10}} << 1100 << V::idle;
    }
    void verdicts() {
        QFETCH(Moves, moves);
        QFETCH(int, checkedAt);
        QFETCH(TransferPace::Verdict, verdict);
        TransferPace pace = paced(moves);
        QCOMPARE(pace.check(at(checkedAt)), verdict);
    }

    void nextCheck_data() {
        QTest::addColumn<Moves>("moves");
        QTest::addColumn<int>("now");
        QTest::addColumn<int>("next");
        QTest::newRow("fresh: when the first window ends") << Moves{} << 0 << 1000;
        QTest::newRow("moved early: still the first window's end") << Moves{{10, 5000}} << 500 << 1000;
        QTest::newRow("after the first window: a slice later") << Moves{{900, 5000}} << 1000 << 1062;
        QTest::newRow("silence due first") << Moves{{40, 5000}} << 1000 << 1040;
    }
    void nextCheck() {
        QFETCH(Moves, moves);
        QFETCH(int, now);
        QFETCH(int, next);
        const TransferPace pace = paced(moves);
        QCOMPARE(pace.nextCheck(at(now)), at(next));
    }

    // However long and fast the transfer, what it remembers stays one window:
    // a fast transfer stays moving when checked every slice for a minute.
    void longTransfersAreJudgedOnTheLastWindowOnly() {
        TransferPace pace(1000ms, 1024, start);
        qint64 total = 0;
        for (int t = 1; t <= 60'000; ++t) {
            total += 100; // 100 KB/s
            pace.record(total, at(t));
            if (t % 62 == 0) {
                QCOMPARE(pace.check(at(t)), TransferPace::Verdict::moving);
            }
        }
        // Stopped cold, it is idle one window after its last byte.
        QCOMPARE(pace.check(at(60'999)), TransferPace::Verdict::moving);
        QCOMPARE(pace.check(at(61'000)), TransferPace::Verdict::idle);
    }
};

QTEST_GUILESS_MAIN(TestTransferPace)
#include "tst_transferpace.moc"
