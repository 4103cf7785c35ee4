// What a screen reader sees of the dock: the real dock window read back through
// AT-SPI (at-spi2-core on a private bus, pyatspi in a process of its own) with
// the dropper open signed out and signed in, the account menu's popover
// included; actions pressed through AT-SPI; and the dropper worked from the
// keyboard once it was given the focus on purpose. Likewise the tray menu and
// the application's alerts (welcome, about, hand-over, notice, quit).
#include "AccessibilityFixture.h"
#include "SessionQueueFixture.h"
#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "app/DesktopDialogs.h"
#include "app/QuestionDialog.h"
#include "app/StatusMenu.h"
#include "app/TrayStatusItem.h"
#include "app/UrlHandoff.h"
#include "dock/AccessibleApplication.h"
#include "dock/DockPanelController.h"
#include "dock/QtDockScreen.h"
#include "dock/QuickDockPanel.h"
#include "platform/GlobalDragMonitor.h"
#include "queue/Announcer.h"
#include "resources/Fonts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

using namespace dropvane;
using namespace dropvane::test;
using Mode = DockPanelController::Mode;
using Edge = DockPanelController::Edge;

class TestAccessibility : public AccessibilityFixture {
    Q_OBJECT

private Q_SLOTS:
    void signedOutTree() {
        QVERIFY(showDropper(false));
        const Node tree = dump(QStringLiteral("signed-out"));
        const Node *prompt = tree.named(QStringLiteral("Sign in to start sending documents to Dropvane."));
        QVERIFY2(prompt, qPrintable(tree.dump()));
        QCOMPARE(prompt->role, QStringLiteral("label"));
        const Node *signIn = tree.named(QStringLiteral("Sign In with Browser"));
        QVERIFY(signIn);
        QCOMPARE(signIn->role, QStringLiteral("push button"));
        QVERIFY(signIn->actions.contains(QLatin1String("Press")));
        const QStringList buttons = tree.namesWithRole(QStringLiteral("push button"));
        for (const char *b : {"Open Dropvane in your browser", "Instructions", "Tuck away"}) {
            QVERIFY2(buttons.contains(QLatin1String(b)), qPrintable(tree.dump()));
        }
        // The pin says its state as a state, under a name that stays.
        const Node *pin = tree.named(QStringLiteral("Keep open"));
        QVERIFY2(pin, qPrintable(tree.dump()));
        QCOMPARE(pin->role, QStringLiteral("check box"));
        QVERIFY(!pin->states.contains(QLatin1String("checked")));
        // Nothing hidden is there for a screen reader to find: the demo link of
        // the instructions (not shown in the dropper), the waiting state's
        // "Cancel", the empty alert.
        for (const char *hidden : {"Watch Demo", "Cancel", "Waiting for the browser\u2026"}) {
            QVERIFY2(!tree.named(QString::fromUtf8(hidden)), qPrintable(tree.dump()));
        }
        QVERIFY2(tree.namesWithRole(QStringLiteral("alert")).isEmpty(), qPrintable(tree.dump()));
        QCOMPARE(notShowing(tree), QStringList());

        // Pressed through AT-SPI, the sign-in starts: the waiting state and its
        // "Cancel" come in, the button goes.
        QCOMPARE(
            reader({QStringLiteral("act"), QStringLiteral("Sign In with Browser"), QStringLiteral("Press")}),
            QByteArray());
        QTRY_VERIFY(m_app->session->isLoading());
        const Node waiting = dump(QStringLiteral("signed-out-waiting"));
        QVERIFY2(waiting.named(QStringLiteral("Cancel")), qPrintable(waiting.dump()));
        QVERIFY(waiting.named(QString::fromUtf8("Waiting for the browser\u2026")));
        QVERIFY(!waiting.named(QStringLiteral("Sign In with Browser")));
        QCOMPARE(notShowing(waiting), QStringList());
        reader({QStringLiteral("act"), QStringLiteral("Cancel"), QStringLiteral("Press")});
        QTRY_VERIFY(!m_app->session->isLoading());
    }

