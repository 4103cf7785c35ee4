// The welcome alert and the About window as they come up on a real display:
// texts, buttons, icon, link, and a screenshot of each for a person to look at.
#include "app/DesktopDialogs.h"
#include "service/AppConfig.h"
#include "session/SessionStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace dropvane;

namespace {

// Where screenshots go: $DROPVANE_SCREENSHOTS, or the working directory.
QString screenshotPath(const QString &name) {
    // The working directory is used when the variable is unset. The folder is created because
    // saving a pixmap does not create missing folders.
    const QString dir = qEnvironmentVariable("DROPVANE_SCREENSHOTS", QDir::currentPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// Runs `inspect` on the modal box once it is up, from inside its own event loop.
void whenModalIsUp(std::function<void(QMessageBox *)> inspect) {
    // Has to be called before the dialog is opened, since that call blocks; the timer then fires
    // inside the dialog's own event loop. It has no parent and deletes itself after the box is
    // found.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, inspect] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The box can be the active modal widget before it is shown, or not exist yet; both cases
        // wait for the next tick, 20 ms later.
        if (!box || !box->isVisible()) {
            return;
        }
        // Stopped before inspect runs, as that may process events and a further tick would inspect
        // the box twice. deleteLater is needed because the timer is still emitting its signal.
        timer->stop();
        timer->deleteLater();
        inspect(box);
    });
    timer->start();
}

// The texts come back as set, including an "&" that marks a shortcut key, so the comparisons with
// plain labels also show that there is none.
QStringList buttonTexts(QMessageBox *box) {
    QStringList texts;
    for (QAbstractButton *button : box->buttons()) {
        texts.append(button->text());
    }
    return texts;
}

} // namespace

