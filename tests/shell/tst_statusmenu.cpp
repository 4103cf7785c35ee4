// The status menu as a function of the dock's and the login item's state.
#include "app/StatusMenu.h"

#include <QTest>

using namespace dropvane;

namespace {
// A separator becomes "---" whatever its title, so one string list comparison pins both the
// wording and the position of the rows.
QStringList titles(const QList<StatusMenuEntry> &entries) {
    QStringList result;
    for (const StatusMenuEntry &entry : entries) {
        result.append(entry.isSeparator() ? QStringLiteral("---") : entry.title);
    }
    return result;
}
// Keeps menu order, so an expected list must follow it too: "Show Side Tab" comes before "Tab on
// Right Edge".
QStringList checked(const QList<StatusMenuEntry> &entries) {
    QStringList result;
    for (const StatusMenuEntry &entry : entries) {
        if (entry.isChecked) {
            result.append(entry.title);
        }
    }
    return result;
}
} // namespace

class TestStatusMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quitQuestionTexts_data() {
        QTest::addColumn<int>("running");
        QTest::addColumn<QString>("message");
        QTest::newRow("one") << 1 << QStringLiteral("1 upload is still running. Quit anyway?");
        QTest::newRow("two") << 2 << QStringLiteral("2 uploads are still running. Quit anyway?");
        // The number is written without digit grouping: 1200, not 1,200.
        QTest::newRow("many") << 1200 << QStringLiteral("1200 uploads are still running. Quit anyway?");
    }
    void quitQuestionTexts() {
        QFETCH(int, running);
        QFETCH(QString, message);
        const QuitQuestion question = quitQuestion(running);
        QCOMPARE(question.message, message);
        QCOMPARE(question.quitButton, QStringLiteral("Quit"));
        QCOMPARE(question.cancelButton, QStringLiteral("Cancel"));
    }

    void itemsInOrder() {
        StatusMenuState state;
        // Only the version is set; the other fields keep their defaults, since this test looks at
        // titles, order and actions but not at check marks.
        state.version = "1.4.2";
        const QList<StatusMenuEntry> entries = statusMenuEntries(state);
        QCOMPARE(titles(entries),
                 (QStringList{"Open Dropvane", "Instructions", "Move Focus to Dock", "---", "Keep Open",
                              "Show Side Tab", "Tab on Left Edge", "Tab on Right Edge", "Open at Login",
                              "---", QString::fromUtf8("Check for Updates\u2026"), "About Dropvane 1.4.2",
                              "Quit Dropvane"}));
        // Eleven rows and two separators. The indices used below count the separators, so a row
        // added in the middle shifts the numbers here and in both loops.
        QCOMPARE(entries.size(), 13);
        // One ellipsis character, not three dots.
        QVERIFY(entries[10].title.endsWith(QChar(0x2026)));
        QVERIFY(!entries[10].title.contains("..."));
        QCOMPARE(*entries[0].action, StatusAction::openDropper);
        QCOMPARE(*entries[2].action, StatusAction::focusDock);
        QCOMPARE(*entries[12].action, StatusAction::quit);
        // Indices 3 and 9 are the separators and stand in neither loop.
        for (int i : {0, 1, 2, 10, 11, 12}) {
            QVERIFY2(!entries[i].isCheckable, qPrintable(entries[i].title));
        }
        // These rows show a setting, so they must be checkable whether or not they are checked at
        // the moment; the marks themselves are left to checkMarks.
        for (int i : {4, 5, 6, 7, 8}) {
            QVERIFY2(entries[i].isCheckable, qPrintable(entries[i].title));
        }
    }

    void checkMarks_data() {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("showsTab");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("login");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("defaults") << false << true << false << false
                                  << QStringList{"Show Side Tab", "Tab on Right Edge"};
        // Hiding the tab leaves its edge marked: the edge is a setting of its own.
        QTest::newRow("right, pinned, tab hidden")
            << true << false << false << false << QStringList{"Keep Open", "Tab on Right Edge"};
        QTest::newRow("right, pinned, tab hidden, login")
            << true << false << false << true
            << QStringList{"Keep Open", "Tab on Right Edge", "Open at Login"};
        // Both edge rows hang on the one bool: true marks the left row, false the right one, so
        // exactly one of them is expected in each data row.
        QTest::newRow("left with tab")
            << false << true << true << false << QStringList{"Show Side Tab", "Tab on Left Edge"};
        QTest::newRow("everything") << true << true << true << true
                                    << QStringList{"Keep Open", "Show Side Tab", "Tab on Left Edge",
                                                   "Open at Login"};
    }
    void checkMarks() {
        QFETCH(bool, pinned);
        QFETCH(bool, showsTab);
        QFETCH(bool, left);
        QFETCH(bool, login);
        QFETCH(QStringList, expected);
        // The values are positional and must match the field order of StatusMenuState. Swapping
        // two of its bools would still compile and show up here only as wrong marks.
        StatusMenuState state{pinned, showsTab, left, login, "1.0"};
        QCOMPARE(checked(statusMenuEntries(state)), expected);
    }

    void missingVersionKeepsTheSpace() {
        const QList<StatusMenuEntry> entries = statusMenuEntries(StatusMenuState{});
        // With no version the fixed part of the title stays as it is, trailing space included.
        QCOMPARE(entries[11].title, QStringLiteral("About Dropvane "));
    }
};

QTEST_GUILESS_MAIN(TestStatusMenu)
#include "tst_statusmenu.moc"
