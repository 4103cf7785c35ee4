// What a screen reader is told of uploads that end: the sentences, and when
// they are said (at most once a second, outcomes close together summed up).
#include "platform/Clock.h"
#include "queue/Announcer.h"

#include <QTest>

using namespace dropvane;
using namespace std::chrono_literals;

namespace {
// One event on the clock: `what` is "sent NAME", "failed NAME: REASON",
// "settled SUMMARY" or "drop".
struct Event {
    // Events in a row share one clock, so their times must not decrease: the test advances by the
    // difference from the previous one.
    int at; // milliseconds on the clock
    QString what;
};
using Events = QList<Event>;
// (milliseconds on the clock, sentence said)
using Said = QList<std::pair<int, QString>>;
using Failures = QList<std::pair<QString, QString>>;
} // namespace

// The aliases are needed here: a comma inside a template argument list, as in std::pair<int,
// QString>, would split the macro's argument in two.
Q_DECLARE_METATYPE(Events)
Q_DECLARE_METATYPE(Said)
Q_DECLARE_METATYPE(Failures)

namespace QTest {
// Lets QCOMPARE print both lists when a timing row fails, for example "(300 ms: a.pdf sent) ".
template <> char *toString(const Said &said) {
    QByteArray out;
    for (const auto &[at, text] : said) {
        out += "(" + QByteArray::number(at) + " ms: " + text.toUtf8() + ") ";
    }
    // QtTest frees the returned text with delete[], so it must be a copy from qstrdup, not a
    // pointer into the local byte array.
    return qstrdup(out.isEmpty() ? "(nothing)" : out.constData());
}
} // namespace QTest