    void signedInTree() {
        QVERIFY(showDropper(true));
        fillQueue();
        QTRY_VERIFY(named(m_panel->rootView(), "clearAction"));
        const Node tree = dump(QStringLiteral("signed-in"));
        // The strip that opens the account menu, the drop zone, the summary, the
        // rows with what a click on them does, the inbox button.
        // A menu button: at-spi2-core of Debian 12 reports it as a push button,
        // that of Debian 13 as a push button menu.
        QStringList menus = tree.namesWithRole(QStringLiteral("push button")) +
                            tree.namesWithRole(QStringLiteral("push button menu"));
        menus.removeIf([](const QString &n) { return !n.startsWith(QLatin1String("Files go to")); });
        QCOMPARE(menus, QStringList{QStringLiteral("Files go to a@example.org \u2013 Household")});
        for (const char *b :
             {"Drop files here", "Clear finished", "Open your Inbox",
              "Try again: broken.pdf, failed: Server error (500)", "Clear: sent.pdf, sent",
              "Clear: broken.pdf, failed: Server error (500)", "Stop sending: waiting.pdf, sending"}) {
            QVERIFY2(tree.namesWithRole(QStringLiteral("push button")).contains(QLatin1String(b)),
                     qPrintable(QByteArray(b) + "\n" + tree.dump().toUtf8()));
        }
        QVERIFY2(tree.named(QStringLiteral("1 of 3 sent, 1 failed")), qPrintable(tree.dump()));
        // The rows, one list around them, each control named after its row.
        const QStringList lists = tree.namesWithRole(QStringLiteral("list"));
        QCOMPARE(lists, QStringList{QStringLiteral("Uploads")});
        const Node *list = tree.named(QStringLiteral("Uploads"));
        QCOMPARE(list->namesWithRole(QStringLiteral("list item")),
                 (QStringList{QStringLiteral("sent.pdf, sent to Household's Inbox"),
                              QStringLiteral("broken.pdf, failed: Server error (500)"),
                              QStringLiteral("waiting.pdf, sending")}));
        const QStringList rows = tree.namesWithRole(QStringLiteral("list item"));
        QCOMPARE(rows.size(), 3);
        // Each control offers its action once.
        tree.walk([&](const Node &n) {
            QStringList once = n.actions;
            QVERIFY2(once.removeDuplicates() == 0, qPrintable(n.dump()));
        });
        // "Try again" only on the failed row, "Clear" on the finished two.
        QCOMPARE(int(std::count(rows.begin(), rows.end(), QString())), 0);
        int clears = 0;
        int retries = 0;
        tree.walk([&](const Node &n) {
            if (n.role == QLatin1String("list item")) {
                for (const Node &c : n.children) {
                    clears += c.name.startsWith(QLatin1String("Clear: "));
                    retries += c.name.startsWith(QLatin1String("Try again: "));
                }
                if (n.name.startsWith(QLatin1String("waiting.pdf"))) {
                    QVERIFY2(n.children.isEmpty() ||
                                 n.children.first().name.startsWith(QLatin1String("Stop")),
                             qPrintable(n.dump()));
                }
            }
        });
        QCOMPARE(clears, 2);
        QCOMPARE(retries, 1);
        QCOMPARE(notShowing(tree), QStringList());
        // No popover while it is closed.
        QVERIFY(!tree.named(QStringLiteral("Add another account\u2026")));

        // The account menu, opened through AT-SPI: its window is in the tree
        // with every row a screen reader needs.
        reader({QStringLiteral("act"), menus.first(), QStringLiteral("Press")});
        QQuickItem *menu = named(m_panel->rootView(), "accountMenu");
        QTRY_VERIFY(menu->property("isOpen").toBool());
        QTRY_COMPARE(m_app->session->spaces().size(), 2);
        const Node open = dump(QStringLiteral("signed-in-popover"));
        for (const char *title : {"Send files to", "Signed in as"}) {
            QVERIFY2(open.namesWithRole(QStringLiteral("label")).contains(QLatin1String(title)),
                     qPrintable(open.dump()));
        }
        const QStringList items = open.namesWithRole(QStringLiteral("menu item"));
        QCOMPARE(items,
                 (QStringList{QStringLiteral("Household, selected"), QStringLiteral("Archive, view only"),
                              QStringLiteral("a@example.org, signed in"),
                              QStringLiteral("Add another account\u2026"),
                              QStringLiteral("Sign out of a@example.org")}));
        QVERIFY(open.named(QStringLiteral("a@example.org, signed in"))
                    ->states.contains(QLatin1String("checked")));
        QVERIFY(open.named(QStringLiteral("Household, selected"))->states.contains(QLatin1String("checked")));
        QVERIFY(open.named(QStringLiteral("Household, selected"))->actions.contains(QLatin1String("Press")));

        // A view-only space cannot be picked through its action either.
        reader({QStringLiteral("act"), QStringLiteral("Archive, view only"), QStringLiteral("Press")});
        QTest::qWait(300);
        QVERIFY(menu->property("isOpen").toBool());
        QCOMPARE(m_app->session->selectedSpaceId(), std::optional<QString>(QStringLiteral("s1")));
        reader({QStringLiteral("act"), QStringLiteral("Sign out of a@example.org"), QStringLiteral("Press")});
        QTRY_VERIFY(!m_app->session->isSignedIn());
        QTRY_VERIFY(named(m_panel->rootView(), "signInPane"));
    }

