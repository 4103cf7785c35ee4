/*
 * Replays progress offers against a throttle on a hand-driven clock and checks which values come
 * out and when. The table tests compare time and value of each published entry with an expected
 * list. The other tests count the timers left on the clock while a value is held and after the
 * throttle is destroyed. Each test declares the clock before the throttle, which is built on it
 * and so has to go first.
 */
#include "queue/ProgressThrottle.h"

#include <QTest>

using namespace dropvane;
using namespace std::chrono_literals;

namespace {
// (milliseconds on the clock, bytes sent so far); hashing when bytes < 0.
using Timeline = QList<std::pair<int, qint64>>;

// The total stays 1000 even where a timeline sends 2000 bytes, because only the sent bytes and the
// hashing flag are compared.
UploadProgress progressOf(qint64 sent) {
    return sent < 0 ? UploadProgress{0, 1000, true} : UploadProgress{sent, 1000, false};
}

// `count` offers, one every `every` ms from `from`, each `step` bytes further.
Timeline steady(int from, int count, int every, qint64 step) {
    Timeline offers;
    for (int i = 0; i < count; ++i) {
        // The first offer already carries one step: steady(0, 2000, 1, 1) runs from {0, 1} to
        // {1999, 2000}.
        offers.append({from + i * every, (i + 1) * step});
    }
    return offers;
}
} // namespace

class TestProgressThrottle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void publishes_data() {
        QTest::addColumn<Timeline>("offers");
        QTest::addColumn<Timeline>("published");

        QTest::newRow("first value at once") << Timeline{{0, 10}} << Timeline{{0, 10}};
        QTest::newRow("a burst: the first, then the latest at the interval's end")
            << Timeline{{0, 10}, {1, 20}, {30, 30}, {99, 40}} << Timeline{{0, 10}, {100, 40}};
        QTest::newRow("spaced offers pass as they come")
            << Timeline{{0, 10}, {100, 20}, {250, 30}} << Timeline{{0, 10}, {100, 20}, {250, 30}};
        QTest::newRow("the same value again is dropped")
            << Timeline{{0, 10}, {150, 10}, {300, 10}} << Timeline{{0, 10}};
        // The value held at 100 ms is 10 again, equal to the one published at 0, so the timer's
        // end brings nothing out.
        QTest::newRow("a burst that comes back to the published value publishes nothing more")
            << Timeline{{0, 10}, {20, 20}, {40, 10}} << Timeline{{0, 10}};
        // Hashing and zero bytes differ only in the flag, yet count as two values. The offer at
        // 120 falls within the interval begun at 100 and so waits until 200.
        QTest::newRow("hashing, then bytes")
            << Timeline{{0, -1}, {5, 0}, {120, 500}} << Timeline{{0, -1}, {100, 0}, {200, 500}};
        // 1,000 offers a second for two seconds: 10 a second, and the last one.
        QTest::newRow("a fast transfer: ten a second") << steady(0, 2000, 1, 1) << [] {
            Timeline expected{{0, 1}};
            // The timer due at 100 runs while the clock advances, before the offer of that
            // millisecond, so it publishes 100 from the offer at 99.
            for (int t = 100; t <= 2000; t += 100) {
                expected.append({t, t});
            }
            return expected;
        }();
    }
    void publishes() {
        QFETCH(Timeline, offers);
        QFETCH(Timeline, published);

        ManualClock clock;
        Timeline seen;
        ProgressThrottle throttle(clock, ProgressThrottle::defaultInterval, [&](const UploadProgress &p) {
            seen.append({int(clock.now().count()), p.hashing ? -1 : p.sent});
        });
        for (const auto &[t, sent] : offers) {
            // Timeline times are absolute, while the clock advances by a difference.
            clock.advance(Milliseconds(t) - clock.now());
            throttle.offer(progressOf(sent));
        }
        clock.advance(10s);
        QCOMPARE(seen, published);
        // Nothing moves any more: nothing is pending.
        QCOMPARE(clock.pendingCount(), 0);
        QVERIFY(!throttle.isHolding());
    }

    void atMostOnePendingTimer() {
        ManualClock clock;
        int published = 0;
        ProgressThrottle throttle(clock, 100ms, [&](const UploadProgress &) { ++published; });
        for (int i = 1; i <= 50; ++i) {
            throttle.offer(progressOf(i));
            QVERIFY(clock.pendingCount() <= 1);
        }
        QCOMPARE(published, 1);
        QVERIFY(throttle.isHolding());
        clock.advance(100ms);
        QCOMPARE(published, 2);
        QCOMPARE(clock.pendingCount(), 0);
    }

    // The held value 2 is dropped with the throttle, not flushed: the count stays at 1 even after
    // the clock passes its due time.
    void goneBeforeItsTimer() {
        ManualClock clock;
        int published = 0;
        {
            ProgressThrottle throttle(clock, 100ms, [&](const UploadProgress &) { ++published; });
            throttle.offer(progressOf(1));
            throttle.offer(progressOf(2));
            QCOMPARE(clock.pendingCount(), 1);
        }
        QCOMPARE(clock.pendingCount(), 0);
        clock.advance(1s);
        QCOMPARE(published, 1);
    }
};

QTEST_GUILESS_MAIN(TestProgressThrottle)
#include "tst_progressthrottle.moc"
