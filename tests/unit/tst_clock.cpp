/*
 * Checks one-shot timers, their cancellation handles and coroutine sleeps, nearly all of it in
 * virtual time. A ManualClock moves only when advance() is called, and due callbacks run inside
 * that call, so the tests can assert exact milliseconds without waiting. The last test alone uses
 * the shared SystemClock and needs a running event loop.
 */
#include "platform/Clock.h"

#include <QTest>

using namespace dropvane;
using namespace std::chrono_literals;

namespace {
// Coroutines take their state as parameters: a capturing lambda coroutine would
// outlive its closure.
QCoro::Task<void> sleepThenMark(Clock &clock, Milliseconds delay, bool *done, bool *cancelled) {
    // One of the two flags is set when the sleep ends: `done` after the full delay, `cancelled`
    // when the sleep throws CancellationError.
    try {
        co_await clock.sleep(delay);
        *done = true;
    } catch (const CancellationError &) {
        *cancelled = true;
    }
}
} // namespace

class TestClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firesInDueOrderAtTheirOwnTimes() {
        ManualClock clock;
        QList<std::pair<int, qint64>> fired;
        clock.singleShot(300ms, [&] { fired.append({3, clock.now().count()}); });
        clock.singleShot(100ms, [&] { fired.append({1, clock.now().count()}); });
        clock.singleShot(100ms, [&] { fired.append({2, clock.now().count()}); });
        // The clock goes 0, 99, 249, 300. The advance to 249 runs both 100 ms timers, in the order
        // they were scheduled, and each reads now() as 100 and not 249. The returned handles are
        // dropped here, which must not cancel anything.
        clock.advance(99ms);
        QVERIFY(fired.isEmpty());
        QCOMPARE(clock.nextDelay(), 1ms);
        clock.advance(150ms);
        QCOMPARE(fired, (QList<std::pair<int, qint64>>{{1, 100}, {2, 100}}));
        QCOMPARE(clock.now(), 249ms);
        clock.advance(51ms);
        QCOMPARE(fired.size(), 3);
        QCOMPARE(fired.last(), (std::pair<int, qint64>{3, 300}));
        QCOMPARE(clock.pendingCount(), 0);
    }

    void timerScheduledDuringAdvanceFiresWhenDue() {
        ManualClock clock;
        int count = 0;
        clock.singleShot(100ms, [&] {
            ++count;
            // The inner delay counts from the outer timer's due time: 100 + 100 = 200, reached by
            // 150 + 50. Counted from the end of the first advance it would be 250, and the last
            // check would fail.
            clock.singleShot(100ms, [&] { ++count; });
        });
        clock.advance(150ms);
        QCOMPARE(count, 1);
        clock.advance(50ms);
        QCOMPARE(count, 2);
    }

    void cancelledTimerNeverFires() {
        ManualClock clock;
        bool fired = false;
        TimerHandle handle = clock.singleShot(10ms, [&] { fired = true; });
        QVERIFY(handle.isActive());
        handle.cancel();
        QVERIFY(!handle.isActive());
        clock.advance(1s);
        QVERIFY(!fired);
    }

    void sleepResumesAfterVirtualTime() {
        ManualClock clock;
        bool done = false;
        bool cancelled = false;
        QCoro::Task<void> task = sleepThenMark(clock, 2s, &done, &cancelled);
        clock.advance(1999ms);
        QVERIFY(!done);
        clock.advance(1ms);
        QVERIFY(done);
        QVERIFY(!cancelled);
    }

    void sleepOnDestroyedClockIsCancelled() {
        auto clock = std::make_unique<ManualClock>();
        bool done = false;
        bool cancelled = false;
        QCoro::Task<void> task = sleepThenMark(*clock, 1s, &done, &cancelled);
        // Destroying the clock must resume the sleeper with the error right away, since no event
        // loop runs before the checks.
        clock.reset();
        QVERIFY(cancelled);
        QVERIFY(!done);
    }

    void systemClockFires() {
        bool fired = false;
        SystemClock::shared().singleShot(1ms, [&] { fired = true; });
        QTRY_VERIFY(fired);
        TimerHandle handle = SystemClock::shared().singleShot(1ms, [&] { fired = false; });
        handle.cancel();
        // Waits in real time, well past the 1 ms delay, so a timer that survived cancel() would
        // have reset `fired`.
        QTest::qWait(20);
        QVERIFY(fired);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
