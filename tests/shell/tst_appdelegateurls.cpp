// The application delegate over fakes: URL routing, the hand-overs of files
// and folders from the file manager and the bus, and the sign-in callbacks.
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

// Each slot sets up its own files and fakes, starts a delegate with launched() or makeDelegate(),
// then pushes input through m_instance the way the desktop would: open() for URLs,
// activateAction() for bus actions, activate() for a plain reopen. Results are read from the fake
// dialogs, the upload queue, the dock's mode and the collected warnings. Delays are stepped by
// hand on m_app->clock, while QTRY_ macros wait for work that finishes through the event loop.
class TestAppDelegateUrls : public AppDelegateFixture {
    Q_OBJECT

private Q_SLOTS:
    // MARK: URLs

    void fileUrlsAreAskedAboutOnceThenQueuedInOrder() {
        QTemporaryDir dir;
        QStringList urls;
        QList<QUrl> expected;
        // The names are out of alphabetical order, so a list that was sorted on the way would not
        // equal the expected one. The last holds a space, "&" and "#", which have a meaning of
        // their own in URLs and must come back unchanged.
        for (const char *name : {"c.pdf", "a.pdf", "b & c #1.pdf"}) {
            const QString path = writeFile(dir, name, "x");
            urls.append(fileUrl(path));
            // Confirmed hand-overs are queued under their resolved path, so a temporary folder
            // that is itself reached through a link would not compare equal without this.
            expected.append(QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()));
        }
        auto delegate = launched();
        m_instance->open(urls.mid(0, 2));
        // Half the delay leaves the first two URLs still being gathered when the third arrives.
        // The single question then counts 2 + 1 = 3 documents.
        m_app->clock->advance(HandoffConfirmer::gatherDelay / 2);
        m_instance->open(urls.mid(2)); // a later URL of the same hand-over
        awaitConfirmation();
        QVERIFY(queuedUrls().isEmpty()); // nothing is sent before the answer
        QCOMPARE(m_dialogs->confirmations.first().message, "Upload 3 documents to a@example.org?");
        // The fake dialog keeps the callback of each question; calling it with true plays the
        // confirming button, with false the cancelling one.
        m_dialogs->answers.first()(true);
        QTRY_COMPARE(queuedUrls(), expected);
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
    }

    // Openers such as KIO record the URLs they hand on, sign-in tokens among
    // them: the records go at launch, when a URL arrives, and once more later.
    void openersRecordsAreForgotten() {
        CountingRecentDocuments recent;
        // This must be set before launched(), or the clearing done at launch would not be counted.
        m_recent = &recent;
        auto delegate = launched();
        QCOMPARE(recent.schemes, QStringList{"dropvaneapp"});
        m_instance->open({QStringLiteral("dropvaneapp://callback?token=t")});
        QCOMPARE(recent.schemes.size(), 2);
        // One millisecond short of the delay the count stays at 2, and the next millisecond makes
        // it 3, which pins the moment of the recheck.
        m_app->clock->advance(AppDelegate::recentDocumentsRecheck - 1ms);
        QCOMPARE(recent.schemes.size(), 2);
        m_app->clock->advance(1ms);
        QCOMPARE(recent.schemes.size(), 3);
        // Two more full delays add nothing: one arriving URL leads to one recheck, not to a
        // repeating timer.
        m_app->clock->advance(AppDelegate::recentDocumentsRecheck * 2);
        QCOMPARE(recent.schemes.size(), 3);
        QVERIFY(m_warnings.isEmpty());

        // The clock stands still after this open(), so the one warning comes from the attempt made
        // on arrival, not from the later recheck.
        recent.failure = RecentListError::locked;
        m_instance->open({QStringLiteral("dropvaneapp://callback?token=t")});
        QCOMPARE(m_warnings, QStringList{"dropvane: " + describe(RecentListError::locked)});
        // The fixture outlives this slot but the local object does not, so the pointer must not be
        // left behind.
        m_recent = nullptr;
    }

    void cancelledHandoverSendsNothing() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "Rechnung.pdf", "x");
        auto delegate = launched();
        m_instance->open({fileUrl(path)});
        awaitConfirmation();
        QCOMPARE(m_dialogs->confirmations.first().message,
                 QString::fromUtf8("Upload “Rechnung.pdf” to a@example.org?"));
        m_dialogs->answers.first()(false);
        // Settling first gives a wrongly queued upload time to show up; without it the empty queue
        // would prove little.
        settle();
        QVERIFY(queuedUrls().isEmpty());
        // Not busy means the hand-over was let go for good, rather than kept waiting for another
        // answer.
        QVERIFY(!delegate->handoffs()->isBusy());
    }

    void urlsGivenAtStartArriveAfterLaunch() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "start.pdf", "x");
        // The second argument is no URL at all. It must not stop the first from being asked about,
        // and the queue ends up with one entry.
        auto delegate = launched({"dropvaneapp://file?path=" + path, "not a url"});
        // Tried over the bus first; nothing could take them there, so this copy runs.
        QCOMPARE(m_instance->handOffCount, 1);
        awaitConfirmation();
        m_dialogs->answers.first()(true);
        QTRY_COMPARE(queuedUrls(), QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath())});
    }

    // What a web page can send: a path relative to the running copy's folder.
    // What a web page can send: paths that name something else than their
    // text shows, or nothing at all, are refused before any question.
    void unusablePathsAreRefused_data() {
        QTest::addColumn<QString>("path"); // "DIR" stands for the test's folder
        // The first three rows are relative paths that do exist from the test's working folder, so
        // a mere check for existence would let them through.
        QTest::newRow("dot") << ".";
        QTest::newRow("a folder by name") << "Documents";
        QTest::newRow("parent") << "..";
        // "%00": the system reads the path up to the NUL, the key.
        QTest::newRow("a NUL") << "DIR/.ssh/id_ed25519%00/../../Documents/Invoice.pdf";
        // Cut at the NUL, this path names a file that exists. It has to be refused for the
        // character itself, not because nothing is found.
        QTest::newRow("a NUL at the end") << "DIR/Documents/Invoice.pdf%00";
        // The percent codes are decoded before the path is judged, so these rows deliver a real
        // line feed, escape and delete character. Delete is 0x7F, above the printable ASCII range,
        // so a test for codes below 0x20 alone would miss it.
        QTest::newRow("a line break") << "DIR/Documents/Invoice.pdf%0A";
        QTest::newRow("an escape") << "DIR/Documents/%1B[2JInvoice.pdf";
        QTest::newRow("a DEL") << "DIR/Documents/Invoice.pdf%7F";
        QTest::newRow("names nothing") << "DIR/Documents/Missing.pdf";
        // The link itself is present in the folder, but its target is not, so looking at the
        // directory entry is not enough.
        QTest::newRow("a link to nothing") << "DIR/Documents/Dangling.pdf";
    }
    void unusablePathsAreRefused() {
        QFETCH(QString, path);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(".ssh"));
        QVERIFY(QDir(dir.path()).mkpath("Documents"));
        writeFile(dir, ".ssh/id_ed25519", "secret");
        writeFile(dir, "Documents/Invoice.pdf", "x");
        // "gone.pdf" is never created; a symbolic link can be made all the same, which gives the
        // dangling row its file.
        QVERIFY(QFile::link(dir.filePath("Documents/gone.pdf"), dir.filePath("Documents/Dangling.pdf")));
        writeFile(dir, "in-working-folder.pdf", "x");
        // Here "Documents" and "." resolve to real folders. From another working folder the
        // relative rows might be refused merely because they name nothing.
        QDir::setCurrent(dir.path());
        auto delegate = launched();
        // replace() changes the string in place, hence the copy. Rows without "DIR" pass through
        // unchanged.
        m_instance->open({"dropvaneapp://file?path=" + QString(path).replace("DIR", dir.path())});
        // After this delay an accepted path would be on its way to a question, so the missing
        // confirmation below means a refusal and not a wait.
        m_app->clock->advance(HandoffConfirmer::gatherDelay);
        QTRY_COMPARE(m_warnings.size(), 1);
        QTRY_VERIFY(!delegate->handoffs()->isBusy());
        settle();
        QVERIFY(m_dialogs->confirmations.isEmpty());
        QVERIFY(queuedUrls().isEmpty());
        // Counted again after settling: a refused path is reported once, with no second line from
        // a later step.
        QCOMPARE(m_warnings.size(), 1);
    }

    // The question said "report.pdf"; what that path names when it is sent
    // is checked to be the same file, and a folder is never walked then.
    void aFileReplacedAfterTheQuestionIsNotSent_data() {
        QTest::addColumn<QString>("swap");
        QTest::newRow("a link to another file") << "link";
        QTest::newRow("a link to a folder") << "folder";
        QTest::newRow("another file renamed over it") << "rename";
    }
    void aFileReplacedAfterTheQuestionIsNotSent() {
        QFETCH(QString, swap);
        QTemporaryDir dir;
        const QString report = writeFile(dir, "report.pdf", "report");
        const QString other = writeFile(dir, "other.pdf", "private");
        QVERIFY(QDir(dir.path()).mkpath("Folder"));
        for (const char *name : {"Folder/1.pdf", "Folder/2.pdf", "Folder/3.pdf"}) {
            // Three files make a walked folder visible: the queue would then hold 3 items instead
            // of the 1 checked below.
            writeFile(dir, name, "in folder");
        }
        auto delegate = launched();
        m_instance->open({fileUrl(report)});
        awaitConfirmation();
        // The swap happens between question and answer, when the user has already been shown
        // "report.pdf" but nothing has been queued yet.
        QVERIFY(QFile::remove(report));
        if (swap == "link") {
            QVERIFY(QFile::link(other, report));
        } else if (swap == "folder") {
            QVERIFY(QFile::link(dir.filePath("Folder"), report));
        } else {
            // The hardest of the three cases: the path again names an ordinary file under the
            // expected name, so looking for links would not notice. The identity of the file has
            // to be compared.
            QVERIFY(QFile::rename(other, report));
        }
        m_dialogs->answers.first()(true);
        // The item does enter the queue and fails there, so the user sees why the confirmed file
        // was not sent instead of it vanishing silently.
        QTRY_COMPARE(m_app->queue->items().size(), 1);
        QTRY_COMPARE(m_app->queue->items().first().state,
                     UploadQueue::State::failed("The file changed after it was added."));
        settle();
        QCOMPARE(m_app->queue->items().size(), 1);
        // The failure comes before the network: no request reaches the upload endpoint, not even
        // one that is broken off later.
        QVERIFY(m_app->network->sentTo("/api/v1/uploads").isEmpty());
    }

    // The question names every file, not five and "and 1 more".
    void theQuestionNamesEveryFile() {
        QTemporaryDir dir;
        QStringList urls;
        QStringList paths;
        // The sixth name is the one a shortened list would hide.
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "passport-scan.pdf"}) {
            const QString path = writeFile(dir, name, "x");
            urls.append(fileUrl(path));
            paths.append(QFileInfo(path).canonicalFilePath());
        }
        auto delegate = launched();
        m_instance->open(urls);
        awaitConfirmation();
        // The items carry full resolved paths in the order of the hand-over, while the message
        // gives just the number.
        QCOMPARE(m_dialogs->confirmations.first().items, paths);
        QCOMPARE(m_dialogs->confirmations.first().message, "Upload 6 documents to a@example.org?");
    }

    // URLs that arrive while the question is open join it; after "Cancel"
    // they go with it, and further ones are dropped for a while: a page that
    // opens URLs one after another cannot make a question follow a question.
    void urlsArrivingWhileTheQuestionIsOpenJoinIt() {
        QTemporaryDir dir;
        const QString a = writeFile(dir, "a.pdf", "a");
        const QString b = writeFile(dir, "b.pdf", "b");
        auto delegate = launched();
        m_instance->open({fileUrl(a)});
        awaitConfirmation();
        m_instance->open({fileUrl(b)});
        // Late URLs are gathered for the same delay as the first ones before they reach the open
        // question.
        m_app->clock->advance(HandoffConfirmer::gatherDelay);
        QTRY_COMPARE(m_dialogs->questions.first()->updates.size(), 1);
        QCOMPARE(m_dialogs->confirmations.size(), 1);
        // The update carries the complete list, a.pdf and b.pdf, not just the addition; the dialog
        // can replace what it shows.
        QCOMPARE(m_dialogs->questions.first()->updates.first().items,
                 (QStringList{QFileInfo(a).canonicalFilePath(), QFileInfo(b).canonicalFilePath()}));
        // The first question's callback answers for both files, since no second question was
        // opened.
        m_dialogs->answers.first()(true);
        QTRY_COMPARE(queuedUrls().size(), 2);
    }
    void afterCancelHandOversAreDroppedForAWhile() {
        QTemporaryDir dir;
        QStringList urls;
        // Files 0 to 298 form the first hand-over; number 299 is held back to arrive while the
        // question is open.
        for (int i = 0; i < 300; ++i) {
            urls.append(fileUrl(writeFile(dir, QStringLiteral("%1.pdf").arg(i), "x")));
        }
        auto delegate = launched();
        m_instance->open(urls.mid(0, 299)); // a page opens 299 at once
        awaitConfirmation();
        QCOMPARE(m_dialogs->confirmations.first().items.size(), 299);
        m_instance->open({urls[299]}); // and one more while the question is open
        // The answer comes before the late URL's gather delay has run out. That URL is not part of
        // the question yet, and must still be dropped along with it.
        m_dialogs->answers.first()(false);
        m_app->clock->advance(HandoffConfirmer::gatherDelay);
        settle();
        // Then one every 0.7 s: none is asked about within the quiet time.
        m_warnings.clear();
        // 14 hand-overs 700 ms apart: the last is opened 13 × 0.7 = 9.1 s after the first. Each is
        // dropped with a warning of its own, so the warnings number 14 while the confirmations
        // stay at 1.
        for (int i = 0; i < 14; ++i) {
            m_instance->open({urls[i]});
            m_app->clock->advance(700ms);
            settle();
        }
        QCOMPARE(m_warnings.size(), 14);
        QCOMPARE(m_dialogs->confirmations.size(), 1);
        QVERIFY(queuedUrls().isEmpty());
        // Past the quiet time the next hand-over is asked about again.
        m_app->clock->advance(HandoffConfirmer::cancelledQuiet);
        // A whole quiet time has passed since the last dropped hand-over, so the result does not
        // depend on whether a drop extends the quiet time.
        m_instance->open({urls[0]});
        // The fake's list is not cleared, so the new question is the second in it.
        awaitConfirmation(2);
        // One item: the 14 hand-overs dropped earlier were discarded, not saved up for this
        // question.
        QCOMPARE(m_dialogs->confirmations.last().items.size(), 1);
    }

    // A file named twice in one hand-over, by any road, is sent once.
    void aFileNamedTwiceIsQueuedOnce() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Scans"));
        const QString inside = writeFile(dir, "Scans/a.pdf", "a");
        auto delegate = launched();
        // Four names for one file: through its folder, directly twice, and by a path with ".." in
        // it. Comparing the texts would still leave duplicates; the resolved paths are equal.
        m_instance->open({fileUrl(dir.filePath("Scans")), fileUrl(inside), fileUrl(inside),
                          fileUrl(dir.path() + "/Scans/../Scans/a.pdf")});
        awaitConfirmation();
        QCOMPARE(m_dialogs->confirmations.first().items.size(), 1);
        m_dialogs->answers.first()(true);
        QTRY_COMPARE(queuedUrls().size(), 1);

        settle();
        // The file manager's road: a folder and the file in it, twice.
        m_instance->activateAction(SingleInstance::addFilesAction,
                                   {QVariant(QStringList{dir.filePath("Scans"), inside, inside})});
        // The folder in the list sends this hand-over through the worker, so the queue can be
        // counted only after the intake has ended.
        QTRY_VERIFY(!m_app->queue->isTakingIn());
        // One from the first hand-over and one from this one. Duplicates are folded within a
        // hand-over, but a file queued by an earlier one is taken again.
        QCOMPARE(queuedUrls().size(), 2);
    }

    // The file manager hands over folders of any size: they are walked on a
    // worker, so the application answers meanwhile.
    void handedOverFoldersAreWalkedOffTheMainThread() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Big/sub"));
        writeFile(dir, "Big/a.pdf", "a");
        writeFile(dir, "Big/sub/b.pdf", "b");
        const QString single = writeFile(dir, "single.pdf", "s");
        auto delegate = launched();
        m_instance->activateAction(SingleInstance::addFilesAction,
                                   {QVariant(QStringList{dir.filePath("Big"), single})});
        // No event loop has run since the call, so this sees the state in which it returned:
        // intake under way, nothing queued yet.
        QVERIFY(m_app->queue->isTakingIn());
        QVERIFY(queuedUrls().isEmpty());
        // Big/a.pdf, Big/sub/b.pdf and single.pdf make 3; subfolders are walked too.
        QTRY_COMPARE(queuedUrls().size(), 3);
        // The single file needs no walk, yet it waits for the folder named before it, so the order
        // of the hand-over holds.
        QCOMPARE(queuedUrls().last(), QUrl::fromLocalFile(single));
    }

    void handedOverFolderStaysInside() {
        QTemporaryDir outside;
        const QString secret = writeFile(outside, "id_ed25519", "secret");
        const QString outsidePdf = writeFile(outside, "elsewhere.pdf", "x");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Scans/.private"));
        const QString inside = writeFile(dir, "Scans/inside.pdf", "x");
        writeFile(dir, "Scans/.hidden.pdf", "x");
        writeFile(dir, "Scans/.private/a.pdf", "x");
        // The links have harmless PDF names inside the folder, so neither name nor place gives
        // them away; the target outside the folder is what rules them out. Hidden files and hidden
        // folders are passed over as well, which leaves one document.
        QVERIFY(QFile::link(secret, dir.filePath("Scans/invoice.pdf")));
        QVERIFY(QFile::link(outsidePdf, dir.filePath("Scans/other.pdf")));
        QVERIFY(QFile::link(inside, dir.filePath("Scans/again.pdf")));
        auto delegate = launched();
        m_instance->open({fileUrl(dir.filePath("Scans"))});
        awaitConfirmation();
        // "again.pdf" leads to "inside.pdf": one document, named once.
        QCOMPARE(m_dialogs->confirmations.first().message,
                 QString::fromUtf8("Upload 1 document in folder “Scans” to a@example.org?"));
        m_dialogs->answers.first()(true);
        const QString scans = QFileInfo(dir.filePath("Scans")).canonicalFilePath();
        // The queue keeps the link's name, "again.pdf", of the two that lead to the document. Only
        // the folder part is resolved here, since resolving the whole path would turn it into
        // "inside.pdf".
        QTRY_COMPARE(queuedUrls(), (QList<QUrl>{QUrl::fromLocalFile(scans + "/again.pdf")}));
    }

    void handoverWhileSignedOutOpensTheDropperAndSendsNothing() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "a.pdf", "x");
        // The signed-out state has to be in place before the delegate launches.
        m_app->start(false);
        auto delegate = launched();
        m_instance->open({fileUrl(path)});
        m_app->clock->advance(HandoffConfirmer::gatherDelay);
        // With no account to upload to there is no question to ask: the hand-over ends by itself,
        // and the dropper opens all the same.
        QTRY_VERIFY(!delegate->handoffs()->isBusy());
        QVERIFY(m_dialogs->confirmations.isEmpty());
        QVERIFY(queuedUrls().isEmpty());
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
    }

    void aSignInIsKeptOnlyOnceTheUserConfirmsIt_data() {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Sign In") << true;
        QTest::newRow("Cancel") << false;
    }
    void aSignInIsKeptOnlyOnceTheUserConfirmsIt() {
        QFETCH(bool, confirmed);
        m_app->start(true);
        // The answer depends on the bearer token: "t2" belongs to Dana, id 2, and other tokens to
        // the account already signed in, id 1. The question can name Dana only if the new token
        // was used for the lookup.
        m_app->network->handle("GET", "/api/v1/user", [](const FakeHttpTransport::Sent &sent) {
            const QByteArray user =
                sent.request.rawHeader("Authorization") == "Bearer t2"
                    ? R"({"user":{"id":2,"name":"Dana Example","email":"dana@example.org"}})"
                    : R"({"user":{"id":1,"name":"A","email":"a@example.org"}})";
            return FakeAnswer::json(200, user);
        });
        auto delegate = launched();
        settle();
        // The session has to be waiting for a sign-in when the callback arrives.
        m_app->session->startSignIn();
        m_instance->open({QStringLiteral("dropvaneapp://callback?token=t2")});
        QTRY_COMPARE(m_dialogs->signInQuestions.size(), 1);
        QCOMPARE(m_dialogs->signInQuestions.first().message,
                 QStringLiteral("Sign in to Dropvane as Dana Example (dana@example.org)?"));
        QCOMPARE(m_dialogs->signInQuestions.first().confirmButton, QStringLiteral("Sign In"));
        // While the question is open the new token is known to the application but not adopted:
        // account 1 stays current and the keychain holds nothing for id 2.
        QCOMPARE(m_app->session->currentAccountId(), std::optional<qint64>(1));
        QVERIFY(!m_app->keychain->load(SessionStore::tokenKey(2)));

        m_dialogs->signInAnswers.first()(confirmed);
        settle();
        QCOMPARE(m_app->session->currentAccountId(), std::optional<qint64>(confirmed ? 2 : 1));
        QCOMPARE(m_app->keychain->load(SessionStore::tokenKey(2)).has_value(), confirmed);
        // Confirming adds the new account beside the old one, 1 + 1 = 2, and does not replace it.
        QCOMPARE(m_app->session->accounts().size(), confirmed ? 2 : 1);
        // Cancelling is a choice of the user and leaves no error behind.
        QVERIFY(!m_app->session->error());
    }

    void aSignInAnsweredTwiceIsShown() {
        auto delegate = launched();
        // The signal is raised by hand, so this covers just the way from the session to the notice
        // the user sees.
        Q_EMIT m_app->session->signInAnsweredTwice(SessionStore::answeredTwiceMessage);
        QVERIFY(m_log.steps.contains("notice: " + SessionStore::answeredTwiceMessage));
    }

    void urlsGivenAtStartGoOverTheBusFirst() {
        // A copy started with URLs hands them to a running or bus-started copy
        // and leaves before claiming anything.
        m_instance->handOffWorks = true;
        auto delegate = makeDelegate();
        // Steps logged while the delegate was built are dropped, so the empty list below speaks
        // for the launch alone.
        m_log.steps.clear();
        const QStringList urls{"dropvaneapp://callback?token=t0k", "dropvaneapp://file?path=%2Fa.pdf"};
        QCOMPARE(delegate->applicationDidFinishLaunching(urls), AppDelegate::Launch::handedOver);
        // The URLs travel as given, in order and with "%2F" still encoded; decoding is left to the
        // copy that takes them.
        QCOMPARE(m_instance->handedOff, urls);
        QCOMPARE(m_instance->claimCount, 0);
        QCOMPARE(m_instance->forwardCount, 0);
        QCOMPARE(m_log.steps, QStringList{});
        // No dock exists, so the copy that leaves never built its window.
        QVERIFY(!m_dock);
    }

    void withoutUrlsNothingGoesOverTheBusFirst() {
        auto delegate = launched();
        // Without URLs there is nothing to hand off, so the launch goes straight to claiming the
        // instance.
        QCOMPARE(m_instance->handOffCount, 0);
        QCOMPARE(m_instance->claimCount, 1);
    }

    void startedByTheBusWhileACopyRunsLeavesQuietly() {
        // The claim will find that another copy already holds the role.
        m_instance->role = SingleInstance::Role::secondary;
        auto delegate = makeDelegate();
        m_log.steps.clear();
        QCOMPARE(delegate->applicationDidFinishLaunching({}, AppDelegate::StartedBy::bus),
                 AppDelegate::Launch::handedOver);
        // No reopen of the running copy: the bus delivers the request to it.
        QCOMPARE(m_instance->forwardCount, 0);
        QCOMPARE(m_log.steps, QStringList{});
        QVERIFY(m_warnings.isEmpty());
    }

    void startedByTheBusTheCopyRuns() {
        auto delegate = makeDelegate();
        QCOMPARE(delegate->applicationDidFinishLaunching({}, AppDelegate::StartedBy::bus),
                 AppDelegate::Launch::running);
        // The status item shows that the launch went on to build the interface.
        QVERIFY(delegate->statusItem());
        QCOMPARE(m_instance->handOffCount, 0);
    }

    // MARK: files handed over by the file manager

    void handedOverFilesBecomeOneDropInOrder() {
        QTemporaryDir dir;
        QStringList paths;
        QList<QUrl> expected;
        // Counting down yields "200 & #200.pdf" first and "001 & #1.pdf" last. The zero padding
        // makes this the exact reverse of alphabetical order, so any sorting would show.
        for (int i = 200; i >= 1; --i) {
            const QString path =
                writeFile(dir, QStringLiteral("%1 & #%2.pdf").arg(i, 3, 10, QLatin1Char('0')).arg(i), "x");
            paths.append(path);
            // Unlike files from confirmed URLs, these are expected under the path as handed over,
            // not the resolved one.
            expected.append(QUrl::fromLocalFile(path));
        }
        auto delegate = launched();
        QCOMPARE(m_dock->mode(), Mode::tab);
        m_instance->activateAction(SingleInstance::addFilesAction, {QVariant(paths)});
        // Compared without waiting: plain files need no walk and are queued before the call
        // returns. No question is asked on this road either.
        QCOMPARE(queuedUrls(), expected);
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
        QVERIFY(m_warnings.isEmpty());
    }

    void invalidHandOversAreIgnoredWithOneLine_data() {
        QTest::addColumn<QVariantList>("parameter");
        QTest::addColumn<QString>("diagnostic");
        const QString start = QStringLiteral("dropvane: ignored a hand-over of files: ");
        QTest::newRow("no value") << QVariantList{} << start + "its parameter is not one value";
        QTest::newRow("two values") << QVariantList{QStringList{"/a.pdf"}, QStringList{"/b.pdf"}}
                                    << start + "its parameter is not one value";
        QTest::newRow("a string") << QVariantList{QString("/a.pdf")}
                                  << start + "its parameter is not a list of strings";
        // The strings inside would be usable, but the type has to be a list of strings itself;
        // nothing is converted.
        QTest::newRow("a list of variants") << QVariantList{QVariant(QVariantList{QString("/a.pdf")})}
                                            << start + "its parameter is not a list of strings";
        QTest::newRow("a number") << QVariantList{QVariant(7)}
                                  << start + "its parameter is not a list of strings";
        QTest::newRow("an empty list") << QVariantList{QVariant(QStringList{})} << start + "it names no file";
        // One bad entry refuses the whole hand-over; the absolute path beside it is not taken on
        // its own.
        QTest::newRow("a relative path")
            << QVariantList{QVariant(QStringList{"/a.pdf", "b.pdf"})} << start + "not every path is absolute";
        QTest::newRow("a URL") << QVariantList{QVariant(QStringList{"file:///a.pdf"})}
                               << start + "not every path is absolute";
        // QString stores its length, so the NUL and the text after it survive; written inside a C
        // string literal passed as a plain pointer, it would end the text.
        QTest::newRow("a NUL") << QVariantList{QVariant(
                                      QStringList{QStringLiteral("/a.pdf") + QChar(u'\0') + "x"})}
                               << start + "a path holds a control character";
        QTest::newRow("a line break")
            << QVariantList{QVariant(QStringList{"/a\n.pdf"})} << start + "a path holds a control character";
        QTest::newRow("a path that names nothing")
            << QVariantList{QVariant(QStringList{"/no/such/folder/a.pdf"})}
            << "dropvane: a hand-over named a path that does not exist; refused";
    }
    void invalidHandOversAreIgnoredWithOneLine() {
        QFETCH(QVariantList, parameter);
        QFETCH(QString, diagnostic);
        auto delegate = launched();
        m_instance->activateAction(SingleInstance::addFilesAction, parameter);
        QCOMPARE(m_warnings, QStringList{diagnostic});
        QVERIFY(m_app->queue->items().isEmpty());
        settleDock();
        // A refused hand-over does not even open the dropper, so a bad caller cannot bring the
        // dock forward.
        QCOMPARE(m_dock->mode(), Mode::tab);
    }

    // "focus-dock", as a desktop shortcut bound to the action calls it: the
    // dropper opens and the views are asked to take the keyboard.
    void focusDockActionLendsTheKeyboard() {
        auto delegate = launched();
        // The spy has to be attached before the action, or the request would go by unseen.
        QSignalSpy asked(m_dock.get(), &DockPanelController::keyboardFocusRequested);
        m_instance->activateAction(SingleInstance::focusDockAction, {});
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
        QCOMPARE(asked.size(), 1);
        QVERIFY(m_app->queue->items().isEmpty());
        QVERIFY(m_warnings.isEmpty());
    }

    // Any caller on the session bus may send the action: what it carries is
    // never taken as files, and names that only look like it lend nothing.
    void focusDockTakesNothingElse_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QVariantList>("parameter");
        QTest::addColumn<bool>("lends");
        // The action still lends the keyboard when it carries files; the parameter is ignored, not
        // a ground for refusal.
        QTest::newRow("with files") << QString(SingleInstance::focusDockAction)
                                    << QVariantList{QVariant(QStringList{"/docs/a.pdf"})} << true;
        QTest::newRow("with a string") << QString(SingleInstance::focusDockAction)
                                       << QVariantList{QVariant(QStringLiteral("/docs/a.pdf"))} << true;
        // Action names are compared exactly, so a different case or a trailing space makes another
        // action.
        QTest::newRow("other case") << QStringLiteral("Focus-Dock") << QVariantList{} << false;
        QTest::newRow("trailing space") << QStringLiteral("focus-dock ") << QVariantList{} << false;
    }
    void focusDockTakesNothingElse() {
        QFETCH(QString, action);
        QFETCH(QVariantList, parameter);
        QFETCH(bool, lends);
        auto delegate = launched();
        QSignalSpy asked(m_dock.get(), &DockPanelController::keyboardFocusRequested);
        m_instance->activateAction(action, parameter);
        settleDock();
        QCOMPARE(asked.size(), lends ? 1 : 0);
        QVERIFY(m_app->queue->items().isEmpty());
    }

    void otherActionsAreAReopen() {
        auto delegate = launched();
        // An unknown action just opens the dropper. Its path is neither queued nor warned about,
        // unlike the parameter of the add-files action.
        m_instance->activateAction(QStringLiteral("open-dropper"), {QVariant(QStringList{"/a.pdf"})});
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
        QVERIFY(m_app->queue->items().isEmpty());
        QVERIFY(m_warnings.isEmpty());
    }

    void callbacksOpenTheDropper_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<QVariant>("error");
        // An invalid QVariant stands for "no error expected"; the test checks isValid() before
        // comparing texts.
        const QVariant none;
        QTest::newRow("callback while collapsed")
            << "dropvaneapp://callback?error=cancelled" << int(Mode::tab) << int(Mode::dropper) << none;
        // A dock that is already full stays full: a callback opens a collapsed dock but does not
        // shrink a larger one.
        QTest::newRow("callback while full")
            << "dropvaneapp://callback?error=cancelled" << int(Mode::full) << int(Mode::full) << none;
        // A "file" URL without a query is treated as a callback that brought no token, so it ends
        // the sign-in with an error instead of naming a file.
        QTest::newRow("file without a query") << "dropvaneapp://file" << int(Mode::tab) << int(Mode::dropper)
                                              << QVariant("Authentication failed: No token received");
        // Opening a document also ends a pending sign-in, but without an error.
        QTest::newRow("document opened with the application")
            << "file:///srv/docs/report.pdf" << int(Mode::tab) << int(Mode::dropper) << none;
    }
    void callbacksOpenTheDropper() {
        QFETCH(QString, url);
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(QVariant, error);
        auto delegate = launched();
        if (Mode(before) == Mode::full) {
            // Showing the instructions is the way to bring the dock into full mode for this row.
            delegate->showInstructions();
            settleDock();
        }
        QCOMPARE(int(m_dock->mode()), before);
        m_app->session->startSignIn();
        // Makes sure there is a wait to end; otherwise the check after open() would pass without
        // proving anything.
        QVERIFY(m_app->session->isWaitingForSignIn());
        m_instance->open({url});
        settleDock();
        QCOMPARE(int(m_dock->mode()), after);
        QVERIFY(!m_app->session->isWaitingForSignIn());
        QCOMPARE(m_app->session->error().has_value(), error.isValid());
        if (error.isValid()) {
            QCOMPARE(*m_app->session->error(), error.toString());
        }
        QVERIFY(m_app->queue->items().isEmpty());
    }

    void activateRefreshesAndReopens() {
        auto delegate = launched();
        // The launch sends requests of its own. They have to finish before the record is cleared,
        // or they would be counted as the activation's.
        settle();
        m_app->network->clearSent();
        m_instance->activate();
        settle();
        QStringList paths;
        for (const auto &sent : m_app->network->sent()) {
            paths.append(sent.request.url.path());
        }
        // One activation asks for the user and then the spaces, each once.
        QCOMPARE(paths, (QStringList{"/api/v1/user", "/api/v1/spaces"}));
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
        // Reopening an open dropper changes nothing.
        m_instance->activate();
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
    }
};

QTEST_GUILESS_MAIN(TestAppDelegateUrls)
#include "tst_appdelegateurls.moc"
