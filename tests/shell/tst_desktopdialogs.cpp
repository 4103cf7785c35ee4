// The welcome alert, the About window and the questions as they come up on a
// real display: texts, buttons, icon, link, every file a question names, the
// keys and clicks that answer it (in virtual time), and a screenshot of each
// for a person to look at.
#include "app/DesktopDialogs.h"
#include "app/QuestionDialog.h"
#include "service/AppConfig.h"
#include "session/SessionStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <functional>
#include <optional>

using namespace dropvane;

namespace {

// Where screenshots go: $DROPVANE_SCREENSHOTS, or the working directory.
QString screenshotPath(const QString &name) {
    // The fallback applies only when the variable is unset. mkpath creates missing parent folders
    // too and succeeds when the folder already exists, so a test can save a picture without
    // preparing anything.
    const QString dir = qEnvironmentVariable("DROPVANE_SCREENSHOTS", QDir::currentPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// The message box of that name on the screen, if any.
QMessageBox *shownBox(const QString &name) {
    // An answered box can stay in topLevelWidgets() until its deferred deletion runs, so the
    // visibility check is what keeps a closed one from being returned.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w);
            box && box->objectName() == name && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// The question window of that name on the screen, if any.
QDialog *shownQuestion(const QString &name) {
    // A QMessageBox is a QDialog as well, so the cast alone does not tell the two kinds apart; the
    // object name does.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(w);
            dialog && dialog->objectName() == name && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Reads the text the items hold, not what is painted, so rows that are scrolled out of view count
// as well.
QStringList listed(const QListWidget *list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items.append(list->item(i)->text());
    }
    return items;
}

// A hand-over of `count` documents, the first with a long path and the sixth
// the one a page would rather slip through.
ConfirmationTexts uploadTexts(int count) {
    // With a count of 3 the list is the long path, Rechnung-2.pdf and Rechnung-3.pdf: the loop's
    // first entry is overwritten below. The count must be at least 1, because first() needs an
    // element, and the passport scan appears only from 6 upwards.
    QStringList items;
    for (int i = 1; i <= count; ++i) {
        items.append(i == 6 ? QStringLiteral("/docs/dana/passport-scan.pdf")
                            : QStringLiteral("/docs/dana/Steuer 2026/Belege/Rechnung-%1.pdf").arg(i));
    }
    items.first() = QStringLiteral("/docs/dana/Versicherungen/Hausrat und Haftpflicht/"
                                   "Schadensmeldung Wasserschaden Keller Oktober/Gutachten-final.pdf");
    // The values are matched to the members by position: title, message, informative text, items,
    // confirm button, cancel button. Four of them are strings next to each other, so a swap would
    // still compile and only show up in the text checks.
    return {QStringLiteral("Upload with Dropvane"),
            QStringLiteral("Upload %1 documents to Household (dana@example.org)?").arg(count),
            QStringLiteral("A program or web page asked Dropvane to send these files. Upload them only "
                           "if you chose them yourself."),
            items,
            QStringLiteral("Upload"),
            QStringLiteral("Cancel")};
}

// The empty braces are the items. questionNames() relies on them being empty when it expects a
// window without a list.
ConfirmationTexts signInTexts() {
    return {QStringLiteral("Sign In to Dropvane"),
            QStringLiteral("Sign in to Dropvane as Dana Example (dana@example.org)?"),
            QStringLiteral("A web page asked Dropvane to sign in to this account. Sign in only if you "
                           "just signed in with your browser."),
            {},
            QStringLiteral("Sign In"),
            QStringLiteral("Cancel")};
}

// The answer is stored through a reference to the caller's variable, which therefore has to
// outlive the open question. Whatever `which` holds other than "confirmUpload" asks the sign-in
// question.
void ask(DesktopDialogs &dialogs, const QString &which, const ConfirmationTexts &texts,
         std::optional<bool> &answer) {
    auto record = [&answer](bool yes) { answer = yes; };
    if (which == QLatin1String("confirmUpload")) {
        dialogs.confirmUpload(texts, record);
    } else {
        dialogs.confirmSignIn(texts, record);
    }
}

// Keeps the order in which the box returns its buttons. confirmQuit() compares the whole list, so
// there the order is part of the check.
QStringList buttonTexts(QMessageBox *box) {
    QStringList texts;
    for (QAbstractButton *button : box->buttons()) {
        texts.append(button->text());
    }
    return texts;
}

} // namespace

// QTest runs all the tests on one instance, so they share m_clock and it is not set back in
// between. Each test builds its own DesktopDialogs on that clock and only moves it forward by
// relative steps; none may count on an absolute time. Waits through QTest, by contrast, pass in
// real time.
class TestDesktopDialogs : public QObject {
    Q_OBJECT
    ManualClock m_clock;

private Q_SLOTS:
    void initTestCase() {
        // QTEST_MAIN supplies main() here, so the application icon is set before the first dialog
        // is built. about() later requires its box to have an icon.
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/app.dropvane.DropvaneApp.svg")));
        QVERIFY(!QApplication::windowIcon().isNull());
    }

    // No question of one test is left for the next.
    void cleanup() {
        // This runs after each data row, failed ones included, when the local variables of the
        // test are already gone. A callback that captured them by reference must not be called any
        // more, so questions are withdrawn rather than closed.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QuestionDialog *>(w)) {
                dialog->withdraw();
            } else if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                // Closing a message box can count as an answer. Dropping its connections first
                // keeps the close from reaching a callback whose captured variables no longer
                // exist.
                box->disconnect();
                box->close();
            }
        }
        // Widgets released with deleteLater() live until their deferred delete event is handled.
        // Handling those events now keeps the next test from finding old windows among the
        // top-level widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The button column is an index into box->buttons(), so 0 has to be the button that opens the
    // file manager and 1 the one for later.
    void welcome_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("opens");
        QTest::newRow("open") << 0 << true;
        QTest::newRow("later") << 1 << false;
    }
    void welcome() {
        QFETCH(int, button);
        QFETCH(bool, opens);
        DesktopDialogs dialogs("1.2.3", m_clock);
        const WelcomeTexts texts = AppDelegate::welcomeTexts();
        std::optional<bool> answer;
        dialogs.showWelcome(texts, [&answer](bool open) { answer = open; });
        QMessageBox *box = nullptr;
        // The assignment sits inside the macro because the expression is evaluated again on each
        // try. Once the check passes, box holds the window that was found; the extra parentheses
        // mark the assignment as intended.
        QTRY_VERIFY((box = shownBox(QStringLiteral("welcomeAlert"))));
        // Not modal: the dock and the menu take clicks while it is open.
        QCOMPARE(box->windowModality(), Qt::NonModal);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(box->text(), QStringLiteral("Welcome to Dropvane"));
        QCOMPARE(box->informativeText(), texts.informativeText);
        QVERIFY(buttonTexts(box).contains("Open File Manager"));
        QVERIFY(buttonTexts(box).contains("Later"));
        // The default button is the one Return presses, so here the key opens the file manager,
        // unlike in the questions, where it cancels.
        QCOMPARE(box->defaultButton()->text(), texts.openButton);
        // Three paragraphs, separated by an empty line.
        QCOMPARE(texts.informativeText.split("\n\n").size(), 3);
        // Both rows show the same box, so one picture is enough and the second row does not
        // overwrite it.
        if (button == 0) {
            box->grab().save(screenshotPath("welcome-alert.png"));
        }
        // This asks whether there is an answer at all, not whether the answer is no: an optional
        // holding false would fail here.
        QVERIFY(!answer);
        // QPointer turns null when the box is destroyed, so the check at the end can look at it
        // without touching a deleted object.
        QPointer<QMessageBox> alert(box);
        // click() emits its signals before it returns, so the answer is compared right away,
        // without a retry.
        box->buttons().at(button)->click();
        QCOMPARE(answer, std::optional<bool>(opens));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!alert); // gone once answered
    }

    void about() {
        DesktopDialogs dialogs("1.2.3", m_clock);
        dialogs.showAbout();
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = shownBox(QStringLiteral("aboutPanel"))));
        QCOMPARE(box->windowModality(), Qt::NonModal);
        QVERIFY(!QApplication::activeModalWidget());
        const QString text = box->text();
        QVERIFY(text.contains("Dropvane"));
        QVERIFY(text.contains("Version 1.2.3"));
        // The address is compared in its fully encoded form, so a base URL with characters that
        // need escaping has to appear in the text percent-encoded.
        QVERIFY(text.contains(AppConfig::baseURL().toString(QUrl::FullyEncoded)));
        QVERIFY(!box->iconPixmap().isNull());
        // "qt_msgbox_label" is the object name Qt itself gives the main text label of a message
        // box. With openExternalLinks set, a click on the link goes to the desktop's browser
        // instead of just emitting a signal.
        auto *label = box->findChild<QLabel *>("qt_msgbox_label");
        QVERIFY(label && label->openExternalLinks());
        box->grab().save(screenshotPath("about.png"));
        // Asked again while it is open, the same window comes forward.
        dialogs.showAbout();
        int shown = 0;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // The condition is a bool that adds 0 or 1. Windows are counted instead of looked up
            // because shownBox() stops at the first match and would not notice a second one.
            shown += w->objectName() == QLatin1String("aboutPanel") && w->isVisible();
        }
        QCOMPARE(shown, 1);
        QPointer<QMessageBox> about(box);
        // Once the first window is closed and deleted, showAbout() has to build a new one. A
        // pointer kept to the old window would break this last call. The new window stays open and
        // is closed by cleanup().
        box->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!about);
        dialogs.showAbout();
        QTRY_VERIFY(shownBox(QStringLiteral("aboutPanel")));
    }

    // Every file of the question is listed, each whole, however many there are:
    // none hidden behind "and N more".
    void questionListsEveryItem_data() {
        // Six files just fit without scrolling, and forty do not. The two rows sit on either side
        // of the limit that the scroll bar check below uses.
        QTest::addColumn<int>("count");
        QTest::newRow("6 files") << 6;
        QTest::newRow("40 files") << 40;
    }
    void questionListsEveryItem() {
        QFETCH(int, count);
        DesktopDialogs dialogs("1.2.3", m_clock);
        const ConfirmationTexts texts = uploadTexts(count);
        dialogs.confirmUpload(texts, [](bool) {});
        // Looked up once, without a retry: the window has to be visible by the time
        // confirmUpload() returns.
        QDialog *dialog = shownQuestion("confirmUpload");
        QVERIFY(dialog);
        auto *list = dialog->findChild<QListWidget *>("items");
        QVERIFY(list);
        QVERIFY(list->isVisible());
        QCOMPARE(list->accessibleName(), QStringLiteral("Files"));
        QCOMPARE(listed(list), texts.items);
        // At most six rows show; the rest are a scroll away, the last one too.
        QCOMPARE(list->verticalScrollBar()->maximum() > 0, count > QuestionDialog::visibleItems);
        QListWidgetItem *last = list->item(count - 1);
        list->scrollToItem(last);
        // The rectangle is in viewport coordinates and bottom() is the last pixel inside it. In a
        // viewport 120 pixels high, a row covering 100 to 119 is wholly visible, while one ending
        // at 120 is cut by a pixel.
        const QRect row = list->visualItemRect(last);
        QVERIFY2(row.top() >= 0 && row.bottom() < list->viewport()->height(),
                 qPrintable(QStringLiteral("row %1..%2 of %3")
                                .arg(row.top())
                                .arg(row.bottom())
                                .arg(list->viewport()->height())));
        // The longest path is not cut: it fits, or the list scrolls sideways to its end.
        QCOMPARE(list->textElideMode(), Qt::ElideNone);
        // The visible width plus the furthest sideways scroll is how far a reader can get. If the
        // path is 650 pixels wide and the viewport 400, the scroll bar must reach at least 250.
        const int longest = list->fontMetrics().horizontalAdvance(texts.items.first());
        QVERIFY2(list->viewport()->width() + list->horizontalScrollBar()->maximum() >= longest,
                 qPrintable(QStringLiteral("%1 + %2 < %3")
                                .arg(list->viewport()->width())
                                .arg(list->horizontalScrollBar()->maximum())
                                .arg(longest)));
        dialog->close();
    }

    // Both questions are the same window under their own names; the sign-in
    // names no files, so it has no list.
    void questionNames_data() {
        // "which" selects the method to call and is also the object name of the window it opens.
        // confirmName is the object name of the confirm button, which differs between the two
        // questions.
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("confirmName");
        QTest::addColumn<bool>("listed");
        QTest::newRow("upload") << "confirmUpload"
                                << "upload" << true;
        QTest::newRow("sign-in") << "confirmSignIn"
                                 << "signIn" << false;
    }
    void questionNames() {
        QFETCH(QString, which);
        QFETCH(QString, confirmName);
        QFETCH(bool, listed);
        DesktopDialogs dialogs("1.2.3", m_clock);
        const ConfirmationTexts texts = listed ? uploadTexts(2) : signInTexts();
        std::optional<bool> answer;
        ask(dialogs, which, texts, answer);
        QDialog *dialog = shownQuestion(which);
        QVERIFY(dialog);
        QVERIFY(!answer); // not modal: the question waits while the application runs
        QVERIFY(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // With this attribute Qt shows the window without making it active, so the keyboard stays
        // where the user was typing.
        QVERIFY(dialog->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(dialog->windowTitle(), texts.title);
        QCOMPARE(dialog->findChild<QLabel *>("message")->text(), texts.message);
        QCOMPARE(dialog->findChild<QLabel *>("informativeText")->text(), texts.informativeText);
        QCOMPARE(dialog->findChild<QPushButton *>(confirmName)->text(), texts.confirmButton);
        QCOMPARE(dialog->findChild<QPushButton *>("cancel")->text(), texts.cancelButton);
        // Return presses the default button of a dialog, so Cancel has to be the default for a
        // stray Return to do no harm.
        QVERIFY(dialog->findChild<QPushButton *>("cancel")->isDefault());
        // A question without files has no list at all, not a hidden one.
        auto *list = dialog->findChild<QListWidget *>("items");
        QCOMPARE(list != nullptr, listed);
        QVERIFY(!list || list->isVisible());
        dialog->close();
        // Closing the window counts as an answer, and that answer is no. The optional starts
        // empty, so the false compared below can only have come from the callback.
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, false);
    }

    // Keys answer Cancel, wherever the focus is; only the confirm button,
    // pressed once it is live, confirms.
    void questionAnswers_data() {
        // Each name picks a branch in questionAnswers(). "space on confirm" has no comparison of
        // its own and falls into the last else, as would any new name that is not given a branch.
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("confirms");
        QTest::newRow("return") << "return" << false;
        QTest::newRow("enter") << "enter" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("closing the window") << "close" << false;
        QTest::newRow("cancel clicked") << "cancel" << false;
        QTest::newRow("return with the confirm button focused") << "return on confirm" << false;
        QTest::newRow("confirm clicked") << "confirm" << true;
        QTest::newRow("space on the confirm button") << "space on confirm" << true;
    }
    void questionAnswers() {
        QFETCH(QString, press);
        QFETCH(bool, confirms);
        DesktopDialogs dialogs("1.2.3", m_clock);
        int answers = 0;
        std::optional<bool> answer;
        dialogs.confirmUpload(uploadTexts(6), [&](bool yes) {
            ++answers;
            answer = yes;
        });
        QDialog *dialog = shownQuestion("confirmUpload");
        QVERIFY(dialog);
        // The delay counts from the moment the window is on the screen, so this wait has to come
        // before the clock moves. The other way round, the advance would not count and the confirm
        // button would still be disabled.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        m_clock.advance(QuestionDialog::armingDelay);
        auto *confirm = dialog->findChild<QPushButton *>("upload");
        auto *cancel = dialog->findChild<QPushButton *>("cancel");
        QVERIFY(confirm->isEnabled());
        // focusWidget() names the child that has, or would get, the focus within this window, so
        // it works even though the question is shown without being activated.
        QCOMPARE(dialog->focusWidget(), cancel);
        if (press == "return") {
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        } else if (press == "enter") {
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Enter);
        } else if (press == "escape") {
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
        } else if (press == "close") {
            dialog->close();
        } else if (press == "cancel") {
            QTest::mouseClick(cancel, Qt::LeftButton);
        } else if (press == "return on confirm") {
            // A focused push button in a dialog would normally take Return as a press. The
            // expected answer is still no, so the question has to treat the key as Cancel even
            // here.
            confirm->setFocus();
            QCOMPARE(dialog->focusWidget(), confirm);
            QTest::keyClick(confirm, Qt::Key_Return);
        } else if (press == "confirm") {
            QTest::mouseClick(confirm, Qt::LeftButton);
        } else {
            confirm->setFocus();
            // Space presses the focused button, and unlike Return it is meant to confirm: reaching
            // this point takes a deliberate move of the focus.
            QTest::keyClick(confirm, Qt::Key_Space);
        }
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, confirms);
        QTRY_VERIFY(!shownQuestion("confirmUpload"));
        // Clicking and the closing that follows could each report an answer. The real wait gives a
        // second report time to arrive before the calls are counted.
        QTest::qWait(50);
        QCOMPARE(answers, 1);
    }

    // Given the keyboard on purpose, Tab goes from Cancel to the confirm
    // button (passed over while it waits) and on to the list of files.
    void questionTabOrder_data() {
        // The order lists where each Tab lands, starting from Cancel. It ends with "cancel" in
        // both rows, which shows that the focus goes round in a circle: with the button live,
        // three presses visit upload, items and cancel.
        QTest::addColumn<bool>("live");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("first second") << false << QStringList{"items", "cancel"};
        QTest::newRow("live") << true << QStringList{"upload", "items", "cancel"};
    }
    void questionTabOrder() {
        QFETCH(bool, live);
        QFETCH(QStringList, order);
        DesktopDialogs dialogs("1.2.3", m_clock);
        dialogs.confirmUpload(uploadTexts(8), [](bool) {});
        QDialog *dialog = shownQuestion("confirmUpload");
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        if (live) {
            m_clock.advance(QuestionDialog::armingDelay);
        }
        // The question does not activate itself when shown, so the test does it explicitly and
        // waits for it before it presses Tab.
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QCOMPARE(dialog->focusWidget()->objectName(), QStringLiteral("cancel"));
        QStringList seen;
        for (qsizetype i = 0; i < order.size(); ++i) {
            // Each Tab is sent to the widget that has the focus at that moment, so one press
            // starts where the last one ended.
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
            seen.append(dialog->focusWidget()->objectName());
        }
        QCOMPARE(seen, order);
        dialog->close();
    }

    // The confirm button takes no click and no key for a second after the
    // question is on the screen, counted from then (not from when it was asked
    // for), and again after it changed.
    void questionConfirmWaits_data() {
        QTest::addColumn<bool>("updated");
        QTest::newRow("after showing") << false;
        QTest::newRow("after an update") << true;
    }
    // With a delay of 1000 ms, the updated row goes like this, counted from the window being on
    // screen: live at 1000, changed at 1500 and disabled at once, still disabled at 2499, live
    // again at 2500. The other row is disabled until 999 and live at 1000.
    void questionConfirmWaits() {
        QFETCH(bool, updated);
        DesktopDialogs dialogs("1.2.3", m_clock);
        std::optional<bool> answer;
        std::shared_ptr<OpenQuestion> question =
            dialogs.confirmUpload(uploadTexts(5), [&](bool yes) { answer = yes; });
        // Time that passes before the window is up does not count.
        m_clock.advance(5 * QuestionDialog::armingDelay);
        QDialog *dialog = shownQuestion("confirmUpload");
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto *confirm = dialog->findChild<QPushButton *>("upload");
        QVERIFY(!confirm->isEnabled());
        if (updated) {
            m_clock.advance(QuestionDialog::armingDelay);
            QVERIFY(confirm->isEnabled());
            // The update comes halfway into another delay, so a wait restarted by the update ends
            // at a different time from one that kept counting from the showing.
            m_clock.advance(QuestionDialog::armingDelay / 2);
            // update() replaces the texts in the window that is already open: the same dialog
            // pointer shows the new list right afterwards, and the button is disabled before the
            // call returns.
            question->update(uploadTexts(6));
            QCOMPARE(listed(dialog->findChild<QListWidget *>("items")), uploadTexts(6).items);
            QVERIFY(!confirm->isEnabled());
        }
        QTest::mouseClick(confirm, Qt::LeftButton);
        confirm->setFocus();
        // The key is sent straight to the button, whichever widget has the focus, so only the
        // button being disabled stops it.
        QTest::keyClick(confirm, Qt::Key_Space);
        m_clock.advance(QuestionDialog::armingDelay - Milliseconds(1));
        QVERIFY(!confirm->isEnabled());
        QTest::mouseClick(confirm, Qt::LeftButton);
        // The virtual clock stands still during this wait. It only gives an answer wrongly
        // triggered by the clicks above time to come through the event loop.
        QTest::qWait(50);
        QVERIFY(!answer);
        QVERIFY(shownQuestion("confirmUpload"));
        m_clock.advance(Milliseconds(1));
        QVERIFY(confirm->isEnabled());
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, true);
    }

    // A withdrawn question goes away and never answers, whatever happens next.
    void questionWithdrawn_data() {
        QTest::addColumn<bool>("armed");
        QTest::addColumn<bool>("updated");
        QTest::newRow("in its first second") << false << false;
        QTest::newRow("once live") << true << false;
        QTest::newRow("after an update") << true << true;
    }
    void questionWithdrawn() {
        QFETCH(bool, armed);
        QFETCH(bool, updated);
        DesktopDialogs dialogs("1.2.3", m_clock);
        int answers = 0;
        std::shared_ptr<OpenQuestion> question =
            dialogs.confirmUpload(uploadTexts(3), [&](bool) { ++answers; });
        // A QPointer, because the window is destroyed during the test and the checks below must
        // notice that instead of using a dangling pointer.
        QPointer<QDialog> dialog = shownQuestion("confirmUpload");
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        if (armed) {
            m_clock.advance(QuestionDialog::armingDelay);
        }
        if (updated) {
            question->update(uploadTexts(4));
        }
        question->withdraw();
        // The window has to be out of sight as soon as withdraw() returns, either hidden or
        // already deleted. The deletion itself may take a turn of the event loop, hence the retry
        // on the next line.
        QVERIFY(!dialog || !dialog->isVisible());
        QTRY_VERIFY(!dialog);
        // The caller may still hold the handle after the window is gone. Updating it, or
        // withdrawing it a second time, must do nothing, and passing the delay several times over
        // must not bring anything back.
        question->update(uploadTexts(5));
        question->withdraw();
        m_clock.advance(5 * QuestionDialog::armingDelay);
        QTest::qWait(50);
        QCOMPARE(answers, 0);
        QVERIFY(!shownQuestion("confirmUpload"));
    }

    // Names from outside show as written: never markup, never a title's "[*]" mark.
    void questionPlainText() {
        DesktopDialogs dialogs("1.2.3", m_clock);
        ConfirmationTexts texts = uploadTexts(1);
        texts.title = QStringLiteral("Upload [*] <i>with</i> Dropvane");
        texts.message = QStringLiteral("Upload \u201c<b>x</b>\u201d to <a href=\"x\">Household</a>?");
        texts.informativeText = QStringLiteral("<img src=\"/etc/passwd\"> &amp;");
        // This replaces the list from uploadTexts(1), so the question shows two items that both
        // contain markup.
        texts.items = QStringList{QStringLiteral("<b>x</b>"), QStringLiteral("/tmp/<i>y</i>.pdf")};
        dialogs.confirmUpload(texts, [](bool) {});
        QDialog *dialog = shownQuestion("confirmUpload");
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // windowTitle() returns the string as it was set. The window handle holds the title after
        // Qt has processed the "[*]" marks, which is what the window manager gets to show.
        QCOMPARE(dialog->windowHandle()->title(), texts.title);
        for (const char *name : {"message", "informativeText"}) {
            auto *label = dialog->findChild<QLabel *>(name);
            // By default a QLabel guesses from its text whether it is rich text, and text()
            // returns the source either way. Comparing the strings alone would therefore not show
            // that markup is left unrendered.
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(dialog->findChild<QLabel *>("message")->text(), texts.message);
        QCOMPARE(dialog->findChild<QLabel *>("informativeText")->text(), texts.informativeText);
        QCOMPARE(listed(dialog->findChild<QListWidget *>("items")), texts.items);
        dialog->close();
    }

    // Qt takes a single "[*]" in a window title as the place for its modified mark and removes it,
    // while a doubled one stands for a literal "[*]". So "a [*] b" has to be set as "a [*][*] b",
    // and two marks become four. An incomplete "[*" has no such meaning and stays as it is.
    void literalWindowTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("set");
        QTest::newRow("plain") << "Upload with Dropvane"
                               << "Upload with Dropvane";
        QTest::newRow("mark") << "a [*] b"
                              << "a [*][*] b";
        QTest::newRow("two marks") << "[*][*]"
                                   << "[*][*][*][*]";
        QTest::newRow("not a mark") << "[*"
                                    << "[*";
    }
    void literalWindowTitle() {
        QFETCH(QString, title);
        QFETCH(QString, set);
        QCOMPARE(QuestionDialog::literalWindowTitle(title), set);
        QWidget widget;
        widget.setWindowTitle(set);
        // Asking for the window id creates the native window; until then windowHandle() would be
        // null, since the widget is never shown.
        widget.winId();
        QCOMPARE(widget.windowHandle()->title(), title);
    }

    // Pictures of both questions as the X server shows them, for a person to look at.
    void questionPictures_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("live");
        QTest::newRow("upload, first second") << "confirmUpload" << false;
        QTest::newRow("upload") << "confirmUpload" << true;
        QTest::newRow("sign-in") << "confirmSignIn" << true;
    }
    void questionPictures() {
        QFETCH(QString, which);
        QFETCH(bool, live);
        DesktopDialogs dialogs("1.2.3", m_clock);
        std::optional<bool> answer;
        ask(dialogs, which, which == "confirmUpload" ? uploadTexts(8) : signInTexts(), answer);
        QDialog *dialog = shownQuestion(which);
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        if (live) {
            m_clock.advance(QuestionDialog::armingDelay);
        }
        // Being exposed does not mean that the last repaint has reached the screen. This gives the
        // button's new state time to be drawn before the picture is taken.
        QTest::qWait(200);
        // Unlike grab(), which has the widget paint itself, this reads the pixels from the screen.
        // A pixmap counts device pixels and a widget logical ones, so the sizes agree at a device
        // pixel ratio of 1.
        const QPixmap shot = dialog->screen()->grabWindow(dialog->winId());
        QCOMPARE(shot.size(), dialog->size());
        // The file name carries the state: an upload question still waiting is saved as
        // question-upload-first-second.png, a live sign-in question as question-sign-in.png.
        const QString name =
            which == "confirmUpload" ? QStringLiteral("question-upload") : "question-sign-in";
        QVERIFY(
            shot.save(screenshotPath(name + (live ? QString() : QStringLiteral("-first-second")) + ".png")));
        dialog->close();
    }

    void confirmQuit_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("quits");
        QTest::newRow("quit") << "quit" << true;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("return on the default button") << "return" << false;
    }
    void confirmQuit() {
        QFETCH(QString, press);
        QFETCH(bool, quits);
        DesktopDialogs dialogs("1.2.3", m_clock);
        std::optional<bool> answer;
        // The 2 is the number of running uploads and comes back in the text compared below.
        dialogs.confirmQuit(quitQuestion(2), [&](bool quit) { answer = quit; });
        QMessageBox *box = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "confirmQuit" && w->isVisible()) {
                box = qobject_cast<QMessageBox *>(w);
            }
        }
        QVERIFY(box);
        QVERIFY(!answer); // not modal: uploads go on while it is open
        QCOMPARE(box->windowModality(), Qt::NonModal); // and the dock takes clicks
        QCOMPARE(box->text(), QStringLiteral("2 uploads are still running. Quit anyway?"));
        QCOMPARE(buttonTexts(box), (QStringList{"Quit", "Cancel"}));
        QCOMPARE(box->defaultButton()->text(), "Cancel");
        if (press == "quit") {
            box->grab().save(screenshotPath("confirm-quit.png"));
            box->findChild<QPushButton *>("quit")->click();
        } else if (press == "cancel") {
            box->findChild<QPushButton *>("cancel")->click();
        } else if (press == "escape") {
            // Keys go to the box itself. Escape stands for its cancel button and Return for its
            // default button, which is Cancel too, so neither one quits.
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            QTest::keyClick(box, Qt::Key_Return);
        }
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, quits);
    }

    void notice() {
        DesktopDialogs dialogs("1.2.3", m_clock);
        dialogs.showNotice(SessionStore::answeredTwiceMessage, {});
        QMessageBox *box = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "notice" && w->isVisible()) {
                box = qobject_cast<QMessageBox *>(w);
            }
        }
        QVERIFY(box);
        QCOMPARE(box->windowModality(), Qt::NonModal);
        // Compared with the constant itself, so a change of wording needs no change here; what is
        // checked is that the box shows the message unaltered.
        QCOMPARE(box->text(), SessionStore::answeredTwiceMessage);
        box->grab().save(screenshotPath("notice-answered-twice.png"));
        box->accept();
    }

    void aboutTextEscapes() {
        // The version must appear as visible text, with its angle brackets turned into entities. A
        // bare quote from the URL would end a quoted link attribute early; percent-encoding it or
        // writing it as an entity both satisfy the check.
        const QString text = DesktopDialogs::aboutText("<b>1</b>", QUrl("https://example.org/?a=1&b=\"2\""));
        QVERIFY(text.contains("&lt;b&gt;1&lt;/b&gt;"));
        QVERIFY(!text.contains("\"2\""));
    }
};

QTEST_MAIN(TestDesktopDialogs)
#include "tst_desktopdialogs.moc"
