// The update checker against the devservice's release feed: what a check answers,
// the daily schedule in virtual time, and one notification per new version.
#include "DevService.h"
#include "LoopbackTransport.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Notifier.h"
#include "update/UpdateChecker.h"
#include "platform/UserDefaults.h"
#include "service/AppConfig.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using Kind = UpdateCheckResult::Outcome;

namespace {
// Drives UpdateChecker against a local devservice, with a ManualClock in place of real time so
// that a day passes in one advance(). init() builds the service, transport, defaults, notifier and
// clock afresh, and dependencies() lends them to a checker that lives within one test. A test
// either asks through checkNow(), or calls start(), moves the clock and waits for
// automaticCheckFinished. The schedule and the wall clock are virtual but the HTTP exchange is
// not: hence QTRY_COMPARE where a check is due, and settle() where none may happen.
const QString current = QStringLiteral("0.1.0");
// The wall time when the manual clock stands at zero. The first automatic check comes 10 s later,
// which gives the stamp 09:00:10 expected below.
const QDateTime wallOrigin = QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
} // namespace

class TestUpdateChecker : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<devservice::DevService> m_service;
    std::unique_ptr<LoopbackTransport> m_network;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<RecordingNotifier> m_notifier;
    std::unique_ptr<ManualClock> m_clock;
    // Zero except in the restart test, where a new clock begins at zero again while the wall time
    // has to carry on from the first run.
    Milliseconds m_wallOffset{0}; // wall time moves with the clock, plus this

    // The wall clock is a lambda that looks up m_clock at each call, but the checker is handed the
    // clock object that exists now. A test that replaces m_clock has to call this again for its
    // next checker.
    UpdateChecker::Dependencies dependencies() {
        return {*m_network,  *m_defaults,
                *m_notifier, *m_clock,
                current,     [this] { return wallOrigin.addMSecs((m_clock->now() + m_wallOffset).count()); }};
    }

    // Compares with the configured feed address, as the checker asked for it, not with the
    // loopback address where the request ends up.
    int feedRequests() const {
        int n = 0;
        for (const auto &sent : m_network->sent()) {
            n += sent.request.url == AppConfig::releaseFeedURL() ? 1 : 0;
        }
        return n;
    }

    // The QTest macros leave a function with a bare return, so they cannot be used in one that
    // returns a value. An exception becomes a warning and a default result, and the caller's own
    // comparisons go on from there.
    UpdateCheckResult checkNow(UpdateChecker &checker) {
        const test::Outcome<UpdateCheckResult> outcome = outcomeOf(checker.checkNow());
        if (!outcome.value) {
            qWarning() << "checkNow threw:" << outcome.errorDescription;
            return {};
        }
        return *outcome.value;
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_service = std::make_unique<devservice::DevService>(m_dir->filePath("service"));
        QVERIFY(m_service->listen());
        // Comes after listen(), since the transport is aimed at the address the service is
        // listening on.
        m_network = std::make_unique<LoopbackTransport>(m_service->baseUrl());
        // Kept in the temporary directory, so neither the user's settings nor an earlier test's
        // last check can influence the schedule. The restart test opens the same path a second
        // time.
        m_defaults = std::make_unique<UserDefaults>(UserDefaults::standardSuite, m_dir->filePath("config"));
        m_notifier = std::make_unique<RecordingNotifier>();
        m_clock = std::make_unique<ManualClock>();
        m_wallOffset = Milliseconds(0);
    }
    void cleanup() {
        // The transport goes before the service it talks to. The other objects stay until the next
        // init() replaces them.
        m_network.reset();
        m_service.reset();
    }

    void checkNowAnswers_data() {
        QTest::addColumn<QString>("served");
        QTest::addColumn<int>("outcome");
        QTest::newRow("newer") << "0.2.0" << int(Kind::newer);
        QTest::newRow("newer by numbers, not text") << "0.10.0" << int(Kind::newer);
        QTest::newRow("same") << "0.1.0" << int(Kind::upToDate);
        // An older release has no outcome of its own: whatever is not newer counts as up to date.
        QTest::newRow("older") << "0.0.9" << int(Kind::upToDate);
    }
    void checkNowAnswers() {
        QFETCH(QString, served);
        QFETCH(int, outcome);
        m_service->setReleaseVersion(served);
        UpdateChecker checker(dependencies());
        const UpdateCheckResult result = checkNow(checker);
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(result.currentVersion, current);
        // The release is filled in whether or not it is newer.
        QCOMPARE(result.release.version, served);
        // The devservice's page about the desktop app, at the address the request was sent to.
        QCOMPARE(result.release.releasePage, m_service->baseUrl().resolved(QUrl("native-apps")));
        QVERIFY(!result.release.notes.isEmpty());
        QVERIFY(result.failure.isEmpty());
        QVERIFY(m_notifier->posted.isEmpty()); // a check the user asked for answers in its dialog

        // One plain GET of the feed, without any credentials.
        const QList<devservice::RecordedRequest> requests = m_service->requests();
        // Also guards the first() calls below: on an empty list the macro leaves the test before
        // they run.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("GET"));
        QCOMPARE(requests.first().target, QByteArray("/releases/linux.json"));
        QVERIFY(!requests.first().hasHeader("Authorization"));
        QVERIFY(!requests.first().hasHeader("Cookie"));
        QCOMPARE(requests.first().header("Accept"), QByteArray("application/json"));
    }

    void checkNowFailures_data() {
        QTest::addColumn<int>("status"); // injected; 0: a malformed or missing feed
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("release"); // the devservice's release version
        QTest::addColumn<QString>("failure");
        const QString unreadable = QStringLiteral(
            "The update information from the server could not be read. Please try again later.");
        // The status is 200, so the failure has to come from reading the cut-off body. The
        // injected body is served in place of the feed, which makes the release version in this
        // row irrelevant.
        QTest::newRow("malformed JSON") << 200 << QByteArray("{\"version\": \"0.2") << "0.2.0" << unreadable;
        // Status 0 injects nothing: the devservice serves its own feed, and just the version in it
        // is unusable.
        QTest::newRow("not a version") << 0 << QByteArray() << "next" << unreadable;
        QTest::newRow("no release published: 404")
            << 0 << QByteArray() << ""
            << "The update server answered with an error (HTTP status 404). Please try again later.";
        QTest::newRow("server error")
            << 503 << QByteArray() << "0.2.0"
            << "The update server answered with an error (HTTP status 503). Please try again later.";
    }
    void checkNowFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, release);
        QFETCH(QString, failure);
        m_service->setReleaseVersion(release);
        if (status != 0) {
            devservice::Fault fault;
            fault.pathContains = "/releases/";
            fault.status = status;
            fault.body = body;
            m_service->injectFault(fault);
        }
        UpdateChecker checker(dependencies());
        const UpdateCheckResult result = checkNow(checker);
        QCOMPARE(int(result.outcome), int(Kind::failed));
        QCOMPARE(result.failure, failure);
        // A failed check still tells which version is running.
        QCOMPARE(result.currentVersion, current);
    }

    void redirectIsAFailureAndNotFollowed() {
        devservice::Fault fault;
        fault.pathContains = "/releases/";
        fault.status = 302;
        // The target is on the same service but outside /releases/, so a followed redirect would
        // get past the fault and be recorded as a second request. The single request counted at
        // the end rules that out.
        fault.headers = {{"Location", m_service->baseUrl().toEncoded() + "elsewhere.json"}};
        m_service->injectFault(fault);
        UpdateChecker checker(dependencies());
        const UpdateCheckResult result = checkNow(checker);
        QCOMPARE(int(result.outcome), int(Kind::failed));
        QCOMPARE(result.failure,
                 QStringLiteral(
                     "The update server answered with an error (HTTP status 302). Please try again later."));
        QCOMPARE(m_service->requests().size(), 1);
    }

    void offline() {
        // Taken before close(), to have the address of a port that was open a moment ago. Aimed
        // there, the transport finds nobody listening.
        const QUrl closed = m_service->baseUrl();
        m_service->close();
        m_network->setTarget(closed);
        UpdateChecker checker(dependencies());
        const UpdateCheckResult result = checkNow(checker);
        QCOMPARE(int(result.outcome), int(Kind::failed));
        QCOMPARE(result.failure,
                 QStringLiteral("Dropvane couldn't reach the update server. Check your internet "
                                "connection and try again."));
    }

    void dailyScheduleAndOneNotificationPerVersion() {
        m_service->setReleaseVersion(QStringLiteral("0.2.0"));
        UpdateChecker checker(dependencies());
        // Set up before start(), so no finished check can be missed.
        QSignalSpy finished(&checker, &UpdateChecker::automaticCheckFinished);
        checker.start();
        checker.start(); // a second start changes nothing

        // Soon after launch, not at once.
        m_clock->advance(UpdateChecker::launchDelay - 1ms);
        settle();
        QCOMPARE(feedRequests(), 0);
        m_clock->advance(1ms);
        // Waits for the check to end before anything else is read or the clock moves on; the
        // answer takes real time, which the manual clock does not cover.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(feedRequests(), 1);
        QCOMPARE(m_notifier->posted.size(), 1);
        const NotificationRequest note = m_notifier->posted.first();
        QCOMPARE(note.title, QStringLiteral("Dropvane 0.2.0 is available"));
        QCOMPARE(note.body, QStringLiteral("You have version 0.1.0. Click to open the release page."));
        QCOMPARE(note.url, m_service->baseUrl().resolved(QUrl("native-apps")).toString());
        // The stamp is wall time in UTC with milliseconds: 09:00:00 plus the 10 s launch delay. It
        // is what the next day is counted from, also after a restart.
        QCOMPARE(m_defaults->string(UpdateChecker::lastCheckKey),
                 std::optional<QString>("2026-03-01T09:00:10.000Z"));

        // Nothing more within the day.
        m_clock->advance(24h - 1ms);
        settle();
        QCOMPARE(feedRequests(), 1);
        // A day after the last check: checked again, the same version is not announced twice.
        m_clock->advance(1ms);
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(feedRequests(), 2);
        QCOMPARE(m_notifier->posted.size(), 1);

        // A later version is announced once.
        m_service->setReleaseVersion(QStringLiteral("0.3.0"));
        m_clock->advance(24h);
        QTRY_COMPARE(finished.size(), 3);
        QCOMPARE(m_notifier->posted.size(), 2);
        QCOMPARE(m_notifier->posted.last().title, QStringLiteral("Dropvane 0.3.0 is available"));
        m_clock->advance(24h);
        QTRY_COMPARE(finished.size(), 4);
        QCOMPARE(m_notifier->posted.size(), 2);
        // Four checks, at 10 s and then 24, 48 and 72 h after that, but two notifications: one for
        // 0.2.0 and one for 0.3.0.
        QCOMPARE(feedRequests(), 4);
    }

    void silentWhenUpToDateOrFailing() {
        m_service->setReleaseVersion(current);
        UpdateChecker checker(dependencies());
        QSignalSpy finished(&checker, &UpdateChecker::automaticCheckFinished);
        checker.start();
        m_clock->advance(UpdateChecker::launchDelay);
        QTRY_COMPARE(finished.size(), 1);
        // last() is the latest emission and first() its first argument, a QVariant holding the
        // result.
        QCOMPARE(int(finished.last().first().value<UpdateCheckResult>().outcome), int(Kind::upToDate));

        m_service->setReleaseVersion(QString()); // 404
        m_clock->advance(24h);
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(int(finished.last().first().value<UpdateCheckResult>().outcome), int(Kind::failed));
        QVERIFY(m_notifier->posted.isEmpty());

        // A failed check still counts as the day's check.
        m_service->setReleaseVersion(QStringLiteral("0.2.0"));
        // Had the failure not been recorded, a retry would show up within this day. Instead the
        // third check comes exactly 24 h after the failed one and announces 0.2.0.
        m_clock->advance(24h - 1ms);
        settle();
        QCOMPARE(finished.size(), 2);
        m_clock->advance(1ms);
        QTRY_COMPARE(finished.size(), 3);
        QCOMPARE(m_notifier->posted.size(), 1);
    }

    void restartWithinADayDoesNotCheckAgain() {
        m_service->setReleaseVersion(QStringLiteral("0.2.0"));
        {
            // The block ends the first checker before m_clock is replaced below; it was handed the
            // old clock and must not outlive it.
            UpdateChecker first(dependencies());
            QSignalSpy finished(&first, &UpdateChecker::automaticCheckFinished);
            first.start();
            m_clock->advance(UpdateChecker::launchDelay);
            QTRY_COMPARE(finished.size(), 1);
        }
        QCOMPARE(feedRequests(), 1);
        // The clock has not moved since the check fell due, so this is the time of the check: the
        // launch delay.
        const Milliseconds lastCheck = m_clock->now();

        // Quit, and start again two hours later: a new clock, the same defaults.
        m_clock = std::make_unique<ManualClock>();
        // The new clock starts at zero, so the wall reads two hours past the last check and 22 of
        // the 24 hours are left.
        m_wallOffset = lastCheck + 2h;
        // A second object on the same directory: the last check and the announced version have to
        // come from what was stored, not from the first object's memory.
        UserDefaults reread(UserDefaults::standardSuite, m_dir->filePath("config"));
        UpdateChecker::Dependencies deps = dependencies();
        UpdateChecker second(
            {deps.network, reread, deps.notifier, deps.clock, deps.currentVersion, deps.wallClock});
        QSignalSpy finished(&second, &UpdateChecker::automaticCheckFinished);
        second.start();
        // The launch delay passes within this step too, and still no check may follow: the rest of
        // the day outweighs it.
        m_clock->advance(22h - 1ms);
        settle();
        QCOMPARE(feedRequests(), 1);
        QVERIFY(m_clock->pendingCount() > 0); // still waiting for the day to end
        m_clock->advance(1ms);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(feedRequests(), 2);
        // The notifier is the one from the first run, so the single entry is the announcement made
        // then.
        QCOMPARE(m_notifier->posted.size(), 1); // 0.2.0 was announced before the restart
    }

    void checkAfterTheClockWasSetBack() {
        // A last check "in the future" (the wall clock was set back) does not stop the checks.
        m_defaults->setString(UpdateChecker::lastCheckKey, QStringLiteral("2027-01-01T00:00:00.000Z"));
        UpdateChecker checker(dependencies());
        QSignalSpy finished(&checker, &UpdateChecker::automaticCheckFinished);
        checker.start();
        m_clock->advance(UpdateChecker::launchDelay);
        QTRY_COMPARE(finished.size(), 1);
        // The check replaces the future stamp with the present wall time, so the daily count goes
        // on from there.
        QCOMPARE(m_defaults->string(UpdateChecker::lastCheckKey),
                 std::optional<QString>("2026-03-01T09:00:10.000Z"));
    }

    void versionSeenInTheDialogIsNotNotified() {
        m_service->setReleaseVersion(QStringLiteral("0.2.0"));
        UpdateChecker checker(dependencies());
        // An answer given in the dialog counts as telling the user. The automatic check below
        // still reports the version as newer, but posts nothing.
        QCOMPARE(int(checkNow(checker).outcome), int(Kind::newer));
        QSignalSpy finished(&checker, &UpdateChecker::automaticCheckFinished);
        checker.start();
        m_clock->advance(UpdateChecker::launchDelay);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(int(finished.last().first().value<UpdateCheckResult>().outcome), int(Kind::newer));
        QVERIFY(m_notifier->posted.isEmpty());
    }

    void destroyedDuringACheck() {
        m_service->setReleaseVersion(QStringLiteral("0.2.0"));
        devservice::Fault slow;
        slow.kind = devservice::Fault::Kind::Delay;
        slow.pathContains = "/releases/";
        slow.delayMs = 200;
        m_service->injectFault(slow);
        // Held by pointer so that it can be destroyed in the middle of its check.
        auto checker = std::make_unique<UpdateChecker>(dependencies());
        checker->start();
        m_clock->advance(UpdateChecker::launchDelay);
        // Waits until the service has the request, so the checker is destroyed with a check under
        // way and not before it began.
        QTRY_COMPARE(m_service->requests().size(), 1);
        checker.reset();
        // Real time, twice the 200 ms delay, so the late answer does arrive within the test.
        QTest::qWait(400); // the answer arrives for a checker that is gone
        QVERIFY(m_notifier->posted.isEmpty());
        // Nothing may stay scheduled: a timer left in the clock would fire for a checker that no
        // longer exists.
        QCOMPARE(m_clock->pendingCount(), 0);
    }
};

// No GUI is needed, since notifications go to a recorder.
QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
