// The application delegate over fakes: the launch sequence step by step, the
// single-instance hand-over, first-launch duties and the menu's commands.
#include "AppDelegateFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using Mode = DockPanelController::Mode;

// Each test keeps its delegate in a local variable, which ends before cleanup() takes the dock and
// the session away. Tests of a second launch drop the delegate and the dock but keep m_app, so the
// stored defaults carry over as they would between two runs.
class TestAppDelegate : public AppDelegateFixture {
    Q_OBJECT

private Q_SLOTS:
    // MARK: launch

    void launchRunsTheStepsInOrder() {
        auto delegate = launched();
        // The whole list is compared, so an extra step or one more request for the defaults fails
        // as well. "dock" stands for the controller being made and "dock shown" for its panel,
        // which has to wait for the status item.
        QCOMPARE(m_log.steps,
                 (QStringList{"dock", "updater", "updater started", "status item", "dock shown", "queue",
                              "notification permission", "defaults", "login item on", "defaults"}));
        QCOMPARE(m_instance->claimCount, 1);
        QCOMPARE(m_instance->forwardCount, 0);
        QVERIFY(delegate->statusItem());
        QVERIFY(m_panel && m_panel->isVisible());
        QVERIFY(m_warnings.isEmpty());
    }

    // The keyring is read only once the tray's item and the tab are there:
    // a locked one asks for its password, which must not come first. The
    // accounts are known before (a hand-over at the start needs them).
    void theKeyringIsReadOnceTheItemAndTheTabAreThere() {
        // Has to be set before start(), which is called here so that makeDelegate() finds a
        // session and does not start one with the usual settings.
        m_app->restore = SessionStore::Restore::whenAsked;
        m_app->start(true);
        m_app->secrets->onFind = [this] { m_log.steps.append("keyring read"); };
        QVERIFY(m_app->session->isSignedIn());
        // Shows the state between the two steps: the account is known, but its secret has not been
        // read.
        QVERIFY(!m_app->session->isRestored());
        auto delegate = launched();
        const qsizetype read = m_log.steps.indexOf("keyring read");
        // indexOf() gives -1 for a missing step, and -1 is greater than no index, so a keyring
        // that was never read fails here too.
        QVERIFY2(read > m_log.steps.indexOf("status item") && read > m_log.steps.indexOf("dock shown"),
                 qPrintable(m_log.steps.join(", ")));
        QCOMPARE(m_log.steps.count("keyring read"), 1);
        QVERIFY(m_app->session->isRestored());
        QCOMPARE(m_app->session->token(), std::optional<QString>("tok"));
    }

    void secondCopyOnlyHandsOver_data() {
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("urls") << QStringList{"dropvaneapp://file?path=%2Fa.pdf",
                                             "dropvaneapp://file?path=%2Fb.pdf"};
        // Started without URLs, the second copy still has to forward once, with an empty list, so
        // that the running one hears of it.
        QTest::newRow("reopen") << QStringList{};
    }
    void secondCopyOnlyHandsOver() {
        QFETCH(QStringList, urls);
        m_instance->role = SingleInstance::Role::secondary;
        auto delegate = makeDelegate();
        // Whatever came before the launch is dropped, so the empty list below speaks for the
        // launch alone.
        m_log.steps.clear();
        QCOMPARE(delegate->applicationDidFinishLaunching(urls), AppDelegate::Launch::handedOver);
        // Nothing shown, nothing read: no dock, no defaults, no status item, no updater.
        QCOMPARE(m_log.steps, QStringList{});
        QCOMPARE(m_instance->forwardCount, 1);
        QCOMPARE(m_instance->forwarded, urls);
        QVERIFY(!delegate->statusItem());
        // The dock is made by the delegate's request alone, so an empty pointer proves that there
        // was no request.
        QVERIFY(!m_dock);
        // Well past the one second after which a first launch shows its welcome.
        m_app->clock->advance(5s);
        QVERIFY(!m_log.steps.contains("welcome"));
        // The first-launch mark must stay unset, or the copy that really runs would take its
        // welcome for shown.
        QVERIFY(!m_app->defaults->contains(AppDelegate::hasPromptedKey));
    }

