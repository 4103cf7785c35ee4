// The welcome alert and the About window as they come up on a real display:
// texts, buttons, icon, link, and a screenshot of each for a person to look at.
#include "app/DesktopDialogs.h"
#include "service/AppConfig.h"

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
    const QString dir = qEnvironmentVariable("DROPVANE_SCREENSHOTS", QDir::currentPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// Runs `inspect` on the modal box once it is up, from inside its own event loop.
void whenModalIsUp(std::function<void(QMessageBox *)> inspect) {
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, inspect] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        inspect(box);
    });
    timer->start();
}

QStringList buttonTexts(QMessageBox *box) {
    QStringList texts;
    for (QAbstractButton *button : box->buttons()) {
        texts.append(button->text());
    }
    return texts;
}

} // namespace

class TestDesktopDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/app.dropvane.DropvaneApp.svg")));
        QVERIFY(!QApplication::windowIcon().isNull());
    }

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
        whenModalIsUp([&](QMessageBox *box) {
            seen << box->text() << box->informativeText() << buttonTexts(box);
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            QCOMPARE(box->defaultButton()->text(), texts.openButton);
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
        whenModalIsUp([&](QMessageBox *box) {
            text = box->text();
            hasIcon = !box->iconPixmap().isNull();
            if (auto *label = box->findChild<QLabel *>("qt_msgbox_label")) {
                linksOpen = label->openExternalLinks();
            }
            box->grab().save(screenshotPath("about.png"));
            box->accept();
        });
        dialogs.showAbout();
        QVERIFY(text.contains("Dropvane"));
        QVERIFY(text.contains("Version 1.2.3"));
        QVERIFY(text.contains(AppConfig::baseURL().toString(QUrl::FullyEncoded)));
        QVERIFY(hasIcon);
        QVERIFY(linksOpen);
    }

    void aboutTextEscapes() {
        const QString text = DesktopDialogs::aboutText("<b>1</b>", QUrl("https://example.org/?a=1&b=\"2\""));
        QVERIFY(text.contains("&lt;b&gt;1&lt;/b&gt;"));
        QVERIFY(!text.contains("\"2\""));
    }
};

QTEST_MAIN(TestDesktopDialogs)
#include "tst_desktopdialogs.moc"