    void rowAndPinActions() {
        QVERIFY(showDropper(true));
        fillQueue();
        QTRY_VERIFY(named(m_panel->rootView(), "clearAction"));
        QCOMPARE(m_app->queue->itemCount(), 3);
        reader({QStringLiteral("act"), QStringLiteral("Clear: sent.pdf, sent"), QStringLiteral("Press")});
        QTRY_COMPARE(m_app->queue->itemCount(), 2);
        QVERIFY(!m_dock->isPinned());
        int status = -1;
        reader({QStringLiteral("act"), QStringLiteral("Keep open"), QStringLiteral("Toggle")}, &status);
        QCOMPARE(status, 0);
        QTRY_VERIFY(m_dock->isPinned());
        const Node pinned = dump(QStringLiteral("pinned"));
        QVERIFY(pinned.named(QStringLiteral("Keep open"))->states.contains(QLatin1String("checked")));
    }

    // The tray menu as the menu the tray item pops up: no StatusNotifierItem
    // host runs here, so the menu's own window is what a screen reader meets.
    // The menu has a name; every entry is there in order under its title as a
    // menu item that can be pressed, checked where it is (Qt 6.4's bridge tells
    // neither a check menu item's role nor that an item can be checked);
    // separators say they are separators; an entry works through its action.
    void trayMenuTree() {
        StatusMenuState state;
        state.isPinned = true;
        state.version = QStringLiteral("1.2.3");
        std::optional<StatusAction> performed;
        TrayStatusItem tray({[state] { return state; }, [&performed](StatusAction a) { performed = a; }});
        tray.menu()->popup(QPoint(200, 200));
        QTRY_VERIFY(tray.menu()->isVisible());
        const Node tree = dump(QStringLiteral("tray-menu"));
        const Node *menu = nullptr;
        tree.walk([&](const Node &n) {
            if (!menu && n.role == QLatin1String("popup menu")) {
                menu = &n;
            }
        });
        QVERIFY2(menu, qPrintable(tree.dump()));
        QCOMPARE(menu->name, QStringLiteral("Dropvane"));
        const QList<StatusMenuEntry> entries = statusMenuEntries(state);
        QCOMPARE(menu->children.size(), entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const StatusMenuEntry &entry = entries.at(i);
            const Node &item = menu->children.at(i);
            const QByteArray what = (item.role + QLatin1Char(' ') + item.name + QLatin1Char(' ') +
                                     item.states.join(QLatin1Char(',')))
                                        .toUtf8();
            if (entry.isSeparator()) {
                QVERIFY2(item.role == QLatin1String("separator"), what.constData());
                continue;
            }
            QVERIFY2(item.role == QLatin1String("menu item"), what.constData());
            QVERIFY2(item.name == entry.title, what.constData());
            QVERIFY2(item.actions.contains(QLatin1String("Press")), what.constData());
            QVERIFY2(item.showing(), what.constData());
            QVERIFY2(item.states.contains(QLatin1String("checked")) == entry.isChecked, what.constData());
        }
        QCOMPARE(reader({QStringLiteral("act"), QStringLiteral("Keep Open"), QStringLiteral("Press")}),
                 QByteArray());
        QTRY_VERIFY(performed.has_value());
        QCOMPARE(*performed, StatusAction::togglePinned);
        QTRY_VERIFY(!tray.menu()->isVisible());
    }

