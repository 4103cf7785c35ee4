// The questions on a real X display, with no window manager or under openbox or
// xfwm4 (tests/support/with-wm): another application's window that has the
// keyboard keeps it when a question comes up, so keys typed a moment too late
// (Tab, then Space) land there and answer nothing; the question is above that
// window, and a click on it answers.
#include "X11Tools.h"
#include "app/DesktopDialogs.h"
#include "app/QuestionDialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <memory>
#include <optional>

using namespace dropvane;
using namespace dropvane::test;

namespace {

// Given to the helper as its window title and later placed in a search pattern, so it must not
// contain characters that are special in a regular expression.
const QString typingTitle = QStringLiteral("typing here");

// Unset and empty both count as "none". The value also becomes part of the screenshot names, which
// keeps runs under different window managers apart.
QString wm() {
    const QString name = qEnvironmentVariable("DROPVANE_WM");
    return name.isEmpty() ? QStringLiteral("none") : name;
}

bool hasWm() {
    return wm() != QLatin1String("none");
}

// Output that is not a number turns into 0, which matches no real window, so callers that retry
// simply try again.
WId focusedWindow() {
    return WId(
        runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed().toULongLong());
}

// Picks the hexadecimal ids out of the line xprop prints: "window id # 0x1a, 0x2b" gives 26 and
// 43, in that order. A property that is not set yields an empty list.
QList<WId> rootWindows(const char *property) {
    const QString line =
        runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QString::fromLatin1(property)});
    QList<WId> windows;
    const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = hex.globalMatch(line); it.hasNext();) {
        windows.append(WId(it.next().captured(0).toULongLong(nullptr, 16)));
    }
    return windows;
}

// X calls a window viewable when it and all its ancestors are mapped. It may still be covered by
// another window, which is why the stacking order is checked separately.
bool isViewable(WId window) {
    return runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)})
        .contains(QLatin1String("IsViewable"));
}

