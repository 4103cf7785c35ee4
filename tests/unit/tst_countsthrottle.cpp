/*
 * Checks a throttle that limits how often changing queue counts are passed on, while letting
 * important changes through at once. One table tests the bare decision in passesAtOnce(). Another
 * feeds timed offers to a throttle on a ManualClock and compares what came out, and when. The last
 * test destroys a throttle that still holds a value. Offers must be listed in time order, because
 * the clock is advanced from one to the next.
 */
#include "queue/CountsThrottle.h"

#include <QTest>

using namespace dropvane;
using namespace std::chrono_literals;

namespace {
// One call to the throttle: `counts` is offered once the clock stands at `at`. Counts are written
// as {completed, items, failed}.
struct Offer {
    int at; // milliseconds on the clock
    QueueCounts counts;
    // True for an offer that ends the work; such an offer does not wait for the interval.
    bool settled = false;
};
using Offers = QList<Offer>;
// (milliseconds on the clock, counts passed on)
using Published = QList<std::pair<int, QueueCounts>>;

// `count` completions of a folder of `count` files, one every `every` ms from `from`.
Offers sending(int from, int count, int every) {
    // Starts with an offer of zero completions, so the list has count + 1 entries and only the
    // last is settled. sending(0, 2000, 1) offers {100, 2000, 0} at 100 ms.
    Offers offers{{from, {0, count, 0}, false}};
    for (int i = 1; i <= count; ++i) {
        offers.append({from + i * every, {i, count, 0}, i == count});
    }
    return offers;
}
} // namespace

// Needed for QueueCounts to be a test data column; the macro has to stand outside the namespaces.
Q_DECLARE_METATYPE(QueueCounts)

namespace QTest {
template <> char *toString(const QueueCounts &c) {
    // Qt Test frees the returned text with delete[], so it must be a fresh qstrdup() copy and not
    // a pointer into the temporary QByteArray.
    return qstrdup(QByteArray::number(c.completed) + " of " + QByteArray::number(c.items) + ", " +
                   QByteArray::number(c.failed) + " failed");
}
} // namespace QTest