    // The application's alerts: each comes up as an alert under its title,
    // with its message, its icon named, and buttons a screen reader can name
    // and press; the one that declines answers no through AT-SPI.
    void dialogTrees_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("decline");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("welcome") << QStringLiteral("welcome") << QStringLiteral("alert")
                                 << QStringLiteral("Dropvane") << QStringLiteral("Welcome to Dropvane")
                                 << QStringList{QStringLiteral("Open File Manager"), QStringLiteral("Later")}
                                 << QStringLiteral("Later") << QStringList();
        QTest::newRow("about") << QStringLiteral("about") << QStringLiteral("alert")
                               << QStringLiteral("About Dropvane")
                               << QStringLiteral("Dropvane\nVersion 1.2.3")
                               << QStringList{QStringLiteral("OK")} << QStringLiteral("OK") << QStringList();
        QTest::newRow("hand-over") << QStringLiteral("upload") << QStringLiteral("dialog")
                                   << QStringLiteral("Upload with Dropvane")
                                   << QStringLiteral("Upload 2 documents to Household (a@example.org)?")
                                   << QStringList{QStringLiteral("Upload"), QStringLiteral("Cancel")}
                                   << QStringLiteral("Cancel")
                                   << QStringList{QStringLiteral("/tmp/a.pdf"), QStringLiteral("/tmp/b.pdf")};
        QTest::newRow("sign-in") << QStringLiteral("sign-in") << QStringLiteral("dialog")
                                 << QStringLiteral("Sign In to Dropvane")
                                 << QStringLiteral("Sign in to Dropvane as Dana Example (dana@example.org)?")
                                 << QStringList{QStringLiteral("Sign In"), QStringLiteral("Cancel")}
                                 << QStringLiteral("Cancel") << QStringList();
        QTest::newRow("notice") << QStringLiteral("notice") << QStringLiteral("alert")
                                << QStringLiteral("Dropvane") << QStringLiteral("The upload failed")
                                << QStringList{QStringLiteral("OK")} << QStringLiteral("OK") << QStringList();
        QTest::newRow("quit") << QStringLiteral("quit") << QStringLiteral("alert")
                              << QStringLiteral("Quit Dropvane")
                              << QStringLiteral("2 uploads are still running. Quit anyway?")
                              << QStringList{QStringLiteral("Quit"), QStringLiteral("Cancel")}
                              << QStringLiteral("Cancel") << QStringList();
    }
    void dialogTrees() {
        QFETCH(QString, which);
        QFETCH(QString, role);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QStringList, buttons);
        QFETCH(QString, decline);
        QFETCH(QStringList, files);
        const bool question = which == QLatin1String("upload") || which == QLatin1String("sign-in");
        // As the application shows it: the About box carries the application's icon.
        QApplication::setWindowIcon(TrayStatusItem::statusIcon());
        DesktopDialogs dialogs(QStringLiteral("1.2.3"), *m_app->clock);
        std::optional<bool> answer;
        std::optional<Node> tree;
        std::optional<Node> live;
        int declined = -1;
        // Reads the alert while it shows (a question also once its confirm
        // button is live) and declines it through AT-SPI; closes it anyway
        // should that fail, so that none is left for the next case.
        auto look = [&] {
            if (QTest::qWaitFor([] { return shownBox() != nullptr; }, 5000)) {
                QTest::qWait(200);
                tree = dump(QStringLiteral("alert-") + which);
                if (question) {
                    m_app->clock->advance(QuestionDialog::armingDelay);
                    QTest::qWait(200);
                    live = dump(QStringLiteral("alert-") + which + QStringLiteral("-live"));
                }
                reader({QStringLiteral("act"), decline, QStringLiteral("Press")}, &declined);
                static_cast<void>(QTest::qWaitFor([] { return shownBox() == nullptr; }, 5000));
            }
            if (QDialog *box = shownBox()) {
                box->reject();
            }
        };
        if (which == QLatin1String("welcome")) {
            dialogs.showWelcome(AppDelegate::welcomeTexts(), [&answer](bool open) { answer = open; });
        } else if (which == QLatin1String("about")) {
            dialogs.showAbout();
        } else if (which == QLatin1String("upload")) {
            dialogs.confirmUpload(
                {title, message, QStringLiteral("A program or web page asked Dropvane to send these files."),
                 files, buttons.at(0), buttons.at(1)},
                [&answer](bool yes) { answer = yes; });
        } else if (which == QLatin1String("sign-in")) {
            dialogs.confirmSignIn({title, message,
                                   QStringLiteral("A web page asked Dropvane to sign in to this account."),
                                   files, buttons.at(0), buttons.at(1)},
                                  [&answer](bool yes) { answer = yes; });
        } else if (which == QLatin1String("notice")) {
            dialogs.showNotice(QStringLiteral("The upload failed"), QStringLiteral("The service is away."));
        } else {
            dialogs.confirmQuit(quitQuestion(2), [&answer](bool yes) { answer = yes; });
        }
        look();
        QVERIFY(tree);
        const Node *alert = nullptr;
        tree->walk([&](const Node &n) {
            if (!alert && n.role == role) {
                alert = &n;
            }
        });
        QVERIFY2(alert, qPrintable(tree->dump()));
        QCOMPARE(alert->name, title);
        QVERIFY2(alert->named(message) ||
                     std::any_of(alert->children.cbegin(), alert->children.cend(),
                                 [&](const Node &n) { return n.name.startsWith(message); }),
                 qPrintable(tree->dump()));
        if (question) {
            QVERIFY(alert->named(message));
            QCOMPARE(alert->named(message)->role, QStringLiteral("label"));
        }
        QCOMPARE(alert->namesWithRole(QStringLiteral("push button")), buttons);
        // A question's buttons are all pressable once the confirm button is live.
        const Node *pressable = alert;
        if (question && live) {
            live->walk([&](const Node &n) {
                if (n.role == role && n.name == title) {
                    pressable = &n;
                }
            });
        }
        pressable->walk([&](const Node &n) {
            if (n.role == QLatin1String("push button")) {
                QVERIFY2(n.actions.contains(QLatin1String("Press")), qPrintable(n.dump()));
            }
        });
        alert->walk([&](const Node &n) {
            // The icon says what kind of alert this is.
            if (n.role == QLatin1String("image")) {
                QVERIFY2(!n.name.isEmpty(), qPrintable(alert->dump()));
            }
        });
        QCOMPARE(notShowing(*tree), QStringList());
        if (question) {
            // The confirm button takes nothing in its first second, then does.
            QVERIFY2(!alert->named(buttons.at(0))->states.contains(QLatin1String("sensitive")),
                     qPrintable(alert->named(buttons.at(0))->states.join(QLatin1Char(','))));
            QVERIFY(alert->named(buttons.at(1))->states.contains(QLatin1String("sensitive")));
            QVERIFY(live);
            const Node *confirm = live->named(buttons.at(0));
            QVERIFY2(confirm, qPrintable(live->dump()));
            QVERIFY2(confirm->states.contains(QLatin1String("sensitive")),
                     qPrintable(confirm->states.join(QLatin1Char(','))));
            // The files are a named list whose every entry a screen reader reaches.
            const Node *list = alert->named(QStringLiteral("Files"));
            if (files.isEmpty()) {
                QVERIFY2(!list, qPrintable(alert->dump()));
            } else {
                QVERIFY2(list, qPrintable(alert->dump()));
                QCOMPARE(list->role, QStringLiteral("list"));
                QCOMPARE(list->namesWithRole(QStringLiteral("list item")), files);
            }
        }
        QCOMPARE(declined, 0);
        QVERIFY(!shownBox());
        if (which != QLatin1String("about") && which != QLatin1String("notice")) {
            QTRY_VERIFY(answer.has_value());
            QCOMPARE(*answer, false);
        }
    }

    // The dock never takes the keyboard by itself; given it on purpose (a
    // screen reader moves its focus to a control), Tab goes from control to
    // control, Enter and Space press, Escape closes the popover and then
    // collapses the dropper, which gives the keyboard back.
    void keyboardOnceFocused() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        QVERIFY(showDropper(true));
        QTRY_COMPARE(m_app->session->spaces().size(), 2);
        QTest::qWait(300);
        QCOMPARE(QGuiApplication::focusWindow(), nullptr);
        QQuickWindow *window = m_panel->window();

        int status = -1;
        reader({QStringLiteral("focus"), QStringLiteral("Keep open")}, &status);
        QCOMPARE(status, 0);
        QTRY_COMPARE(QGuiApplication::focusWindow(), window);
        QQuickItem *pin = named(m_panel->rootView(), "pinIcon");
        QTRY_COMPARE(window->activeFocusItem(), pin);
        grab(QStringLiteral("keyboard-pin"));
        key("Return");
        QTRY_VERIFY(m_dock->isPinned());
        key("space");
        QTRY_VERIFY(!m_dock->isPinned());

        // Tab: the tuck-away icon, then the strip; Shift+Tab back.
        key("Tab");
        QTRY_COMPARE(window->activeFocusItem(), named(m_panel->rootView(), "tuckIcon"));
        key("Tab");
        QQuickItem *menu = named(m_panel->rootView(), "accountMenu");
        QTRY_COMPARE(window->activeFocusItem(), menu);
        key("Tab");
        QTRY_COMPARE(window->activeFocusItem(), named(m_panel->rootView(), "zone"));
        key("shift+Tab");
        QTRY_COMPARE(window->activeFocusItem(), menu);

        // The popover from the keyboard: no row is marked until an arrow is
        // pressed; Down marks the first space, then passes over the second
        // (view only) to the account; Up goes back; Escape closes it. What is
        // checked is what the keyboard user sees: the tinted rows.
        key("Return");
        QTRY_VERIFY(menu->property("isOpen").toBool());
        auto *popover = menu->findChild<QQuickWindow *>(QStringLiteral("popover"));
        QVERIFY(popover);
        QTRY_VERIFY(popover->isExposed());
        QTRY_COMPARE(menuRows(popover).size(), 5);
        QCOMPARE(tintedRows(popover), QStringList());
        key("Down");
        QTRY_COMPARE(tintedRows(popover), QStringList{QStringLiteral("space:s1")});
        QCOMPARE(menu->property("keyRow").toInt(), 0);
        popover->grabWindow().save(m_shots.filePath(QStringLiteral("keyboard-popover.png")));
        key("Down");
        QTRY_COMPARE(tintedRows(popover), QStringList{QStringLiteral("account:1")});
        key("Up");
        QTRY_COMPARE(tintedRows(popover), QStringList{QStringLiteral("space:s1")});
        key("Escape");
        QTRY_VERIFY(!menu->property("isOpen").toBool());
        QCOMPARE(m_dock->mode(), Mode::dropper);
        QCOMPARE(window->activeFocusItem(), menu);
        // Picking a row: the third that can be picked adds an account, which
        // starts a sign-in and closes the popover.
        key("Return");
        QTRY_VERIFY(menu->property("isOpen").toBool());
        QTRY_COMPARE(tintedRows(popover), QStringList());
        key("Down");
        key("Down");
        key("Down");
        QTRY_COMPARE(tintedRows(popover), QStringList{QStringLiteral("addAccount")});
        QVERIFY(!m_app->session->isLoading());
        key("Return");
        QTRY_VERIFY(!menu->property("isOpen").toBool());
        QTRY_VERIFY(m_app->session->isLoading());
        m_app->session->cancelSignIn();
        QTRY_VERIFY(!m_app->session->isLoading());
        QCOMPARE(m_dock->mode(), Mode::dropper);

        // Escape with the popover closed collapses the dropper; the keyboard goes back.
        key("Escape");
        QTRY_COMPARE(m_dock->mode(), Mode::tab);
        QTRY_VERIFY(QGuiApplication::focusWindow() != window);
        QVERIFY(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    }

    // Every row is in the one list, however many there are: while a screen
    // reader listens the list keeps them all, not only those near the view.
    void everyRowInTheList() {
        QVERIFY(showDropper(true));
        sendMany(15);
        QTest::qWait(200);
        const Node tree = dump(QStringLiteral("fifteen-rows"));
        const Node *list = tree.named(QStringLiteral("Uploads"));
        QVERIFY2(list, qPrintable(tree.dump()));
        QCOMPARE(list->role, QStringLiteral("list"));
        QStringList expected;
        for (int i = 1; i <= 15; ++i) {
            expected.append(
                QStringLiteral("doc-%1.pdf, sent to Household's Inbox").arg(i, 3, 10, QLatin1Char('0')));
        }
        QCOMPARE(list->namesWithRole(QStringLiteral("list item")), expected);
        QCOMPARE(tree.namesWithRole(QStringLiteral("list item")).size(), 15);
        // Those in view say so; those scrolled away are there all the same.
        QVERIFY(list->children.first().showing());
    }

    // What keeping every row costs, with 200 rows: how long until they all
    // exist and how long a frame takes while the list scrolls, the rows kept
    // (a screen reader listens) and made only near the view (none does).
    void twoHundredRows() {
        QVERIFY(showDropper(true));
        QQuickItem *list = named(m_panel->rootView(), "list");
        QVERIFY(list);
        const auto rows = [this] {
            int n = 0;
            const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                n += item->objectName() == QLatin1String("clearAction");
                for (QQuickItem *child : item->childItems()) {
                    walk(child);
                }
            };
            walk(m_panel->rootView());
            return n;
        };
        QElapsedTimer made;
        made.start();
        sendMany(200);
        QTRY_COMPARE_WITH_TIMEOUT(rows(), 200, 20000);
        const qint64 madeIn = made.elapsed();
        const auto frames = [&] {
            QElapsedTimer t;
            t.start();
            const qreal end = list->property("contentHeight").toReal() - list->height();
            for (int i = 0; i <= 50; ++i) {
                list->setProperty("contentY", end * i / 50);
                m_panel->window()->grabWindow();
            }
            return t.elapsed() / 51.0;
        };
        const double kept = frames();
        QAccessible::setActive(false);
        list->setProperty("contentY", 0);
        QTRY_VERIFY(rows() < 40);
        const int lazyRows = rows();
        const double lazy = frames();
        QElapsedTimer remade;
        remade.start();
        QAccessible::setActive(true);
        QTRY_COMPARE(rows(), 200);
        const qint64 remadeIn = remade.elapsed();
        qInfo("200 rows: all made %lld ms after the hand-over; a scrolled frame %.1f ms with every row kept, "
              "%.1f ms with %d rows made near the view; the %d others made in %lld ms",
              madeIn, kept, lazy, lazyRows, 200 - lazyRows, remadeIn);
    }

    // The tab takes the focus a screen reader moves to it, and the keyboard
    // with it; Enter opens the dropper with the focus on its first control.
    void tabTakesTheFocus() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        QVERIFY(showDropper(true, false));
        QTest::qWait(300);
        QCOMPARE(QGuiApplication::focusWindow(), nullptr);
        QQuickWindow *window = m_panel->window();
        const QString tab = QStringLiteral("Dropvane: click to open, or drop files here");
        const Node tree = dump(QStringLiteral("tab"));
        QVERIFY2(tree.named(tab) && tree.named(tab)->states.contains(QLatin1String("focusable")),
                 qPrintable(tree.dump()));
        int status = -1;
        reader({QStringLiteral("focus"), tab}, &status);
        QCOMPARE(status, 0);
        QTRY_COMPARE(QGuiApplication::focusWindow(), window);
        QTRY_COMPARE(window->activeFocusItem(), named(m_panel->rootView(), "edgeTab"));
        QVERIFY(dump(QStringLiteral("tab-focused")).named(tab)->states.contains(QLatin1String("focused")));
        grab(QStringLiteral("keyboard-tab"));
        key("Return");
        QTRY_COMPARE(m_dock->mode(), Mode::dropper);
        QTRY_COMPARE(window->activeFocusItem(), named(m_panel->rootView(), "logo"));
        QCOMPARE(QGuiApplication::focusWindow(), window);
        key("Escape");
        QTRY_COMPARE(m_dock->mode(), Mode::tab);
        QTRY_VERIFY(QGuiApplication::focusWindow() != window);
    }

    // "Press" on the tab opens the dropper with the keyboard in it, on its
    // first control; so does "Move Focus to Dock", also when it is open.
    void pressOnTheTabAndMoveFocusToDock() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        QVERIFY(showDropper(true, false));
        QQuickWindow *window = m_panel->window();
        QCOMPARE(reader({QStringLiteral("act"), QStringLiteral("Dropvane: click to open, or drop files here"),
                         QStringLiteral("Press")}),
                 QByteArray());
        QTRY_COMPARE(m_dock->mode(), Mode::dropper);
        QTRY_COMPARE(QGuiApplication::focusWindow(), window);
        QTRY_COMPARE(window->activeFocusItem(), named(m_panel->rootView(), "logo"));
        const Node pressed = dump(QStringLiteral("tab-pressed"));
        QVERIFY2(pressed.named(QStringLiteral("Open Dropvane in your browser"))
                     ->states.contains(QLatin1String("focused")),
                 qPrintable(pressed.dump()));
        key("Escape");
        QTRY_COMPARE(m_dock->mode(), Mode::tab);
        QTRY_VERIFY(QGuiApplication::focusWindow() != window);

        m_dock->moveFocusToDock();
        QTRY_COMPARE(m_dock->mode(), Mode::dropper);
        QTRY_COMPARE(QGuiApplication::focusWindow(), window);
        QTRY_COMPARE(window->activeFocusItem(), named(m_panel->rootView(), "logo"));
        key("Tab");
        QTRY_COMPARE(window->activeFocusItem(), named(m_panel->rootView(), "instructionsIcon"));
        m_dock->moveFocusToDock();
        QTRY_COMPARE(window->activeFocusItem(), named(m_panel->rootView(), "logo"));
        key("Escape");
        QTRY_COMPARE(m_dock->mode(), Mode::tab);
    }

    // After "Clear finished" from the keyboard the focus goes to the summary
    // while rows remain, and to the drop zone once the last row is cleared:
    // never nowhere, so the next Tab is not silent.
    void focusAfterClearing() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        QVERIFY(showDropper(true));
        fillQueue();
        QQuickWindow *window = m_panel->window();
        int status = -1;
        reader({QStringLiteral("focus"), QStringLiteral("Clear finished")}, &status);
        QCOMPARE(status, 0);
        QTRY_COMPARE(window->activeFocusItem(), named(m_panel->rootView(), "clearFinished"));
        key("Return");
        QTRY_COMPARE(m_app->queue->itemCount(), 1);
        QTRY_COMPARE(window->activeFocusItem(), named(m_panel->rootView(), "summaryText"));
        const Node cleared = dump(QStringLiteral("cleared-finished"));
        const Node *summary = cleared.named(QStringLiteral("0 of 1 sent"));
        QVERIFY2(summary, qPrintable(cleared.dump()));
        QVERIFY(summary->states.contains(QLatin1String("focused")));
        // Tab goes on from there.
        key("Tab");
        QTRY_COMPARE(window->activeFocusItem(), named(m_panel->rootView(), "stop"));

        // The last row cleared from its own button: the drop zone.
        m_app->network->releaseAll();
        QTRY_COMPARE(m_app->queue->completedCount(), 1);
        QTRY_VERIFY(named(m_panel->rootView(), "clearAction") &&
                    named(m_panel->rootView(), "clearAction")->isVisible());
        reader({QStringLiteral("focus"), QStringLiteral("Clear: waiting.pdf, sent")}, &status);
        QCOMPARE(status, 0);
        QTRY_COMPARE(window->activeFocusItem(), named(m_panel->rootView(), "clearAction"));
        key("space");
        QTRY_COMPARE(m_app->queue->itemCount(), 0);
        QTRY_COMPARE(window->activeFocusItem(), named(m_panel->rootView(), "zone"));
    }

    // The account menu's rows take the accessible focus as the arrows reach
    // them, say whether they are the selected one, and are announced; so is
    // the space chosen.
    void menuRowsTakeTheFocus() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        QVERIFY(showDropper(true));
        QTRY_COMPARE(m_app->session->spaces().size(), 2);
        QQuickItem *menu = named(m_panel->rootView(), "accountMenu");
        int status = -1;
        reader({QStringLiteral("focus"), QStringLiteral("Files go to a@example.org \u2013 Household")},
               &status);
        QCOMPARE(status, 0);
        QTRY_COMPARE(m_panel->window()->activeFocusItem(), menu);
        key("Return");
        QTRY_VERIFY(menu->property("isOpen").toBool());
        key("Down");
        QTRY_COMPARE(menu->property("keyRow").toInt(), 0);
        QTest::qWait(200);
        Node open = dump(QStringLiteral("menu-keyboard"));
        const auto item = [](const Node &tree, const QString &name) {
            const Node *found = nullptr;
            tree.walk([&](const Node &n) {
                if (!found && n.role == QLatin1String("menu item") && n.name == name) {
                    found = &n;
                }
            });
            return found;
        };
        const Node *household = item(open, QStringLiteral("Household, selected"));
        QVERIFY2(household, qPrintable(open.dump()));
        QVERIFY(household->states.contains(QLatin1String("focused")));
        QVERIFY(household->states.contains(QLatin1String("selected")));
        QVERIFY(!item(open, QStringLiteral("a@example.org, signed in"))
                     ->states.contains(QLatin1String("focused")));
        QCOMPARE(open.namesWithRole(QStringLiteral("notification")),
                 QStringList{QStringLiteral("Household, selected")});
        key("Down");
        QTRY_COMPARE(menu->property("keyRow").toInt(), 1);
        QTest::qWait(200);
        open = dump(QStringLiteral("menu-keyboard-account"));
        QVERIFY(item(open, QStringLiteral("a@example.org, signed in"))
                    ->states.contains(QLatin1String("focused")));
        QVERIFY(
            !item(open, QStringLiteral("Household, selected"))->states.contains(QLatin1String("focused")));
        QCOMPARE(open.namesWithRole(QStringLiteral("notification")),
                 QStringList{QStringLiteral("a@example.org, signed in")});
        key("Up");
        key("Return");
        QTRY_VERIFY(!menu->property("isOpen").toBool());
        QTest::qWait(200);
        const Node chosen = dump(QStringLiteral("menu-chosen"));
        QCOMPARE(chosen.namesWithRole(QStringLiteral("notification")),
                 QStringList{QStringLiteral("Files now go to Household")});
        QCOMPARE(m_panel->window()->activeFocusItem(), menu);
    }

    // Uploads that end while the dropper shows are announced: summed up, with
    // the summary once nothing is left to send.
    void finishedUploadsAreAnnounced() {
        QVERIFY(showDropper(true));
        m_app->queue->isDropperVisible = [this] { return m_dock && m_dock->isDropperVisible(); };
        QSignalSpy said(m_app->queue.get(), &UploadQueue::announced);
        sendMany(3);
        m_app->clock->advance(Announcer::spacing);
        QTRY_COMPARE(said.size(), 1);
        QCOMPARE(said.at(0).at(0).toString(), QStringLiteral("3 documents sent. 3 of 3 sent"));
        QTest::qWait(200);
        const Node tree = dump(QStringLiteral("announced"));
        QCOMPARE(tree.namesWithRole(QStringLiteral("notification")),
                 QStringList{QStringLiteral("3 documents sent. 3 of 3 sent")});
        m_app->queue->isDropperVisible = [] { return false; };
    }

