// The "Check for Updates…" dialog: its texts for each result, the feed's texts
// shown as written, the release page opened by its button, a picture of it, and
// the application's updater asking the devservice and answering in the dialog.
#include "update/DesktopUpdater.h"
#include "DevService.h"
#include "LoopbackTransport.h"
#include "update/UpdateDialog.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <functional>

using namespace dropvane;
using Kind = UpdateCheckResult::Outcome;

namespace {

// Builds a result by hand, without a checker. The running version and the release page are the
// same for every kind, so even an up-to-date result carries a page that the dialog could wrongly
// open.
UpdateCheckResult result(Kind kind, const QString &version = {}, const QString &notes = {},
                         const QString &failure = {}) {
    UpdateCheckResult r;
    r.outcome = kind;
    r.currentVersion = QStringLiteral("0.1.0");
    r.release = {version, QUrl(QStringLiteral("https://dropvane.app/releases/0.2.0")), notes};
    r.failure = failure;
    return r;
}

// Reads the label that is really shown, found by the object name Qt gives it. Without such a label
// the text is empty, so a test that only looks for what must be absent needs a positive check as
// well.
QString informativeLabelText(QMessageBox &box) {
    const auto labels = box.findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (label->objectName() == QLatin1String("qt_msgbox_informativelabel")) {
            return label->text();
        }
    }
    return {};
}

QStringList buttonTexts(QMessageBox &box) {
    QStringList texts;
    for (QAbstractButton *button : box.buttons()) {
        texts << button->text();
    }
    // The order of the buttons depends on the platform's layout, so the expected lists are written
    // in alphabetical order.
    texts.sort();
    return texts;
}

// Clicks a button of the modal dialog once it is up.
void whenModal(std::function<void(QMessageBox &)> act) {
    // Has to be set up before the call that shows the dialog, because that call returns only once
    // the dialog is closed. The timer then fires inside the dialog's own event loop, looks every
    // 10 ms for an active message box and acts on the first one it finds.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // Stopped before the action runs, so that events handled during the click cannot
            // trigger it a second time. The timer is in its own slot here, hence deleteLater() and
            // not delete.
            poll->stop();
            poll->deleteLater();
            act(*box);
        }
    });
    poll->start(10);
}

} // namespace