QString screenshotPath(const QString &name) {
    const QString dir = qEnvironmentVariable("DROPVANE_SCREENSHOTS", QDir::currentPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

ConfirmationTexts uploadTexts() {
    QStringList items;
    for (int i = 1; i <= 5; ++i) {
        items.append(QStringLiteral("/docs/dana/Rechnung-%1.pdf").arg(i));
    }
    // The passport scan is the sixth item after the five from the loop; the message below names
    // the number 6 as fixed text, so the two have to change together.
    items.append(QStringLiteral("/docs/dana/passport-scan.pdf"));
    return {QStringLiteral("Upload with Dropvane"),
            QStringLiteral("Upload 6 documents to Household (dana@example.org)?"),
            QStringLiteral("A program or web page asked Dropvane to send these files."),
            items,
            QStringLiteral("Upload"),
            QStringLiteral("Cancel")};
}

ConfirmationTexts signInTexts() {
    return {QStringLiteral("Sign In to Dropvane"),
            QStringLiteral("Sign in to Dropvane as Dana Example (dana@example.org)?"),
            QStringLiteral("A web page asked Dropvane to sign in to this account."),
            {},
            QStringLiteral("Sign In"),
            QStringLiteral("Cancel")};
}

QWidget *shownQuestion(const QString &name) {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

} // namespace

// One helper process with its own window serves all the rows. It reports on its standard output
// when it is ready, when it gains or loses the focus and what was typed into it; the tests read
// that record to learn where the keys went.
class TestQuestionFocus : public QObject {
    Q_OBJECT

    ManualClock m_clock;
    std::unique_ptr<QProcess> m_typing;
    QByteArray m_said;
    WId m_typingWindow = 0;

    // The record only ever grows, so an offset taken earlier stays valid. Reading does not wait:
    // new output arrives while the event loop runs, as it does inside the QTRY checks.
    QByteArray said() {
        m_said += m_typing->readAllStandardOutput();
        return m_said;
    }

    // What the other window got typed since `from` (an offset into what it said).
    QString typedSince(qsizetype from) {
        QString typed;
        for (const QByteArray &line : said().mid(from).split('\n')) {
            if (line.startsWith("typed ")) {
                // The typed text comes as a JSON string, and QJsonDocument parses only arrays and
                // objects, hence the brackets: typed "\t" becomes ["\t"] and yields a tab. A line
                // that has only half arrived does not parse and adds nothing, but is read again
                // whole on the next call.
                typed += QJsonDocument::fromJson("[" + line.mid(6) + "]").array().at(0).toString();
            }
        }
        return typed;
    }

    void giveTypingWindowTheKeyboard() {
        // Without a window manager nobody answers _NET_ACTIVE_WINDOW: the focus is set directly.
        runTool(QStringLiteral("xdotool"),
                {hasWm() ? QStringLiteral("windowactivate") : QStringLiteral("windowfocus"),
                 QStringLiteral("--sync"), QString::number(m_typingWindow)});
        QTRY_COMPARE_WITH_TIMEOUT(focusedWindow(), m_typingWindow, 5000);
        // Settled: the window has said it has the keyboard, after any late word
        // of losing it to the last question.
        const auto hasIt = [this] {
            // The later of the two reports decides. If neither has been made, both searches give
            // -1 and the result is false.
            return said().lastIndexOf("focus in") > said().lastIndexOf("focus out");
        };
        QTRY_VERIFY_WITH_TIMEOUT(hasIt(), 5000);
        // A late "focus out" would otherwise fall into the stretch of output the test examines and
        // look as if the question had caused it.
        QTest::qWait(300);
        QVERIFY(hasIt());
    }

    // Types into whichever window has the keyboard, as a person would.
    void type(const QString &text) {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"),
                   {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
    }

private Q_SLOTS:
    void initTestCase() {
        // The X tools address windows by their X id, and only on this platform is winId() such an
        // id.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        if (QStringLiteral(DROPVANE_GI_PYTHON).isEmpty()) {
            QSKIP("no python3 with the GTK 3 bindings (run scripts/install-deps)");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        m_typing = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Makes GTK open an X11 window even in a Wayland session; xdotool could not find or type
        // into it otherwise.
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        m_typing->setProcessEnvironment(env);
        m_typing->start(QStringLiteral(DROPVANE_GI_PYTHON),
                        {QStringLiteral(DROPVANE_TYPING_WINDOW), typingTitle});
        QVERIFY(m_typing->waitForStarted(5000));
        QElapsedTimer waited;
        waited.start();
        // Waits in short steps until the helper reports that it is ready, for about ten seconds at
        // most. The check that follows prints what it did say if that never happened.
        while (!said().contains("ready") && waited.elapsed() < 10000) {
            m_typing->waitForReadyRead(200);
        }
        QVERIFY2(said().contains("ready"), said().constData());
        const QString found =
            runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                QLatin1Char('^') + typingTitle + QLatin1Char('$')});
        m_typingWindow = WId(found.split(QLatin1Char('\n')).value(0).toULongLong());
        QVERIFY(m_typingWindow != 0);
    }

    void cleanupTestCase() {
        // The pointer is still null when initTestCase() skipped the tests before it created the
        // process.
        if (m_typing) {
            m_typing->kill();
            m_typing->waitForFinished(5000);
        }
    }

    void keyboardStaysWithTheOtherWindow_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("confirmName");
        QTest::newRow("upload") << "confirmUpload"
                                << "upload";
        QTest::newRow("sign-in") << "confirmSignIn"
                                 << "signIn";
    }
    void keyboardStaysWithTheOtherWindow() {
        QFETCH(QString, which);
        QFETCH(QString, confirmName);
        giveTypingWindowTheKeyboard();
        // Taken after the helper has the keyboard for certain, so what is read from this offset on
        // was reported while the question was coming up or later.
        const qsizetype before = said().size();

        DesktopDialogs dialogs(QStringLiteral("1.2.3"), m_clock);
        int answers = 0;
        std::optional<bool> answer;
        auto record = [&](bool yes) {
            ++answers;
            answer = yes;
        };
        if (which == QLatin1String("confirmUpload")) {
            dialogs.confirmUpload(uploadTexts(), record);
        } else {
            dialogs.confirmSignIn(signInTexts(), record);
        }
        QWidget *question = shownQuestion(which);
        QVERIFY(question);
        QVERIFY(QTest::qWaitForWindowExposed(question));
        const WId id = question->winId();
        QTRY_VERIFY_WITH_TIMEOUT(isViewable(id), 5000);
        // Without a window manager nobody keeps this list, so there is nothing to wait for.
        if (hasWm()) {
            QTRY_VERIFY_WITH_TIMEOUT(rootWindows("_NET_CLIENT_LIST").contains(id), 5000);
        }
        // Time for a window manager, or the question itself, to move the focus.
        QTest::qWait(500);
        // The state is recorded before any key is typed and compared only afterwards. The values
        // and the picture thus belong to the moment the question came up, and the picture is saved
        // even if a later check fails.
        const WId focused = focusedWindow();
        const WId active = rootWindows("_NET_ACTIVE_WINDOW").value(0);
        const QByteArray focusWords = said().mid(before);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        QVERIFY(shot.save(screenshotPath(QStringLiteral("question-over-typing-%1-%2.png").arg(wm(), which))));

        // Keys meant for the other window, a moment too late: Tab, then Space.
        type(QStringLiteral("\t "));
        QTest::qWait(300);
        QVERIFY2(!answer,
                 answer && *answer ? "the keys confirmed the question" : "the keys answered the question");
        QTRY_COMPARE_WITH_TIMEOUT(typedSince(before), QStringLiteral("\t "), 5000);

        // The keyboard never left the other window, and the question is above it.
        QCOMPARE(focused, m_typingWindow);
        QVERIFY2(!focusWords.contains("focus out"), focusWords.constData());
        QVERIFY(QGuiApplication::focusWindow() != question->windowHandle());
        if (hasWm()) {
            QCOMPARE(active, m_typingWindow);
            // This list runs from the bottom window to the top one, so a larger index means
            // further up. A question that is missing from it gives -1 and fails.
            const QList<WId> stacking = rootWindows("_NET_CLIENT_LIST_STACKING");
            QVERIFY2(stacking.indexOf(id) > stacking.indexOf(m_typingWindow),
                     qPrintable(QStringLiteral("question %1 in %2").arg(id).arg(stacking.size())));
        }

        // Once its confirm button is live, the same keys still go where the user types.
        m_clock.advance(QuestionDialog::armingDelay);
        type(QStringLiteral("\t "));
        // The offset is still the one from before the question, so both rounds of keys are
        // expected: two tabs and two spaces in turn.
        QTRY_COMPARE_WITH_TIMEOUT(typedSince(before), QStringLiteral("\t \t "), 5000);
        QTest::qWait(200);
        QCOMPARE(answers, 0);
        QCOMPARE(shownQuestion(which), question);
        QCOMPARE(focusedWindow(), m_typingWindow);

        // The user answers with a click.
        auto *confirm = question->findChild<QPushButton *>(confirmName);
        QVERIFY(confirm);
        QVERIFY(confirm->isEnabled());
        // The click is made through the X server at screen coordinates, not sent to the button by
        // Qt. It reaches the button only if the question really lies on top at that point.
        const QPoint at = confirm->mapToGlobal(confirm->rect().center());
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 5000);
        QCOMPARE(*answer, true);
        QCOMPARE(answers, 1);
        QTRY_VERIFY(!shownQuestion(which));
    }
};

QTEST_MAIN(TestQuestionFocus)
#include "tst_questionfocus.moc"