// Checks the wording and the timing separately: sentences() calls the static Announcer::sentence
// with no clock, while timing() drives an Announcer on a ManualClock and records what it says and
// when.
class TestAnnouncer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sentences_data() {
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<Failures>("failed");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("sentence");
        const Failures none;
        const Failures oneFailed{{QStringLiteral("Scan.pdf"), QStringLiteral("Server error (500)")}};
        // Two different reasons, so that a row with both files shows that a summed-up failure
        // gives the count and leaves the reasons out.
        const Failures twoFailed{{QStringLiteral("Scan.pdf"), QStringLiteral("Server error (500)")},
                                 {QStringLiteral("Old.pdf"), QStringLiteral("Stopped")}};
        QTest::newRow("one sent") << QStringList{"Invoice.pdf"} << none << QString() << "Invoice.pdf sent";
        QTest::newRow("three sent") << QStringList{"a.pdf", "b.pdf", "c.pdf"} << none << QString()
                                    << "3 documents sent";
        QTest::newRow("one failed, with its reason")
            << QStringList() << oneFailed << QString() << "Scan.pdf failed: Server error (500)";
        // An empty reason must drop the colon as well, leaving no "Scan.pdf failed: " with nothing
        // after it.
        QTest::newRow("one failed, no reason known")
            << QStringList() << Failures{{QStringLiteral("Scan.pdf"), QString()}} << QString()
            << "Scan.pdf failed";
        QTest::newRow("two failed") << QStringList() << twoFailed << QString() << "2 documents failed";
        // Sent and failed are counted separately: three sent files become a number, while the
        // single failure keeps its name and reason. A comma joins the two parts.
        QTest::newRow("three sent, one failed")
            << QStringList{"a.pdf", "b.pdf", "c.pdf"} << oneFailed << QString()
            << "3 documents sent, Scan.pdf failed: Server error (500)";
        QTest::newRow("one sent, two failed")
            << QStringList{"a.pdf"} << twoFailed << QString() << "a.pdf sent, 2 documents failed";
        // The summary follows as a sentence of its own, after a full stop rather than a comma.
        QTest::newRow("the last one, then the summary")
            << QStringList{"Receipt.pdf"} << none << "2 of 3 sent, 1 failed"
            << "Receipt.pdf sent. 2 of 3 sent, 1 failed";
        QTest::newRow("the summary alone") << QStringList() << none << "6 of 10 sent, 4 failed"
                                           << "6 of 10 sent, 4 failed";
        // With no outcomes and no summary the sentence is empty.
        QTest::newRow("nothing") << QStringList() << none << QString() << QString();
    }
    void sentences() {
        QFETCH(QStringList, sent);
        QFETCH(Failures, failed);
        QFETCH(QString, summary);
        QFETCH(QString, sentence);
        QCOMPARE(Announcer::sentence(sent, failed, summary), sentence);
    }

    void timing_data() {
        QTest::addColumn<Events>("events");
        QTest::addColumn<Said>("said");
        // Gathering lasts 300 ms from the first outcome, so an outcome at 0 is spoken at 300.
        QTest::newRow("one outcome: said after the gathering")
            << Events{{0, "sent a.pdf"}} << Said{{300, "a.pdf sent"}};
        QTest::newRow("three at once: summed up")
            << Events{{0, "sent a.pdf"}, {0, "sent b.pdf"}, {0, "sent c.pdf"}}
            << Said{{300, "3 documents sent"}};
        // The outcome at 299 still makes the sentence at 300, which also shows that later outcomes
        // don't restart the gathering.
        QTest::newRow("three within the gathering: summed up")
            << Events{{0, "sent a.pdf"}, {120, "sent b.pdf"}, {299, "failed c.pdf: Stopped"}}
            << Said{{300, "2 documents sent, c.pdf failed: Stopped"}};
        // Gathering for b.pdf alone would end at 800, but the last sentence was at 300, so the
        // one-second gap moves it to 1300.
        QTest::newRow("the next within the second waits for it")
            << Events{{0, "sent a.pdf"}, {500, "sent b.pdf"}}
            << Said{{300, "a.pdf sent"}, {1300, "b.pdf sent"}};
        QTest::newRow("a burst after the first: one sentence a second later")
            << Events{{0, "sent a.pdf"},
                      {400, "sent b.pdf"},
                      {700, "sent c.pdf"},
                      {1200, "failed d.pdf: Gone"}}
            << Said{{300, "a.pdf sent"}, {1300, "2 documents sent, d.pdf failed: Gone"}};
        QTest::newRow("well apart: each after its gathering")
            << Events{{0, "sent a.pdf"}, {5000, "sent b.pdf"}}
            << Said{{300, "a.pdf sent"}, {5300, "b.pdf sent"}};
        // Files 1 and 2 are said at 300, files 3 to 6 (500 to 1250) at 1300, and files 7 to 9 at
        // 2300. The last group has two sent and one failed, and takes the summary that arrived
        // with file 9.
        QTest::newRow("nine results over two seconds: at most one a second")
            << Events{{0, "sent 1.pdf"},    {250, "sent 2.pdf"},
                      {500, "sent 3.pdf"},  {750, "sent 4.pdf"},
                      {1000, "sent 5.pdf"}, {1250, "sent 6.pdf"},
                      {1500, "sent 7.pdf"}, {1750, "failed 8.pdf: Server error (500)"},
                      {2000, "sent 9.pdf"}, {2000, "settled 8 of 9 sent, 1 failed"}}
            << Said{{300, "2 documents sent"},
                    {1300, "4 documents sent"},
                    {2300, "2 documents sent, 8.pdf failed: Server error (500). 8 of 9 sent, 1 failed"}};
        QTest::newRow("the summary joins the last outcome")
            << Events{{0, "sent a.pdf"}, {0, "settled 1 of 1 sent"}}
            << Said{{300, "a.pdf sent. 1 of 1 sent"}};
        // The drop at 100 comes before the sentence due at 300, so a.pdf is never spoken. The
        // announcer stays usable: b.pdf at 2000 is said at 2300.
        QTest::newRow("dropped: nothing said of what was gathered")
            << Events{{0, "sent a.pdf"}, {100, "drop"}, {2000, "sent b.pdf"}} << Said{{2300, "b.pdf sent"}};
    }
    void timing() {
        QFETCH(Events, events);
        QFETCH(Said, said);
        ManualClock clock;
        Said got;
        // Stamps each sentence with the virtual time at which it is spoken, which is what the
        // expected rows list.
        Announcer announcer(clock, [&](const QString &text) {
            got.append({int(clock.now().count()), text});
        });
        for (const Event &e : events) {
            // Moves to the event's absolute time, letting sentences due before it be spoken first.
            // Events at the same time advance by zero and so fall into the same gathering.
            clock.advance(Milliseconds(e.at) - clock.now());
            // Everything after the first space, so "failed c.pdf: Stopped" gives "c.pdf: Stopped"
            // and spaces in a reason survive.
            const QString rest = e.what.section(QLatin1Char(' '), 1);
            if (e.what.startsWith(QLatin1String("sent "))) {
                announcer.sent(rest);
            } else if (e.what.startsWith(QLatin1String("failed "))) {
                // Splits at the first ": ", so "8.pdf: Server error (500)" becomes the name
                // "8.pdf" and the reason "Server error (500)".
                announcer.failed(rest.section(QStringLiteral(": "), 0, 0),
                                 rest.section(QStringLiteral(": "), 1));
            } else if (e.what.startsWith(QLatin1String("settled "))) {
                announcer.settled(rest);
            } else {
                announcer.drop();
            }
        }
        // Long enough for what is still gathered or held back by the one-second gap to be spoken
        // before comparing.
        clock.advance(10s);
        QCOMPARE(got, said);
        // Never two within a second.
        for (qsizetype i = 1; i < got.size(); ++i) {
            // A gap of exactly 1000 ms passes, as between 300 and 1300.
            QVERIFY(got.at(i).first - got.at(i - 1).first >= 1000);
        }
    }
};

QTEST_GUILESS_MAIN(TestAnnouncer)
#include "tst_announcer.moc"