// The tests climb from the inside out: first the texts computed for a result, then the message box
// made from them, then the modal presentation with its clicks, and at last a DesktopUpdater that
// gets its result from a running devservice. Browser and notifier are recorders, so a test can say
// exactly what was opened or posted.
class TestUpdateDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts_data() {
        QTest::addColumn<UpdateCheckResult>("result");
        QTest::addColumn<UpdateDialogTexts>("texts");
        const QString title = QStringLiteral("Software Update");
        // An empty text for the later button stands for a dialog with a single button; the last
        // field chooses the warning icon.
        QTest::newRow("up to date") << result(Kind::upToDate, "0.1.0")
                                    << UpdateDialogTexts{
                                           title,
                                           "You're up to date!",
                                           "Dropvane 0.1.0 is currently the newest version available.",
                                           "OK",
                                           {},
                                           false};
        QTest::newRow("newer without notes")
            << result(Kind::newer, "0.2.0")
            << UpdateDialogTexts{
                   title,
                   "A new version of Dropvane is available!",
                   QStringLiteral("Dropvane 0.2.0 is now available \u2013 you have 0.1.0. Would you "
                                  "like to open its release page to download it?"),
                   "Open Release Page",
                   "Later",
                   false};
        // The spaces before the notes and the line break after them are dropped, while the break
        // between the two lines stays. Without notes, as in the row above, the heading is left out
        // too.
        QTest::newRow("newer with notes")
            << result(Kind::newer, "0.2.0", "  Faster uploads.\nFewer clicks.\n")
            << UpdateDialogTexts{
                   title,
                   "A new version of Dropvane is available!",
                   QStringLiteral("Dropvane 0.2.0 is now available \u2013 you have 0.1.0. Would you "
                                  "like to open its release page to download it?\n\nRelease notes:\n"
                                  "Faster uploads.\nFewer clicks."),
                   "Open Release Page",
                   "Later",
                   false};
        // Of 700 characters the first 600 are kept and an ellipsis is added, so 601 are shown.
        QTest::newRow("long notes are cut")
            << result(Kind::newer, "0.2.0", QString(700, u'a'))
            << UpdateDialogTexts{
                   title,
                   "A new version of Dropvane is available!",
                   QStringLiteral("Dropvane 0.2.0 is now available \u2013 you have 0.1.0. Would you "
                                  "like to open its release page to download it?\n\nRelease notes:\n") +
                       QString(600, u'a') + QChar(0x2026),
                   "Open Release Page",
                   "Later",
                   false};
        QTest::newRow("failed") << result(Kind::failed, {}, {}, "The update server did not answer in time.")
                                << UpdateDialogTexts{title,
                                                     "Dropvane couldn't check for updates.",
                                                     "The update server did not answer in time.",
                                                     "OK",
                                                     {},
                                                     true};
    }
    void texts() {
        // The fetched variable hides the helper function of the same name for the rest of this
        // test.
        QFETCH(UpdateCheckResult, result);
        QFETCH(UpdateDialogTexts, texts);
        const UpdateDialogTexts actual = updateDialogTexts(result);
        QCOMPARE(actual.windowTitle, texts.windowTitle);
        QCOMPARE(actual.text, texts.text);
        QCOMPARE(actual.informativeText, texts.informativeText);
        QCOMPARE(actual.acceptButton, texts.acceptButton);
        QCOMPARE(actual.laterButton, texts.laterButton);
        QCOMPARE(actual.isWarning, texts.isWarning);
    }

    void dialogShowsTheTexts() {
        const auto box = makeUpdateDialog(result(Kind::newer, "0.2.0", "Fixes."));
        QCOMPARE(box->windowTitle(), QStringLiteral("Software Update"));
        QCOMPARE(box->text(), QStringLiteral("A new version of Dropvane is available!"));
        QCOMPARE(box->icon(), QMessageBox::Information);
        QCOMPARE(buttonTexts(*box), (QStringList{"Later", "Open Release Page"}));
        // Return opens the release page and Escape means later, so closing the dialog from the
        // keyboard opens nothing.
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Open Release Page"));
        QCOMPARE(box->escapeButton()->text(), QStringLiteral("Later"));
        QVERIFY(informativeLabelText(*box).contains("Fixes."));

        const auto failed = makeUpdateDialog(result(Kind::failed, {}, {}, "No answer."));
        QCOMPARE(failed->icon(), QMessageBox::Warning);
        QCOMPARE(buttonTexts(*failed), QStringList{"OK"});
    }

    void feedTextsNeverBecomeMarkup() {
        // The notes come from the network; a link in them must not be clickable.
        const QString notes =
            QStringLiteral("<a href=\"https://elsewhere.example/\">Get it here</a> & <b>now</b>");
        const auto box = makeUpdateDialog(result(Kind::newer, "0.2.0", notes));
        const QString shown = informativeLabelText(*box);
        // These two checks would also pass on an empty label; the comparison of the rendered text
        // below rules that out.
        QVERIFY(!shown.contains("<a ") && !shown.contains("<b>"));
        QTextDocument rendered;
        // Rendering undoes the escaping: "&lt;b&gt;" in the label becomes a visible "<b>". The
        // plain text must end in the notes exactly as written, so tags that were removed or taken
        // as formatting would fail here, as would an escaped "&" that came out wrong.
        rendered.setHtml(shown);
        QVERIFY2(rendered.toPlainText().endsWith(QStringLiteral("Release notes:\n") + notes),
                 qPrintable(shown));
        QCOMPARE(box->textFormat(), Qt::PlainText);
    }

    void openReleasePageOpensItInTheBrowser() {
        RecordingWorkspace browser;
        whenModal([](QMessageBox &box) { box.defaultButton()->click(); });
        presentUpdateResult(result(Kind::newer, "0.2.0"), browser);
        QCOMPARE(browser.opened, QList<QUrl>{QUrl("https://dropvane.app/releases/0.2.0")});
    }

    void laterOpensNothing() {
        RecordingWorkspace browser;
        whenModal([](QMessageBox &box) { box.escapeButton()->click(); });
        presentUpdateResult(result(Kind::newer, "0.2.0"), browser);
        QVERIFY(browser.opened.isEmpty());

        // The default button is "OK" here. The result has a release page all the same, and
        // accepting must not open it.
        whenModal([](QMessageBox &box) { box.defaultButton()->click(); });
        presentUpdateResult(result(Kind::upToDate, "0.1.0"), browser);
        QVERIFY(browser.opened.isEmpty());
    }

    void updaterAnswersInTheDialog() {
        QTemporaryDir dir;
        devservice::DevService service(dir.filePath("service"));
        QVERIFY(service.listen());
        service.setReleaseVersion(QStringLiteral("0.2.0"));
        test::LoopbackTransport network(service.baseUrl());
        UserDefaults defaults(UserDefaults::standardSuite, dir.filePath("config"));
        RecordingNotifier notifier;
        ManualClock clock;
        RecordingWorkspace browser;
        DesktopUpdater updater({network, defaults, notifier, clock, QStringLiteral("0.1.0"), {}}, browser);
        // This starts the automatic schedule, but the manual clock is not advanced in this test,
        // so no automatic check adds to the request counted at the end.
        updater.start();
        QVERIFY(updater.checker().isStarted());

        QString shown;
        // The text is copied before the click, as the box closes with it and is not looked at
        // again.
        whenModal([&shown](QMessageBox &box) {
            shown = box.text();
            box.defaultButton()->click();
        });
        // Returns while the request is still open, which is why isChecking() is true on the next
        // line.
        updater.checkForUpdates();
        QVERIFY(updater.isChecking());
        updater.checkForUpdates(); // while the first runs: no second request, no second dialog
        // The wait runs the event loop in which everything else happens: the answer arrives, the
        // dialog opens, the timer clicks its default button and the page goes to the browser.
        QTRY_COMPARE(browser.opened.size(), 1);
        QCOMPARE(shown, QStringLiteral("A new version of Dropvane is available!"));
        QCOMPARE(browser.opened.first(), service.baseUrl().resolved(QUrl("native-apps")));
        QVERIFY(!updater.isChecking());
        QCOMPARE(service.requests().size(), 1);
        QVERIFY(notifier.posted.isEmpty());
    }

    void picture_data() {
        // The second column is the name of the picture's file, without its ending.
        QTest::addColumn<UpdateCheckResult>("result");
        QTest::addColumn<QString>("name");
        QTest::newRow("newer") << result(Kind::newer, "0.2.0", "Faster uploads and a calmer dock.")
                               << "update-dialog-newer";
        QTest::newRow("up to date") << result(Kind::upToDate, "0.1.0") << "update-dialog-up-to-date";
        QTest::newRow("failed") << result(Kind::failed, {}, {},
                                          "Dropvane couldn't reach the update server. Check your internet "
                                          "connection and try again.")
                                << "update-dialog-failed";
    }
    void picture() {
        QFETCH(UpdateCheckResult, result);
        QFETCH(QString, name);
        const auto box = makeUpdateDialog(result);
        box->show();
        // The window has to be on screen before it is grabbed, so that its layout and size are
        // final.
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        const QImage image = box->grab().toImage();
        QVERIFY2(image.width() >= 380 && image.height() > 80,
                 qPrintable(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height())));
        // Something was drawn: the text's pixels differ from the background's.
        QSet<QRgb> colours;
        // Looking at every second pixel in both directions reads a quarter of them, which is
        // enough. An empty box has only a few flat colours, while smoothed text and the icon add
        // many shades, so more than eight means that something was painted.
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2) {
                colours.insert(image.pixel(x, y));
            }
        }
        QVERIFY(colours.size() > 8);
        // Kept to be looked at (the test sets the folder; run by hand, only when asked).
        const QString folder = qEnvironmentVariable("DROPVANE_SCREENSHOTS");
        if (!folder.isEmpty()) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(image.save(QDir(folder).filePath(name + ".png")));
        }
        box->hide();
    }
};

// Widgets need a full QApplication, so this test cannot use the main function without a GUI.
QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