    void withoutABusTheCopyRunsAndSaysSoOnce() {
        // launched() ends the run unless the launch reports running, so it already checks that a
        // missing bus does not stop the application.
        m_instance->role = SingleInstance::Role::alone;
        auto delegate = launched();
        QCOMPARE(m_warnings.size(), 1);
        QVERIFY(m_warnings[0].contains("D-Bus"));
        QVERIFY(delegate->statusItem());
        QVERIFY(m_panel && m_panel->isVisible());
    }

    void isDropperVisibleHookFollowsTheDock() {
        auto delegate = launched();
        // A launch shows the panel as a tab, and a visible panel alone does not count as a visible
        // dropper.
        QVERIFY(!m_app->queue->isDropperVisible());
        delegate->openDropper();
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
        QVERIFY(m_app->queue->isDropperVisible());
        // The panel is hidden directly, without collapse(), so the hook has to look at the panel
        // as well as at the dock's mode.
        m_panel->orderOut();
        QVERIFY(!m_app->queue->isDropperVisible());
    }

    // MARK: first launch

    void welcomeOnceAfterOneSecond() {
        auto delegate = launched();
        // Stored before anything is shown, so quitting meanwhile never brings it back.
        QCOMPARE(m_app->defaults->boolean(AppDelegate::hasPromptedKey), std::optional<bool>(true));
        // One millisecond short of the delay; the next step of 1 ms reaches exactly 1000 ms.
        m_app->clock->advance(999ms);
        QVERIFY(!m_log.steps.contains("welcome"));
        m_app->clock->advance(1ms);
        QCOMPARE(m_log.steps.count("welcome"), 1);
        QCOMPARE(m_dialogs->shownTexts.message, QStringLiteral("Welcome to Dropvane"));
        QCOMPARE(m_dialogs->shownTexts.laterButton, QStringLiteral("Later"));
        // "Later" opens nothing.
        m_dialogs->welcomeAnswer(false);
        QVERIFY(m_app->workspace->opened.isEmpty());

        // The second launch shows nothing and leaves the login item alone.
        delegate.reset();
        // The delegate went first because it may still refer to this dock. m_app stays, and with
        // it the mark that the welcome has been shown.
        m_dock.reset();
        m_log.steps.clear();
        auto second = launched();
        m_app->clock->advance(10s);
        QVERIFY(!m_log.steps.contains("welcome"));
        QVERIFY(!m_log.steps.contains("login item on"));
    }

    void welcomeFirstButtonOpensTheFileManager() {
        auto delegate = launched();
        m_app->clock->advance(1s);
        QVERIFY(m_dialogs->welcomeAnswer);
        QVERIFY(m_app->workspace->opened.isEmpty()); // nothing before the answer
        m_dialogs->welcomeAnswer(true);
        // One entry, so the button opens the target once and nothing else.
        QCOMPARE(m_app->workspace->opened, QList<QUrl>{AppDelegate::welcomeTarget()});
        QVERIFY(AppDelegate::welcomeTarget().isLocalFile());
    }

