#pragma once

#include "platform/Clock.h"
#include "platform/HttpTransport.h"
#include "platform/Notifier.h"
#include "update/ReleaseFeed.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace dropvane {

class UserDefaults;

// What one look at the release feed came to.
struct UpdateCheckResult {
    enum class Outcome { upToDate, newer, failed };

    Outcome outcome = Outcome::failed;
    QString currentVersion; // the running version, always set
    ReleaseInfo release;    // upToDate and newer: what the feed said
    QString failure;        // failed: what went wrong, in plain words

    friend bool operator==(const UpdateCheckResult &, const UpdateCheckResult &) = default;
};

// Looks for a newer version in the service's release feed (AppConfig::releaseFeedURL).
// It only ever reads the feed: it never downloads or runs anything; a newer
// version is offered as a link to its release page.
//
// On its own (after `start`) it checks soon after launch and then at most once a
// day, remembering the last automatic check's wall time in the user defaults so
// that a restart does not check again within 24 hours. Those checks are silent
// unless a newer version exists; then it posts one notification linking to the
// release page, never twice for the same version. `checkNow` is the user's
// "Check for Updates…" and answers with the result for a dialog.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        HttpTransport &network;
        UserDefaults &defaults; // the standard suite
        Notifier &notifier;
        Clock &clock;
        QString currentVersion;               // numeric dotted, e.g. "0.1.0"
        std::function<QDateTime()> wallClock; // empty: the system's UTC time
    };

    static inline const QString lastCheckKey = QStringLiteral("lastUpdateCheck"); // ISO 8601 UTC
    static inline const QString announcedVersionKey = QStringLiteral("announcedUpdateVersion"); // newest told
    static constexpr Milliseconds launchDelay{10'000};
    static constexpr Milliseconds checkInterval{24 * 60 * 60 * 1000};
    // Automatic checks are decided by wall time, looked at this often, so a
    // suspended machine (whose monotonic timers stand still) still checks daily.
    static constexpr Milliseconds wakeInterval{60 * 60 * 1000};

    explicit UpdateChecker(Dependencies dependencies, QObject *parent = nullptr);
    ~UpdateChecker() override;

    // Starts the automatic checks; a second call does nothing.
    void start();
    bool isStarted() const { return m_started; }

    // Checks at once, whatever the schedule. A newer version found here counts
    // as told: the automatic checks do not notify about it again.
    QCoro::Task<UpdateCheckResult> checkNow();

    // The feed request: GET, JSON accepted, no credentials, redirects not followed.
    static HttpRequest feedRequest();
    // The result of one answer of the feed (pure; the rules of every outcome).
    static UpdateCheckResult evaluate(const HttpResult &answer, const QString &currentVersion);
    // The notification for a newer version; its identifier is a new UUID text.
    static NotificationRequest notificationFor(const ReleaseInfo &release, const QString &currentVersion);

Q_SIGNALS:
    // After each automatic check, whatever its outcome.
    void automaticCheckFinished(const dropvane::UpdateCheckResult &result);

private:
    QCoro::Task<UpdateCheckResult> fetch();
    QCoro::Task<void> runAutomaticCheck();
    void wake();
    void scheduleWake(Milliseconds delay);
    // Time left until the next automatic check is due (zero or less: due now).
    Milliseconds untilDue() const;
    // Whether no notification or dialog has told of this version or a later one.
    bool isUnannounced(const QString &version) const;
    QDateTime wallNow() const;

    Dependencies m_deps;
    TimerHandle m_wakeTimer;
    bool m_started = false;
    bool m_automaticInFlight = false;
};

} // namespace dropvane

Q_DECLARE_METATYPE(dropvane::UpdateCheckResult)
