#pragma once

#include "Announcer.h"
#include "CountsThrottle.h"
#include "FileIntake.h"
#include "platform/Clock.h"
#include "platform/StopSignal.h"
#include "upload/UploadManager.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace dropvane {

class Notifier;
class SessionStore;
class UploadListModel;
class UploadManager;

// The one door through which files enter: expands folders, refuses types the
// service does not read, captures the token and space of the moment (holding
// the files while nobody can tell them: signed out, the keyring not read yet,
// the spaces not answered yet), runs at most three uploads at a time, and sums
// up what the user did not see in one notification after a quiet period.
class UploadQueue : public QObject {
    Q_OBJECT
    Q_PROPERTY(UploadListModel *items READ model CONSTANT)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(int completedCount READ completedCount NOTIFY completedCountChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY countsChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY countsChanged)
    // The counts for the summary line: while files are sent, at most ten
    // changes a second reach it (CountsThrottle).
    Q_PROPERTY(int shownCompletedCount READ shownCompletedCount NOTIFY shownCountsChanged)
    Q_PROPERTY(int shownItemCount READ shownItemCount NOTIFY shownCountsChanged)
    Q_PROPERTY(int shownFailedCount READ shownFailedCount NOTIFY shownCountsChanged)
public:
    struct State {
        // held: handed over before anyone can tell where it goes (signed out,
        // the session still being read, the spaces not answered yet).
        enum class Kind { waiting, uploading, complete, failed, held };
        Kind kind = Kind::waiting;
        QString message; // for failed; for held, what it waits for ("" when only time)

        static State waiting() { return {Kind::waiting, {}}; }
        static State held(QString message = {}) { return {Kind::held, std::move(message)}; }
        static State uploading() { return {Kind::uploading, {}}; }
        static State complete() { return {Kind::complete, {}}; }
        static State failed(QString message) { return {Kind::failed, std::move(message)}; }
        bool isActive() const {
            return kind == Kind::waiting || kind == Kind::uploading || kind == Kind::held;
        }
        bool isFinished() const { return !isActive(); }
        friend bool operator==(const State &, const State &) = default;
    };

    struct Item {
        QUuid id;
        QUrl url;
        State state;
        std::optional<QString> token;
        std::optional<qint64> accountId; // whose token it is
        std::optional<QString> spaceId;
        std::optional<QString> spaceName;
        // How far the upload is while uploading; throttled for the view.
        UploadProgress progress;
        // Which file was added: what is sent must still be it.
        std::optional<FileIdentity> identity;
    };

    struct Dependencies {
        UploadManager &manager;
        SessionStore &session;
        Notifier &notifier;
        Clock &clock;
    };