    void thunarActionAddedOnFirstLaunch_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<ThunarActionSetup::Outcome>("outcome");
        QTest::addColumn<int>("calls");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("toldInTheWelcome");
        QTest::addColumn<int>("callsAtTheNextLaunch");
        using Outcome = ThunarActionSetup::Outcome;
        // Only "added" and "already there" are stored, which is why their next launch makes no
        // call. A failure or a missing helper stores nothing, so the next launch calls again.
        QTest::newRow("added") << true << Outcome::added << 1 << true << true << 0;
        QTest::newRow("already there") << true << Outcome::alreadyPresent << 1 << true << false << 0;
        QTest::newRow("failed: tried again") << true << Outcome::failed << 1 << false << false << 1;
        // The outcome in this row is never reached: with Thunar missing, addAction() is not called
        // at either launch. The fake does not count the question whether Thunar is installed.
        QTest::newRow("no Thunar: asked again") << false << Outcome::added << 0 << false << false << 0;
        QTest::newRow("no helper beside it: quiet, tried again")
            << true << Outcome::unavailable << 1 << false << false << 1;
    }
    void thunarActionAddedOnFirstLaunch() {
        QFETCH(bool, installed);
        QFETCH(ThunarActionSetup::Outcome, outcome);
        QFETCH(int, calls);
        QFETCH(bool, stored);
        QFETCH(bool, toldInTheWelcome);
        QFETCH(int, callsAtTheNextLaunch);
        // Declared before the delegate, so it is destroyed after it; the delegate holds a pointer
        // to it through m_thunar.
        FakeThunarSetup thunar;
        thunar.installed = installed;
        thunar.outcome = outcome;
        m_thunar = &thunar;
        auto delegate = launched();
        QCOMPARE(thunar.calls, calls);
        QCOMPARE(m_app->defaults->boolean(AppDelegate::hasAddedThunarActionKey).value_or(false), stored);
        // Reads as (failed and installed) ? 1 : 0. Of the five rows just the failed one warns; a
        // missing helper stays quiet.
        QCOMPARE(m_warnings.size(), outcome == ThunarActionSetup::Outcome::failed && installed ? 1 : 0);
        m_app->clock->advance(1s);
        QCOMPARE(m_log.steps.count("welcome"), 1);
        QCOMPARE(m_dialogs->shownTexts.informativeText.contains(QStringLiteral("thunar -q")),
                 toldInTheWelcome);
        // Compares the full text as well, so a welcome that mentions the command but differs
        // elsewhere is noticed.
        QCOMPARE(m_dialogs->shownTexts.informativeText,
                 AppDelegate::welcomeTexts(toldInTheWelcome).informativeText);

        delegate.reset();
        m_dock.reset();
        // Set back to count the second launch alone. The outcome stays the same, so a failed row
        // fails again and shows one new call.
        thunar.calls = 0;
        auto second = launched();
        QCOMPARE(thunar.calls, callsAtTheNextLaunch);
    }

    void loginItemFailureIsNotRetried() {
        // The fake then refuses and stays off, yet the key below is stored: it records the
        // attempt, not its success.
        m_loginItem->works = false;
        auto delegate = launched();
        QCOMPARE(m_log.steps.count("login item on"), 1);
        QCOMPARE(m_app->defaults->boolean(AppDelegate::hasSetOpenAtLoginKey), std::optional<bool>(true));
        delegate.reset();
        m_dock.reset();
        auto second = launched();
        // The log was not cleared between the launches, so a count of 1 covers both of them.
        QCOMPARE(m_log.steps.count("login item on"), 1);
        QVERIFY(!m_loginItem->isEnabled());
    }

    // MARK: the menu's commands

    void menuStateAndCommands() {
        auto delegate = launched();
        // The cast holds because the fixture's factory makes no other kind of status item.
        auto *item = static_cast<RecordedStatusItem *>(delegate->statusItem());
        StatusMenuState state = item->handlers.state();
        QCOMPARE(state.version, QStringLiteral("2.3.1"));
        QVERIFY(!state.isPinned);
        QVERIFY(state.showsTab);
        QVERIFY(!state.isOnLeftEdge);
        QVERIFY(state.opensAtLogin); // enabled at first launch

        item->handlers.perform(StatusAction::togglePinned);
        item->handlers.perform(StatusAction::toggleTab);
        item->handlers.perform(StatusAction::edgeLeft);
        item->handlers.perform(StatusAction::toggleOpenAtLogin);
        settleDock();
        // A state is a snapshot; the earlier one does not follow the commands, so it is asked for
        // again.
        state = item->handlers.state();
        QVERIFY(state.isPinned);
        QVERIFY(!state.showsTab);
        QVERIFY(state.isOnLeftEdge);
        QVERIFY(!state.opensAtLogin);
        QCOMPARE(m_app->defaults->string("dock.edge"), std::optional<QString>("left"));

        item->handlers.perform(StatusAction::toggleTab);
        item->handlers.perform(StatusAction::edgeRight);
        item->handlers.perform(StatusAction::toggleOpenAtLogin);
        // Read without settling the dock: the tab, the edge and the login item report the new
        // choice at once, before any animation has run.
        state = item->handlers.state();
        QVERIFY(state.showsTab);
        QVERIFY(!state.isOnLeftEdge);
        QVERIFY(state.opensAtLogin);

        m_log.steps.clear();
        item->handlers.perform(StatusAction::checkForUpdates);
        item->handlers.perform(StatusAction::showAbout);
        QCOMPARE(m_log.steps, (QStringList{"check for updates", "about"}));
        // No upload is running, so the quit handler is called without a question.
        item->handlers.perform(StatusAction::quit);
        QCOMPARE(m_quitCount, 1);
    }

    // The dock never becomes the active application, so coming back from the
    // browser is not seen: opening the menu or the dropper refreshes the
    // profile and the spaces instead, at most once a minute.
    void lookingAtTheMenuOrTheDropperRefreshesOnceAMinute() {
        auto delegate = launched();
        settle();
        auto *item = static_cast<RecordedStatusItem *>(delegate->statusItem());
        // Counts the requests for the profile; one refresh sends one of them.
        const auto refreshes = [this] { return m_app->network->sentTo("/api/v1/user").size(); };
        const qsizetype atStart = refreshes(); // the start's own refresh
        QCOMPARE(atStart, 1);
        item->handlers.state();
        settle();
        QCOMPARE(refreshes(), atStart); // within the minute of the start's

        m_app->clock->advance(SessionStore::refreshInterval);
        item->handlers.state();
        settle();
        QCOMPARE(refreshes(), atStart + 1);
        // One from the start and one from the refresh just made, so the spaces are fetched
        // together with the profile.
        QCOMPARE(m_app->network->sentTo("/api/v1/spaces").size(), 2);
        // The menu and the dropper share one limit: looking at both within the minute sends
        // nothing more.
        item->handlers.state();
        delegate->openDropper();
        settleDock();
        QCOMPARE(refreshes(), atStart + 1);

        // The dropper has to be put away first, so that the next openDropper() is a real opening
        // and not a call on an open dock.
        m_dock->collapse();
        settleDock();
        m_app->clock->advance(SessionStore::refreshInterval);
        delegate->openDropper();
        settleDock();
        QCOMPARE(refreshes(), atStart + 2);
        // Tucked away and out again within the minute: nothing more.
        m_dock->collapse();
        settleDock();
        // Opened through the dock itself this time, not through the delegate, and the same limit
        // applies.
        m_dock->toggle();
        settleDock();
        QCOMPARE(m_dock->mode(), DockPanelController::Mode::dropper);
        QCOMPARE(refreshes(), atStart + 2);
    }

    // A sign-in's answer brings the dock out, however it reaches the session.
    void aSignInAnswerOpensTheDropper() {
        auto delegate = launched();
        settle();
        QCOMPARE(m_dock->mode(), DockPanelController::Mode::tab);
        // The answer goes straight to the session and passes neither the delegate nor the dock, so
        // the dropper can open only if something listens to the session.
        m_app->session->startSignIn();
        m_app->session->handleCallback(QStringLiteral("dropvaneapp://callback?token=fresh"));
        settleDock();
        QCOMPARE(m_dock->mode(), DockPanelController::Mode::dropper);
    }

    void quitAsksWhileUploadsRun_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("question"); // empty: none, quits at once
        QTest::newRow("nothing running") << 0 << QString();
        QTest::newRow("one sending") << 1 << QStringLiteral("1 upload is still running. Quit anyway?");
        // The number asked about includes the waiting files: of 5 files 3 are being sent and 2
        // wait, and the text says 5.
        QTest::newRow("three sending, two waiting")
            << 5 << QStringLiteral("5 uploads are still running. Quit anyway?");
    }
    void quitAsksWhileUploadsRun() {
        QFETCH(int, files);
        QFETCH(QString, question);
        FakeAnswer held = FakeAnswer::json(201, R"({"message":"ok","upload":{"id":"u","filename":"a.pdf",)"
                                                R"("size":1,"size_formatted":"1 B",)"
                                                R"("mime_type":"application/pdf","status":"pending"}})");
        // A held answer keeps its upload running until releaseAll(), so the question can be
        // examined at leisure.
        held.held = true;
        m_app->network->answer("POST", "/api/v1/uploads", held);
        auto delegate = launched();
        auto *item = static_cast<RecordedStatusItem *>(delegate->statusItem());
        QList<QUrl> urls;
        for (int i = 0; i < files; ++i) {
            urls.append(
                QUrl::fromLocalFile(writeFile(*m_app->dir, QStringLiteral("f%1.pdf").arg(i), "%PDF")));
        }
        if (files > 0) {
            m_app->queue->enqueue(urls);
            // Waits until the uploads have reached the network. With 5 files and room for 3 at a
            // time, 3 requests are held.
            QTRY_COMPARE(m_app->network->held().size(), std::min(files, UploadQueue::maxConcurrent));
        }

        item->handlers.perform(StatusAction::quit);
        if (question.isEmpty()) {
            QCOMPARE(m_quitCount, 1);
            QVERIFY(m_dialogs->quitQuestions.isEmpty());
            return;
        }
        // Asking must not quit; that waits for the answer.
        QCOMPARE(m_quitCount, 0);
        QCOMPARE(m_dialogs->quitQuestions.size(), 1);
        QCOMPARE(m_dialogs->quitQuestions.first(),
                 (QuitQuestion{question, QStringLiteral("Quit"), QStringLiteral("Cancel")}));
        // Asked once, however often the menu is used meanwhile.
        item->handlers.perform(StatusAction::quit);
        QCOMPARE(m_dialogs->quitQuestions.size(), 1);

        // Cancel: nothing ends, the uploads go on.
        m_dialogs->quitAnswers.takeFirst()(false);
        QCOMPARE(m_quitCount, 0);
        // Waiting files are still in the count, so 5 files give 5 and not 3.
        QCOMPARE(m_app->queue->activeCount(), files);
        m_app->network->releaseAll();
        // The release completes those that were being sent: 1 of 1 file, or 3 of 5.
        QTRY_COMPARE(m_app->queue->completedCount(), std::min(files, UploadQueue::maxConcurrent));

        // Asked again, now for what is still left; Quit ends the application.
        const int left = m_app->queue->activeCount();
        // With one file nothing is left and the second question is skipped. With five, 5 - 3 = 2
        // are left, and the new question has to speak of 2.
        if (left > 0) {
            item->handlers.perform(StatusAction::quit);
            QCOMPARE(m_dialogs->quitQuestions.size(), 2);
            QCOMPARE(m_dialogs->quitQuestions.last().message, quitQuestion(left).message);
            // The first answer was taken out of the list when it was used, so the first one now
            // belongs to the second question.
            m_dialogs->quitAnswers.takeFirst()(true);
            QCOMPARE(m_quitCount, 1);
        }
    }

    // The application's end, however it comes, stops what runs and never asks.
    void terminationStopsUploadsWithoutAsking() {
        FakeAnswer held = FakeAnswer::json(201, "{}");
        held.held = true;
        m_app->network->answer("POST", "/api/v1/uploads", held);
        auto delegate = launched();
        QList<QUrl> urls;
        // One more than are sent at a time, so that the end meets three running uploads and one
        // that waits.
        for (int i = 0; i < 4; ++i) {
            urls.append(
                QUrl::fromLocalFile(writeFile(*m_app->dir, QStringLiteral("g%1.pdf").arg(i), "%PDF")));
        }
        m_app->queue->enqueue(urls);
        QTRY_COMPARE(m_app->network->held().size(), 3);
        m_log.steps.clear();
        delegate->applicationWillTerminate();
        // At once: the event loop has ended when the application is told of its end,
        // and an upload left suspended there would never unwind.
        QVERIFY(!m_app->queue->isBusy());
        // All four rows are checked, the one that never started included: it too ends as stopped
        // and does not stay waiting.
        for (const UploadQueue::Item &row : m_app->queue->items()) {
            QCOMPARE(row.state, UploadQueue::State::failed(QStringLiteral("Stopped")));
        }
        // The requests themselves are gone from the network, not just marked as failed in the
        // list.
        QVERIFY(m_app->network->held().isEmpty());
        QVERIFY(m_dialogs->quitQuestions.isEmpty());
        QVERIFY(!m_log.steps.contains("confirm quit"));
    }

    // "Move Focus to Dock" opens the dropper and asks the views for the keyboard.
    void moveFocusToDockFromTheMenu() {
        auto delegate = launched();
        auto *item = static_cast<RecordedStatusItem *>(delegate->statusItem());
        // The dock exists only after the launch, and the spy has to be there before the command or
        // it would miss the signal.
        QSignalSpy asked(m_dock.get(), &DockPanelController::keyboardFocusRequested);
        item->handlers.perform(StatusAction::focusDock);
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
        QCOMPARE(asked.size(), 1);
    }

    void instructionsFromTheMenu() {
        auto delegate = launched();
        auto *item = static_cast<RecordedStatusItem *>(delegate->statusItem());
        item->handlers.perform(StatusAction::showInstructions);
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::full);
        item->handlers.perform(StatusAction::openDropper);
        settleDock();
        // "Open Dropvane" on the full dock leaves it full; it does not shrink it to the dropper.
        QCOMPARE(m_dock->mode(), Mode::full);
    }

    // Chosen while the dropper narrows into the tab, the menu's commands open
    // the dock again instead of finding it still open.
    void menuWhileTheDropperNarrows_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("expected");
        QTest::newRow("Open Dropvane") << int(StatusAction::openDropper) << int(Mode::dropper);
        QTest::newRow("Instructions") << int(StatusAction::showInstructions) << int(Mode::full);
        QTest::newRow("Keep open") << int(StatusAction::togglePinned) << int(Mode::dropper);
        QTest::newRow("Move Focus to Dock") << int(StatusAction::focusDock) << int(Mode::dropper);
    }
    void menuWhileTheDropperNarrows() {
        QFETCH(int, action);
        QFETCH(int, expected);
        auto delegate = launched();
        auto *item = static_cast<RecordedStatusItem *>(delegate->statusItem());
        delegate->openDropper();
        settleDock();
        m_dock->collapse();
        // Part of the 300 ms that settleDock() allows, so the command arrives in the middle of the
        // movement.
        m_app->clock->advance(100ms);
        QCOMPARE(m_dock->mode(), Mode::dropper); // still narrowing
        item->handlers.perform(StatusAction(action));
        settleDock();
        QCOMPARE(int(m_dock->mode()), expected);
        // The mode alone proves little, since it already read dropper while narrowing. The frame
        // shows that the panel has really grown back to its size.
        QCOMPARE(m_panel->frame(), m_dock->frameFor(Mode(expected)));
    }
};

// Runs the tests on a QCoreApplication, without a display. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