private:
    // The popover's rows, top to bottom.
    static QList<QQuickItem *> menuRows(QQuickWindow *popover) {
        QList<QQuickItem *> rows;
        const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            const QString name = item->objectName();
            if (item->isVisible() &&
                (name.startsWith(QLatin1String("space:")) || name.startsWith(QLatin1String("account:")) ||
                 name == QLatin1String("addAccount") || name == QLatin1String("signOut"))) {
                rows.append(item);
            }
            const QList<QQuickItem *> children = item->childItems();
            for (QQuickItem *child : children) {
                walk(child);
            }
        };
        walk(popover->contentItem());
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        return rows;
    }

    // The rows drawn tinted in the popover's picture, as the keyboard (or the
    // pointer) marks them: a row's far end is plain white otherwise.
    static QStringList tintedRows(QQuickWindow *popover) {
        const QImage shot = popover->grabWindow();
        QStringList tinted;
        for (QQuickItem *row : menuRows(popover)) {
            const QPointF at = row->mapToScene(QPointF(row->width() - 10, row->height() / 2));
            const QColor c = shot.pixelColor((at * shot.devicePixelRatio()).toPoint());
            if (std::min({c.red(), c.green(), c.blue()}) < 245) {
                tinted.append(row->objectName());
            }
        }
        return tinted;
    }
};

int main(int argc, char **argv) {
    // Before the application object: the screen reader's root must list the
    // account menu's popover too.
    dropvane::installAccessibleApplication();
    QApplication app(argc, argv);
    TestAccessibility test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessibility.moc"
