// The application delegate over fakes: URL routing, the hand-overs of files
// and folders from the file manager and the bus, and the sign-in callbacks.
#include "AppDelegateFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using Mode = DockPanelController::Mode;

class TestAppDelegateUrls : public AppDelegateFixture {
    Q_OBJECT

private Q_SLOTS:
    // MARK: URLs

    void fileUrlsAreAskedAboutOnceThenQueuedInOrder() {
        QTemporaryDir dir;
        QStringList urls;
        QList<QUrl> expected;
        for (const char *name : {"c.pdf", "a.pdf", "b & c #1.pdf"}) {
            const QString path = writeFile(dir, name, "x");
            urls.append(fileUrl(path));
            expected.append(QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()));
        }
        auto delegate = launched();
        m_instance->open(urls.mid(0, 2));
        m_app->clock->advance(HandoffConfirmer::gatherDelay / 2);
        m_instance->open(urls.mid(2)); // a later URL of the same hand-over
        awaitConfirmation();
        QVERIFY(queuedUrls().isEmpty()); // nothing is sent before the answer
        QCOMPARE(m_dialogs->confirmations.first().message, "Upload 3 documents to a@example.org?");
        m_dialogs->answers.first()(true);
        QTRY_COMPARE(queuedUrls(), expected);
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
    }

    // Openers such as KIO record the URLs they hand on, sign-in tokens among
    // them: the records go at launch, when a URL arrives, and once more later.
    void openersRecordsAreForgotten() {
        CountingRecentDocuments recent;
        m_recent = &recent;
        auto delegate = launched();
        QCOMPARE(recent.schemes, QStringList{"dropvaneapp"});
        m_instance->open({QStringLiteral("dropvaneapp://callback?token=t")});
        QCOMPARE(recent.schemes.size(), 2);
        m_app->clock->advance(AppDelegate::recentDocumentsRecheck - 1ms);
        QCOMPARE(recent.schemes.size(), 2);
        m_app->clock->advance(1ms);
        QCOMPARE(recent.schemes.size(), 3);
        m_app->clock->advance(AppDelegate::recentDocumentsRecheck * 2);
        QCOMPARE(recent.schemes.size(), 3);
        QVERIFY(m_warnings.isEmpty());

        recent.failure = RecentListError::locked;
        m_instance->open({QStringLiteral("dropvaneapp://callback?token=t")});
        QCOMPARE(m_warnings, QStringList{"dropvane: " + describe(RecentListError::locked)});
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
        settle();
        QVERIFY(queuedUrls().isEmpty());
        QVERIFY(!delegate->handoffs()->isBusy());
    }

    void urlsGivenAtStartArriveAfterLaunch() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "start.pdf", "x");
        auto delegate = launched({"dropvaneapp://file?path=" + path, "not a url"});
        // Tried over the bus first; nothing could take them there, so this copy runs.
        QCOMPARE(m_instance->handOffCount, 1);
        awaitConfirmation();
        m_dialogs->answers.first()(true);
        QTRY_COMPARE(queuedUrls(), QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath())});
    }

    // What a web page can send: a path relative to the running copy's folder.
    void relativePathsAreRefused_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("dot") << "dropvaneapp://file?path=.";
        QTest::newRow("a folder by name") << "dropvaneapp://file?path=Documents";
        QTest::newRow("parent") << "dropvaneapp://file?path=..";
    }
    void relativePathsAreRefused() {
        QFETCH(QString, url);
        QTemporaryDir dir;
        writeFile(dir, "in-working-folder.pdf", "x");
        QDir::setCurrent(dir.path());
        auto delegate = launched();
        m_instance->open({url});
        m_app->clock->advance(HandoffConfirmer::gatherDelay);
        settle();
        QVERIFY(m_dialogs->confirmations.isEmpty());
        QVERIFY(queuedUrls().isEmpty());
        QCOMPARE(m_warnings.size(), 1);
        QVERIFY(!delegate->handoffs()->isBusy());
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
        QVERIFY(QFile::link(secret, dir.filePath("Scans/invoice.pdf")));
        QVERIFY(QFile::link(outsidePdf, dir.filePath("Scans/other.pdf")));
        QVERIFY(QFile::link(inside, dir.filePath("Scans/again.pdf")));
        auto delegate = launched();
        m_instance->open({fileUrl(dir.filePath("Scans"))});
        awaitConfirmation();
        QCOMPARE(m_dialogs->confirmations.first().message,
                 QString::fromUtf8("Upload 2 documents in folder “Scans” to a@example.org?"));
        m_dialogs->answers.first()(true);
        const QString scans = QFileInfo(dir.filePath("Scans")).canonicalFilePath();
        QTRY_COMPARE(queuedUrls(), (QList<QUrl>{QUrl::fromLocalFile(scans + "/again.pdf"),
                                                QUrl::fromLocalFile(scans + "/inside.pdf")}));
    }

    void handoverWhileSignedOutOpensTheDropperAndSendsNothing() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "a.pdf", "x");
        m_app->start(false);
        auto delegate = launched();
        m_instance->open({fileUrl(path)});
        m_app->clock->advance(HandoffConfirmer::gatherDelay);
        QTRY_VERIFY(!delegate->handoffs()->isBusy());
        QVERIFY(m_dialogs->confirmations.isEmpty());
        QVERIFY(queuedUrls().isEmpty());
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::dropper);
    }

    void aSignInAnsweredTwiceIsShown() {
        auto delegate = launched();
        Q_EMIT m_app->session->signInAnsweredTwice(SessionStore::answeredTwiceMessage);
        QVERIFY(m_log.steps.contains("notice: " + SessionStore::answeredTwiceMessage));
    }

    void urlsGivenAtStartGoOverTheBusFirst() {
        // A copy started with URLs hands them to a running or bus-started copy
        // and leaves before claiming anything.
        m_instance->handOffWorks = true;
        auto delegate = makeDelegate();
        m_log.steps.clear();
        const QStringList urls{"dropvaneapp://callback?token=t0k", "dropvaneapp://file?path=%2Fa.pdf"};
        QCOMPARE(delegate->applicationDidFinishLaunching(urls), AppDelegate::Launch::handedOver);
        QCOMPARE(m_instance->handedOff, urls);
        QCOMPARE(m_instance->claimCount, 0);
        QCOMPARE(m_instance->forwardCount, 0);
        QCOMPARE(m_log.steps, QStringList{});
        QVERIFY(!m_dock);
    }

    void withoutUrlsNothingGoesOverTheBusFirst() {
        auto delegate = launched();
        QCOMPARE(m_instance->handOffCount, 0);
        QCOMPARE(m_instance->claimCount, 1);
    }

    void startedByTheBusWhileACopyRunsLeavesQuietly() {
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
        QVERIFY(delegate->statusItem());
        QCOMPARE(m_instance->handOffCount, 0);
    }

    // MARK: files handed over by the file manager

    void handedOverFilesBecomeOneDropInOrder() {
        QTemporaryDir dir;
        QStringList paths;
        QList<QUrl> expected;
        for (int i = 200; i >= 1; --i) {
            const QString path =
                writeFile(dir, QStringLiteral("%1 & #%2.pdf").arg(i, 3, 10, QLatin1Char('0')).arg(i), "x");
            paths.append(path);
            expected.append(QUrl::fromLocalFile(path));
        }
        auto delegate = launched();
        QCOMPARE(m_dock->mode(), Mode::tab);
        m_instance->activateAction(SingleInstance::addFilesAction, {QVariant(paths)});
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
        QTest::newRow("a list of variants") << QVariantList{QVariant(QVariantList{QString("/a.pdf")})}
                                            << start + "its parameter is not a list of strings";
        QTest::newRow("a number") << QVariantList{QVariant(7)}
                                  << start + "its parameter is not a list of strings";
        QTest::newRow("an empty list") << QVariantList{QVariant(QStringList{})} << start + "it names no file";
        QTest::newRow("a relative path")
            << QVariantList{QVariant(QStringList{"/a.pdf", "b.pdf"})} << start + "not every path is absolute";
        QTest::newRow("a URL") << QVariantList{QVariant(QStringList{"file:///a.pdf"})}
                               << start + "not every path is absolute";
    }
    void invalidHandOversAreIgnoredWithOneLine() {
        QFETCH(QVariantList, parameter);
        QFETCH(QString, diagnostic);
        auto delegate = launched();
        m_instance->activateAction(SingleInstance::addFilesAction, parameter);
        QCOMPARE(m_warnings, QStringList{diagnostic});
        QVERIFY(m_app->queue->items().isEmpty());
        settleDock();
        QCOMPARE(m_dock->mode(), Mode::tab);
    }

    void otherActionsAreAReopen() {
        auto delegate = launched();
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
        const QVariant none;
        QTest::newRow("callback while collapsed")
            << "dropvaneapp://callback?error=cancelled" << int(Mode::tab) << int(Mode::dropper) << none;
        QTest::newRow("callback while full")
            << "dropvaneapp://callback?error=cancelled" << int(Mode::full) << int(Mode::full) << none;
        QTest::newRow("file without a query") << "dropvaneapp://file" << int(Mode::tab) << int(Mode::dropper)
                                              << QVariant("Authentication failed: No token received");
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
            delegate->showInstructions();
            settleDock();
        }
        QCOMPARE(int(m_dock->mode()), before);
        m_app->session->startSignIn();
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
        settle();
        m_app->network->clearSent();
        m_instance->activate();
        settle();
        QStringList paths;
        for (const auto &sent : m_app->network->sent()) {
            paths.append(sent.request.url.path());
        }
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