    static constexpr int maxConcurrent = 3;
    // How long the network must stay back before rows that failed for its
    // absence are sent again: a returning network often comes in steps (one
    // route, then another; "connecting", then "connected").
    static constexpr Milliseconds reconnectSettle{1'000};
    static constexpr Milliseconds quietSeconds{15'000};
    static inline const QString refusedTypeMessage = QStringLiteral("Not a file type Dropvane reads");
    static inline const QString signedOutMessage = QStringLiteral("Sign in again");
    static inline const QString unknownErrorMessage = QStringLiteral("Unknown error");
    static inline const QString stoppedMessage = QStringLiteral("Stopped");
    static inline const QString signInToSendMessage = QStringLiteral("Sign in to send");
    // How long files handed over before the spaces answer wait for them; then
    // they go to the stored choice.
    static constexpr Milliseconds spacesWait{10'000};

    explicit UploadQueue(Dependencies dependencies, QObject *parent = nullptr);
    ~UploadQueue() override;

    static UploadQueue &shared();

    // Whether the dock is showing the queue to the user; false until replaced.
    std::function<bool()> isDropperVisible = [] { return false; };

    // Takes files and folders in, in the order handed over; a hand-over that
    // holds a folder is walked on a worker, and later ones wait behind it.
    void enqueue(const QList<QUrl> &urls);
    // Files already taken in (confirmed by the user as they are): never walked again.
    void enqueueFiles(const QList<IntakeFile> &files);
    // Whether hand-overs are still being walked.
    bool isTakingIn() const { return m_isWalking; }
    void retry(const QUuid &id);
    void remove(const QUuid &id);
    void clearFinished();
    // Ends a waiting or uploading item as failed "Stopped" (its transfer is
    // aborted, a chunked session abandoned); it can be retried like any other.
    void stop(const QUuid &id);
    // Stops every active item, for the application's end.
    void stopAll();
    Q_INVOKABLE void stop(const QString &id) { stop(QUuid::fromString(id)); }
    Q_INVOKABLE void retry(const QString &id) { retry(QUuid::fromString(id)); }
    Q_INVOKABLE void remove(const QString &id) { remove(QUuid::fromString(id)); }
    Q_INVOKABLE void clearFinishedItems() { clearFinished(); }

    int completedCount() const { return m_completed; }
    int itemCount() const { return int(m_items.size()); }
    // Whatever is neither held, waiting, uploading nor complete has failed.
    int failedCount() const { return itemCount() - m_active - m_held - m_completed; }
    // Something is waiting or being sent; held files are not (yet).
    bool isBusy() const { return m_active > 0; }
    int shownCompletedCount() const { return m_shownCounts.shown().completed; }
    int shownItemCount() const { return m_shownCounts.shown().items; }
    int shownFailedCount() const { return m_shownCounts.shown().failed; }
    // Items held, waiting or uploading: what quitting would lose.
    int activeCount() const { return m_active + m_held; }
    int heldCount() const { return m_held; }
    const QList<Item> &items() const { return m_items; }
    UploadListModel *model() const { return m_model; }

    int running() const { return m_running; }
    int unseenSent() const { return m_unseenSent; }
    int unseenFailed() const { return m_unseenFailed; }
    const QSet<QString> &unseenSpaces() const { return m_unseenSpaces; }

    struct Summary {
        QString title;
        QString body;
    };
    // The notification's texts for `sent` completions and `failed` failures.
    static Summary summaryText(int sent, int failed, const std::optional<QString> &spaceName);

Q_SIGNALS:
    void isBusyChanged();
    void completedCountChanged();
    // The number of items or of failed items may have changed.
    void countsChanged();
    // The hand-overs being walked have all been queued.
    void intakeFinished();
    void shownCountsChanged();
    // A sentence for a screen reader on what just ended, while the dropper shows.
    void announced(const QString &text);

private:
    // What the session says of where files go, captured when they are handed over.
    struct Destination {
        std::optional<QString> token;
        std::optional<qint64> accountId;
        std::optional<QString> spaceId;
        std::optional<QString> spaceName;
        // Not known yet: the files are held until it is (see `holdReason`).
        bool isPending = false;
    };
    // What held files wait for, or nothing when the session says where they go.
    std::optional<QString> holdReason() const;
    Destination destination() const;
    void onSessionChanged();
    void lookAtSession();
    void releaseHeld();
    void stamp(Item &item, const Destination &where);
    // Whether a failed row's token is still its account's.
    bool hasLiveToken(const Item &item) const;
    void append(const QList<IntakeFile> &files, const Destination &destination);
    // Walks the first hand-over waiting on a worker, then the next.
    void walkNext();

    void startNext();
    void requeue(const QUuid &id);
    void noteCounts();
    void onOnlineChanged();
    void retryOfflineFailures();
    QCoro::Task<void> runItem(Item item);
    void finish(const Item &item, const State &state);
    void scheduleSummary();
    void postSummary();
    void countUnseenSpace(const std::optional<QString> &spaceId, int delta);

    void append(Item item);
    void setState(const QUuid &id, const State &state);
    void setProgress(const QUuid &id, const UploadProgress &progress);
    void removeWhere(const std::function<bool(const Item &)> &finished);
    void reindex();
    void countState(const State &state, int delta);

    Dependencies m_deps;
    QList<Item> m_items;
    QHash<QUuid, qsizetype> m_index; // item id -> position in m_items
    QHash<QUuid, std::shared_ptr<StopSignal>> m_stops; // of the items uploading
    qsizetype m_firstWaiting = 0;    // no item before it is waiting
    int m_active = 0;
    int m_held = 0;
    int m_completed = 0;
    int m_running = 0;
    int m_unseenSent = 0;
    int m_unseenFailed = 0;
    QSet<QString> m_unseenSpaces;
    QHash<QString, int> m_unseenSpaceCounts; // unseen outcomes per space
    // Unseen failures not summed up yet, with their space: a row sent again
    // takes its failure back.
    QHash<QUuid, std::optional<QString>> m_unseenFailures;
    TimerHandle m_quietTask;
    // Rows whose last failure was only the missing network, of which nothing
    // may have been stored, retried once by themselves when it returns while
    // their account is still signed in; a retry by the user allows one more.
    QSet<QUuid> m_offlineFailures;
    QSet<QUuid> m_retriedWhenOnline;
    TimerHandle m_reconnectTask;
    // The bound on the wait for the spaces; over, held files go to the stored choice.
    TimerHandle m_spacesWaitTask;
    std::optional<qint64> m_spacesWaitArmedFor; // the account whose spaces it waits for
    std::optional<qint64> m_spacesWaitOverFor;
    bool m_sessionLookPending = false;
    std::pair<int, int> m_lastCounts{0, 0}; // item and failed counts last announced
    CountsThrottle m_shownCounts;
    Announcer m_announcer;
    bool m_announcedSinceSettled = false;
    // Hand-overs waiting for the walk under way, each with where it goes.
    QList<std::pair<QList<QUrl>, Destination>> m_pendingIntake;
    bool m_isWalking = false;
    UploadListModel *m_model;
};

} // namespace dropvane