class TestCountsThrottle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void passesAtOnce_data() {
        QTest::addColumn<QueueCounts>("next");
        QTest::addColumn<bool>("settled");
        QTest::addColumn<int>("since"); // ms since the shown value; -1: none shown yet
        QTest::addColumn<bool>("atOnce");
        // Shown: 2 of 10, none failed.
        QTest::newRow("nothing shown yet") << QueueCounts{3, 10, 0} << false << -1 << true;
        QTest::newRow("one more sent, within the interval") << QueueCounts{3, 10, 0} << false << 40 << false;
        QTest::newRow("one more failed, within the interval")
            << QueueCounts{2, 10, 1} << false << 99 << false;
        // The interval's end is inclusive: 99 ms in the row above still waits, 100 ms passes.
        QTest::newRow("one more sent, the interval over") << QueueCounts{3, 10, 0} << false << 100 << true;
        // A changed number of files passes even 0 ms after the last value; only progress within
        // the same number is held back.
        QTest::newRow("files added") << QueueCounts{2, 12, 0} << false << 0 << true;
        QTest::newRow("rows cleared") << QueueCounts{0, 8, 0} << false << 0 << true;
        QTest::newRow("the last one done") << QueueCounts{10, 10, 0} << true << 1 << true;
    }
    void passesAtOnce() {
        QFETCH(QueueCounts, next);
        QFETCH(bool, settled);
        QFETCH(int, since);
        QFETCH(bool, atOnce);
        // The -1 in the table becomes std::nullopt, which stands for no value shown so far.
        const std::optional<Milliseconds> sinceShown =
            since < 0 ? std::nullopt : std::optional<Milliseconds>(Milliseconds(since));
        QCOMPARE(CountsThrottle::passesAtOnce({2, 10, 0}, next, settled, sinceShown, 100ms), atOnce);
    }

    void publishes_data() {
        QTest::addColumn<Offers>("offers");
        QTest::addColumn<Published>("published");

        QTest::newRow("files added, then all sent at once")
            << Offers{{0, {0, 3, 0}}, {5, {3, 3, 0}, true}} << Published{{0, {0, 3, 0}}, {5, {3, 3, 0}}};
        QTest::newRow("a burst while sending: the latest at the interval's end")
            << Offers{{0, {0, 10, 0}}, {10, {1, 10, 0}}, {20, {2, 10, 0}}, {30, {2, 10, 1}}}
            << Published{{0, {0, 10, 0}}, {100, {2, 10, 1}}};
        QTest::newRow("the last one overtakes the held value")
            << Offers{{0, {0, 2, 0}}, {10, {1, 2, 0}}, {20, {2, 2, 0}, true}}
            << Published{{0, {0, 2, 0}}, {20, {2, 2, 0}}};
        QTest::newRow("files added while a value is held")
            << Offers{{0, {0, 5, 0}}, {10, {1, 5, 0}}, {20, {1, 9, 0}}}
            << Published{{0, {0, 5, 0}}, {20, {1, 9, 0}}};
        // Zero counts publish nothing even as the first offer, so a new throttle behaves as if
        // zeros were already shown.
        QTest::newRow("nothing new is passed on")
            << Offers{{0, {0, 0, 0}}, {500, {0, 0, 0}, true}} << Published{};
        QTest::newRow("spaced changes pass as they come")
            << Offers{{0, {0, 3, 0}}, {150, {1, 3, 0}}, {300, {2, 3, 0}}}
            << Published{{0, {0, 3, 0}}, {150, {1, 3, 0}}, {300, {2, 3, 0}}};
        // 1,000 files a second for two seconds: ten a second (each interval's end
        // comes before the file that ends at that moment), and the last one at once.
        QTest::newRow("a folder at line rate: ten a second") << sending(0, 2000, 1) << [] {
            Published expected{{0, {0, 2000, 0}}};
            // The timer due at t runs inside advance(), before the offer made at t. At 100 ms it
            // therefore publishes 99 completions, and the offer of 100 is held for the next
            // interval. At 2000 ms two values come out: 1999 from the timer, then 2000 from the
            // settled offer.
            for (int t = 100; t <= 2000; t += 100) {
                expected.append({t, {t - 1, 2000, 0}});
            }
            expected.append({2000, {2000, 2000, 0}});
            return expected;
        }();
    }
    void publishes() {
        QFETCH(Offers, offers);
        QFETCH(Published, published);

        ManualClock clock;
        Published seen;
        CountsThrottle throttle(clock, CountsThrottle::defaultInterval, [&](const QueueCounts &c) {
            seen.append({int(clock.now().count()), c});
        });
        for (const Offer &offer : offers) {
            // Moves the clock to the offer's time, which first runs any timer due by then.
            clock.advance(Milliseconds(offer.at) - clock.now());
            throttle.offer(offer.counts, offer.settled);
            // However many offers arrive in a burst, they share a single timer.
            QVERIFY(clock.pendingCount() <= 1);
        }
        // Long enough for a held value to come out, so the checks below see the final state.
        clock.advance(10s);
        QCOMPARE(seen, published);
        QCOMPARE(throttle.shown(), offers.last().counts); // the last word is never lost
        QCOMPARE(clock.pendingCount(), 0);
        QVERIFY(!throttle.isHolding());
    }

    void goneBeforeItsTimer() {
        ManualClock clock;
        int published = 0;
        {
            CountsThrottle throttle(clock, 100ms, [&](const QueueCounts &) { ++published; });
            throttle.offer({0, 4, 0}, false);
            // Comes 0 ms after the first offer with the same number of files, so it is held and a
            // timer waits for it.
            throttle.offer({1, 4, 0}, false);
            QVERIFY(throttle.isHolding());
        }
        // The destructor must remove the timer, which would otherwise call into a dead throttle.
        // The held value is dropped and not flushed, so `published` stays at 1.
        QCOMPARE(clock.pendingCount(), 0);
        clock.advance(1s);
        QCOMPARE(published, 1);
    }
};

QTEST_GUILESS_MAIN(TestCountsThrottle)
#include "tst_countsthrottle.moc"
