// The texts the dock's panes build from state.
#include "dock/PaneTexts.h"

#include <QTest>

using namespace dropvane;

// Each text comes from a function given plain values or QVariants, so no window or dock is needed
// and the tests run without a GUI application.
class TestPaneTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The failed part appears only when the count is not zero. Failures count towards the total
    // but not as sent: 2 sent and 1 failed make up the 3 in "mixed".
    void progress_data() {
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing sent yet") << 0 << 4 << 0 << "0 of 4 sent";
        QTest::newRow("mixed") << 2 << 3 << 1 << "2 of 3 sent, 1 failed";
        QTest::newRow("all failed") << 0 << 2 << 2 << "0 of 2 sent, 2 failed";
        QTest::newRow("all sent") << 12 << 12 << 0 << "12 of 12 sent";
    }
    void progress() {
        QFETCH(int, completed);
        QFETCH(int, total);
        QFETCH(int, failed);
        QFETCH(QString, text);
        QCOMPARE(PaneTexts::progress(completed, total, failed), text);
    }

    void signOut_data() {
        QTest::addColumn<QVariant>("email");
        QTest::addColumn<QString>("text");
        QTest::newRow("email") << QVariant("a@example.org") << "Sign out of a@example.org";
        // An invalid QVariant stands for no known address. It and an empty string both give the
        // general wording, so the text never ends in a blank.
        QTest::newRow("none") << QVariant() << "Sign out of this account";
        QTest::newRow("empty") << QVariant("") << "Sign out of this account";
    }
    void signOut() {
        QFETCH(QVariant, email);
        QFETCH(QString, text);
        QCOMPARE(PaneTexts::signOut(email), text);
    }

    void titles() {
        // The title turns plural only from two accounts on; zero and one share the same wording.
        QCOMPARE(PaneTexts::accountsTitle(0), QStringLiteral("Signed in as"));
        QCOMPARE(PaneTexts::accountsTitle(1), QStringLiteral("Signed in as"));
        QCOMPARE(PaneTexts::accountsTitle(2), QStringLiteral("Accounts"));
        // Without a space name there is no line at all, hence an empty string.
        QCOMPARE(PaneTexts::filesGoTo(QVariant()), QString());
        QCOMPARE(PaneTexts::filesGoTo(QVariant("Household")), QStringLiteral("Files go to Household"));
    }

    void lookups() {
        // The second id is above 4294967295, so a comparison cut down to 32 bits would not see its
        // real value.
        const QVariantList accounts{QVariantMap{{"id", qint64(1)}, {"email", "a@x"}},
                                    QVariantMap{{"id", qint64(5000000000)}, {"email", "b@x"}}};
        QCOMPARE(PaneTexts::currentEmail(accounts, qint64(5000000000)).toString(), QStringLiteral("b@x"));
        // No current account and an id that is not in the list both give an invalid QVariant, not
        // an empty address.
        QVERIFY(!PaneTexts::currentEmail(accounts, QVariant()).isValid());
        QVERIFY(!PaneTexts::currentEmail(accounts, qint64(7)).isValid());

        // Space ids are strings, unlike the numeric account ids, and the lookup returns the whole
        // map, from which the name is read.
        const QVariantList spaces{QVariantMap{{"id", "s1"}, {"name", "Household"}}};
        QCOMPARE(PaneTexts::selectedSpace(spaces, "s1").toMap().value("name").toString(),
                 QStringLiteral("Household"));
        // A selected id that names no listed space: no space line.
        QVERIFY(!PaneTexts::selectedSpace(spaces, "gone").isValid());
        QVERIFY(!PaneTexts::selectedSpace(spaces, QVariant()).isValid());
        QVERIFY(!PaneTexts::selectedSpace({}, "s1").isValid());
    }
};

QTEST_GUILESS_MAIN(TestPaneTexts)
#include "tst_panetexts.moc"
