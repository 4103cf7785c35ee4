/*
 * Looks at the release feed in two ways: on a timer, announcing a newer version by notification,
 * and on request, returning the result to the caller. Both await the same fetch, which sends the
 * request and has the answer judged by a function without state. The timed path is a loop: a wake
 * either sleeps again or starts a check, and the check schedules the next wake when it ends. Both
 * paths share the stored announced version, while the time of the last check is written by the
 * timed path alone.
 */
#include "update/UpdateChecker.h"

#include "platform/Error.h"
#include "platform/UserDefaults.h"
#include "service/AppConfig.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace dropvane {

UpdateChecker::UpdateChecker(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies)) {}

UpdateChecker::~UpdateChecker() {
    m_wakeTimer.cancel();
}

HttpRequest UpdateChecker::feedRequest() {
    HttpRequest request;
    request.url = AppConfig::releaseFeedURL();
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    // A redirect could lead anywhere; the transport never follows one, so the
    // feed is answered where it is asked for.
    request.idleTimeout = AppConfig::Timeout::releaseFeed;
    return request;
}

UpdateCheckResult UpdateChecker::evaluate(const HttpResult &answer, const QString &currentVersion) {
    // The outcome starts as failed, so the early returns below only have to fill in the words.
    UpdateCheckResult result;
    result.currentVersion = currentVersion;
    if (answer.failedInTransport()) {
        const bool timedOut = answer.transportError == TransportFailure::timedOut;
        result.failure = timedOut ? QStringLiteral("The update server did not answer in time. "
                                                   "Please try again later.")
                                  : QStringLiteral("Dropvane couldn't reach the update server. "
                                                   "Check your internet connection and try again.");
        return result;
    }
    if (answer.status && (*answer.status < 200 || *answer.status > 299)) {
        result.failure = QStringLiteral("The update server answered with an error (HTTP status %1). "
                                        "Please try again later.")
                             .arg(*answer.status);
        return result;
    }
    const QString unreadable = QStringLiteral("The update information from the server could not be read. "
                                              "Please try again later.");
    // An answer with neither a transport failure nor a status ends here, so decoding only ever
    // sees the body of a 2xx answer.
    if (!answer.status) {
        result.failure = unreadable;
        return result;
    }
    try {
        result.release = ReleaseInfo::decode(answer.body);
    } catch (const DecodingError &) {
        result.failure = unreadable;
        return result;
    }
    // With 0.1.0 running, a feed at 0.2.0 is newer, while one at 0.1.0 or 0.0.9 counts as up to
    // date. So does any feed if the running version does not parse.
    result.outcome = isNewerVersion(result.release.version, currentVersion)
                         ? UpdateCheckResult::Outcome::newer
                         : UpdateCheckResult::Outcome::upToDate;
    return result;
}

NotificationRequest UpdateChecker::notificationFor(const ReleaseInfo &release,
                                                   const QString &currentVersion) {
    NotificationRequest request;
    request.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    request.title = QStringLiteral("Dropvane %1 is available").arg(release.version);
    request.body = QStringLiteral("You have version %1. Click to open the release page.").arg(currentVersion);
    request.url = release.releasePage.toString(QUrl::FullyEncoded);
    return request;
}

QDateTime UpdateChecker::wallNow() const {
    return m_deps.wallClock ? m_deps.wallClock() : QDateTime::currentDateTimeUtc();
}

void UpdateChecker::start() {
    if (m_started) {
        return;
    }
    m_started = true;
    scheduleWake(launchDelay);
}

void UpdateChecker::scheduleWake(Milliseconds delay) {
    // At most one wake is pending: a new schedule replaces the old one.
    m_wakeTimer.cancel();
    QPointer<UpdateChecker> self(this);
    m_wakeTimer = m_deps.clock.singleShot(delay, [self] {
        if (self) {
            self->wake();
        }
    });
}