// Opens real message boxes and works them as a user would. The welcome and About boxes block their
// caller, so an inspector is planted with whenModalIsUp() first and must close the box for the
// test to go on. The upload and quit questions and the notice return at once; those tests find the
// box among the top-level windows by object name. The two questions report through a callback,
// whose result is awaited after the click or key press.
class TestDesktopDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // The application's icon is the default for windows without their own, so it is set before
        // the first dialog is built.
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/app.dropvane.DropvaneApp.svg")));
        QVERIFY(!QApplication::windowIcon().isNull());
    }

    // The first column is an index into the box's button list, the second the result that
    // runWelcome() must return after that button is clicked.
    void welcome_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("opens");
        QTest::newRow("open") << 0 << true;
        QTest::newRow("later") << 1 << false;
    }
    void welcome() {
        QFETCH(int, button);
        QFETCH(bool, opens);
        DesktopDialogs dialogs("1.2.3");
        const WelcomeTexts texts = AppDelegate::welcomeTexts();
        QStringList seen;
        bool onTop = false;
        // The captured locals stay valid while the box is up, because runWelcome() does not return
        // until the click at the end of this function closes it.
        whenModalIsUp([&](QMessageBox *box) {
            // Index 0 is the main text, index 1 the informative text, and the button labels
            // follow. The checks below read the first two with value(), which gives an empty
            // string instead of failing an assertion if nothing was recorded.
            seen << box->text() << box->informativeText() << buttonTexts(box);
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            QCOMPARE(box->defaultButton()->text(), texts.openButton);
            // Both rows show the same box, so one screenshot is enough.
            if (button == 0) {
                box->grab().save(screenshotPath("welcome-alert.png"));
            }
            box->buttons().at(button)->click();
        });
        QCOMPARE(dialogs.runWelcome(texts), opens);
        QVERIFY(onTop);
        QCOMPARE(seen.value(0), QStringLiteral("Welcome to Dropvane"));
        QCOMPARE(seen.value(1), texts.informativeText);
        QVERIFY(seen.contains("Open File Manager"));
        QVERIFY(seen.contains("Later"));
        // Three paragraphs, separated by an empty line.
        QCOMPARE(texts.informativeText.split("\n\n").size(), 3);
    }

    void about() {
        DesktopDialogs dialogs("1.2.3");
        QString text;
        bool linksOpen = false;
        bool hasIcon = false;
        // Copies what is needed while the box exists; the checks come after showAbout() has
        // returned.
        whenModalIsUp([&](QMessageBox *box) {
            text = box->text();
            hasIcon = !box->iconPixmap().isNull();
            // QMessageBox has no accessor for its text label, so it is found by the object name Qt
            // gives it. If it is not found, linksOpen stays false and the test fails.
            if (auto *label = box->findChild<QLabel *>("qt_msgbox_label")) {
                linksOpen = label->openExternalLinks();
            }
            box->grab().save(screenshotPath("about.png"));
            // Ends the box's event loop, which lets showAbout() return.
            box->accept();
        });
        dialogs.showAbout();
        QVERIFY(text.contains("Dropvane"));
        QVERIFY(text.contains("Version 1.2.3"));
        QVERIFY(text.contains(AppConfig::baseURL().toString(QUrl::FullyEncoded)));
        QVERIFY(hasIcon);
        QVERIFY(linksOpen);
    }

    // Of the four ways to answer, just the Upload button may confirm. Return belongs here because
    // the default button is Cancel, so a stray key press sends nothing.
    void confirmUpload_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("uploads");
        QTest::newRow("upload") << "upload" << true;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("return on the default button") << "return" << false;
    }
    void confirmUpload() {
        QFETCH(QString, press);
        QFETCH(bool, uploads);
        DesktopDialogs dialogs("1.2.3");
        // The file name contains a "<b>" tag. Read as rich text it would vanish from the question,
        // hence the checks for plain text on both the box and its label.
        const ConfirmationTexts texts = UrlHandoff::confirmationTexts(
            {{"/docs/dana/<b>Rechnung.pdf", false, 1}}, "dana@example.org", QStringLiteral("Household"));
        // An optional keeps "not answered yet" apart from the answer false, which the check before
        // the button press relies on.
        std::optional<bool> answer;
        dialogs.confirmUpload(texts, [&](bool confirmed) { answer = confirmed; });
        QMessageBox *box = nullptr;
        // The box is not modal, so activeModalWidget() would not return it. The visibility test
        // passes over a closed box of the same name that still awaits deletion.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "confirmUpload" && w->isVisible()) {
                box = qobject_cast<QMessageBox *>(w);
            }
        }
        // Fails if no window matched or if the match is not a QMessageBox, before the pointer is
        // used.
        QVERIFY(box);
        QVERIFY(!answer); // not modal: the question waits while the application runs
        QVERIFY(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), texts.message);
        QCOMPARE(buttonTexts(box), (QStringList{"Upload", "Cancel"}));
        QCOMPARE(box->defaultButton()->text(), "Cancel");
        auto *label = box->findChild<QLabel *>("qt_msgbox_label");
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        if (press == "upload") {
            box->grab().save(screenshotPath("confirm-upload.png"));
            // Buttons are found by object name, so the click does not depend on their order or
            // label.
            box->findChild<QPushButton *>("upload")->click();
        } else if (press == "cancel") {
            box->findChild<QPushButton *>("cancel")->click();
        } else if (press == "escape") {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            QTest::keyClick(box, Qt::Key_Return);
        }
        // Polls, since the answer may arrive through the event loop after the click or key press.
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, uploads);
    }

    // As with uploads, just the button that names the action confirms it; Escape and Return both
    // leave the application running.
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
        DesktopDialogs dialogs("1.2.3");
        std::optional<bool> answer;
        // A count of 2 must appear in the question in its plural form.
        dialogs.confirmQuit(quitQuestion(2), [&](bool quit) { answer = quit; });
        QMessageBox *box = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "confirmQuit" && w->isVisible()) {
                box = qobject_cast<QMessageBox *>(w);
            }
        }
        QVERIFY(box);
        QVERIFY(!answer); // not modal: uploads go on while it is open
        QCOMPARE(box->text(), QStringLiteral("2 uploads are still running. Quit anyway?"));
        QCOMPARE(buttonTexts(box), (QStringList{"Quit", "Cancel"}));
        QCOMPARE(box->defaultButton()->text(), "Cancel");
        if (press == "quit") {
            box->grab().save(screenshotPath("confirm-quit.png"));
            box->findChild<QPushButton *>("quit")->click();
        } else if (press == "cancel") {
            box->findChild<QPushButton *>("cancel")->click();
        } else if (press == "escape") {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            QTest::keyClick(box, Qt::Key_Return);
        }
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, quits);
    }

    void notice() {
        DesktopDialogs dialogs("1.2.3");
        dialogs.showNotice(SessionStore::answeredTwiceMessage, {});
        QMessageBox *box = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "notice" && w->isVisible()) {
                box = qobject_cast<QMessageBox *>(w);
            }
        }
        QVERIFY(box);
        QCOMPARE(box->text(), SessionStore::answeredTwiceMessage);
        box->grab().save(screenshotPath("notice-answered-twice.png"));
        // Closes the notice, which would otherwise stay open when the test ends.
        box->accept();
    }

    // The version and the address are put into markup: "<b>1</b>" must come out as
    // "&lt;b&gt;1&lt;/b&gt;". A bare quote from the address could end the link's attribute early;
    // whether it is escaped or percent-encoded is left open.
    void aboutTextEscapes() {
        const QString text = DesktopDialogs::aboutText("<b>1</b>", QUrl("https://example.org/?a=1&b=\"2\""));
        QVERIFY(text.contains("&lt;b&gt;1&lt;/b&gt;"));
        QVERIFY(!text.contains("\"2\""));
    }
};

// Unlike the guiless variant, this creates a QApplication, which widgets need.
QTEST_MAIN(TestDesktopDialogs)
#include "tst_desktopdialogs.moc"