Milliseconds UpdateChecker::untilDue() const {
    const std::optional<QString> stored = m_deps.defaults.string(lastCheckKey);
    if (!stored) {
        return Milliseconds(0);
    }
    const QDateTime last = QDateTime::fromString(*stored, Qt::ISODateWithMs);
    const QDateTime now = wallNow();
    // Unreadable, or later than now (the clock was set back): check rather than wait for it.
    if (!last.isValid() || last > now) {
        return Milliseconds(0);
    }
    // A check 23 hours ago leaves one hour; one 30 hours ago gives minus six hours, which the
    // caller reads as due now.
    return checkInterval - Milliseconds(last.msecsTo(now));
}

bool UpdateChecker::isUnannounced(const QString &version) const {
    const std::optional<QString> announced = m_deps.defaults.string(announcedVersionKey);
    // With "0.2.0" stored, 0.2.0 and 0.1.9 count as told and 0.3.0 does not. An unreadable stored
    // text has to be tested for separately: the comparison answers false for it, which would
    // silence every later version.
    return !announced || !parseVersion(*announced) || isNewerVersion(version, *announced);
}

void UpdateChecker::wake() {
    if (m_automaticInFlight) {
        return; // the running check schedules the next wake when it ends
    }
    const Milliseconds remaining = untilDue();
    if (remaining > Milliseconds(0)) {
        // The sleep is capped at an hour, after which the time left is worked out afresh: with
        // five hours left it wakes in one hour, with 20 minutes left in 20 minutes.
        scheduleWake(std::min(remaining, wakeInterval));
        return;
    }
    QCoro::Task<void> check = runAutomaticCheck();
    Q_UNUSED(check);
}

QCoro::Task<void> UpdateChecker::runAutomaticCheck() {
    // Set before the wait so that a wake during the check returns at once, and cleared after it,
    // since a flag left set would stop every later check.
    m_automaticInFlight = true;
    // Stored before asking, so that quitting during the check does not bring
    // another one at the next launch.
    m_deps.defaults.setString(lastCheckKey, wallNow().toUTC().toString(Qt::ISODateWithMs));
    QPointer<UpdateChecker> self(this);
    const UpdateCheckResult result = co_await fetch();
    if (!self) {
        co_return;
    }
    m_automaticInFlight = false;
    // Asked after the wait, so a version that a requested check recorded in the meantime is not
    // notified a second time.
    if (result.outcome == UpdateCheckResult::Outcome::newer && isUnannounced(result.release.version)) {
        m_deps.defaults.setString(announcedVersionKey, result.release.version);
        m_deps.notifier.post(notificationFor(result.release, result.currentVersion));
    }
    // Failed checks come here too and are not retried early: the next wake is an hour away, but
    // the time stored above keeps the next check a day off.
    scheduleWake(std::min(checkInterval, wakeInterval));
    // Emitted last, so slots find the flag, the stored values and the next wake already settled.
    Q_EMIT automaticCheckFinished(result);
}

QCoro::Task<UpdateCheckResult> UpdateChecker::checkNow() {
    QPointer<UpdateChecker> self(this);
    const UpdateCheckResult result = co_await fetch();
    // Only the record needs the checker to be alive; the result is a local of the coroutine and is
    // returned either way.
    if (self && result.outcome == UpdateCheckResult::Outcome::newer &&
        isUnannounced(result.release.version)) {
        m_deps.defaults.setString(announcedVersionKey, result.release.version);
    }
    co_return result;
}

// The version and the request live in the coroutine's own frame, so it can resume after the
// checker is gone. Callers therefore test their own pointer before they use a member again.
QCoro::Task<UpdateCheckResult> UpdateChecker::fetch() {
    // Copied before the wait: nothing of `this` is touched after it.
    const QString currentVersion = m_deps.currentVersion;
    const HttpRequest request = feedRequest();
    const HttpResult answer = co_await m_deps.network.send(request);
    co_return evaluate(answer, currentVersion);
}

} // namespace dropvane
