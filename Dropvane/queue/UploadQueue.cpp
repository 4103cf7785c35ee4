#include "UploadQueue.h"

#include "ProgressThrottle.h"
#include "UploadListModel.h"
#include "platform/Error.h"
#include "platform/Notifier.h"
#include "service/AppConfig.h"
#include "session/SessionStore.h"
#include "upload/FileAcceptance.h"
#include "upload/UploadError.h"
#include "upload/UploadManager.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace dropvane {

namespace {

QString phrase(int count) {
    return count == 1 ? QStringLiteral("1 document") : QString::number(count) + QStringLiteral(" documents");
}

} // namespace

UploadQueue::UploadQueue(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_shownCounts(dependencies.clock, CountsThrottle::defaultInterval,
                    [this](const QueueCounts &) { Q_EMIT shownCountsChanged(); })
    , m_announcer(dependencies.clock, [this](const QString &text) { Q_EMIT announced(text); })
    , m_model(new UploadListModel(m_items, this)) {
    // Every change of the list or of a row's state passes through the model.
    // Told only when a count moved: a row going from waiting to sending to
    // sent moves neither, and the views need not look again for each one.
    // A row's progress changes no count: only state changes are looked at.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &UploadQueue::noteCounts);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &UploadQueue::noteCounts);
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (roles.contains(UploadListModel::StateRole)) {
                    noteCounts();
                }
            });
    connect(&m_deps.manager, &UploadManager::isOnlineChanged, this, &UploadQueue::onOnlineChanged);
    // Held files go once the session says where: looked at when a change is
    // whole, not at each of the properties that make it.
    SessionStore *session = &m_deps.session;
    connect(session, &SessionStore::restoredChanged, this, &UploadQueue::onSessionChanged);
    connect(session, &SessionStore::tokenChanged, this, &UploadQueue::onSessionChanged);
    connect(session, &SessionStore::currentAccountIdChanged, this, &UploadQueue::onSessionChanged);
    connect(session, &SessionStore::choosingSpaceChanged, this, &UploadQueue::onSessionChanged);
}

UploadQueue::~UploadQueue() {
    m_quietTask.cancel();
    m_reconnectTask.cancel();
    m_spacesWaitTask.cancel();
}

std::optional<QString> UploadQueue::holdReason() const {
    const SessionStore &session = m_deps.session;
    if (!session.isRestored()) {
        return QString(); // the keyring may be asking for its password
    }
    if (!session.token()) {
        return signInToSendMessage;
    }
    if (session.isChoosingSpace() && m_spacesWaitOverFor != session.currentAccountId()) {
        return QString();
    }
    return std::nullopt;
}

UploadQueue::Destination UploadQueue::destination() const {
    const SessionStore &session = m_deps.session;
    Destination destination;
    if (holdReason()) {
        destination.isPending = true;
        return destination;
    }
    destination.token = session.token();
    destination.accountId = destination.token ? session.currentAccountId() : std::nullopt;
    destination.spaceId = session.selectedSpaceId();
    if (session.hasChoices() && destination.spaceId) {
        const auto &spaces = session.spaces();
        const auto match = std::find_if(spaces.begin(), spaces.end(),
                                        [&](const SpaceInfo &s) { return s.id == *destination.spaceId; });
        if (match != spaces.end()) {
            destination.spaceName = match->name;
        }
    }
    return destination;
}

void UploadQueue::enqueue(const QList<QUrl> &urls) {
    // Where the files go is what the user saw when handing them over, not what
    // holds once a long walk has ended.
    const Destination where = destination();
    if (!m_isWalking && !FileIntake::holdsFolder(urls)) {
        append(FileIntake::take(urls).files, where);
        return;
    }
    m_pendingIntake.append({urls, where});
    if (!m_isWalking) {
        walkNext();
    }
}

void UploadQueue::walkNext() {
    if (m_pendingIntake.isEmpty()) {
        m_isWalking = false;
        Q_EMIT intakeFinished();
        return;
    }
    m_isWalking = true;
    const auto [urls, where] = m_pendingIntake.takeFirst();
    // The watcher reports from the event loop, also for a walk that ended at
    // once, so a hand-over always joins the list after the call that made it.
    auto *watcher = new QFutureWatcher<FileIntake::Batch>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, where = where] {
        watcher->deleteLater();
        append(watcher->result().files, where);
        walkNext();
    });
    watcher->setFuture(
        QtConcurrent::run([urls = urls] { return FileIntake::take(urls, FileIntake::Links::follow); }));
}

void UploadQueue::enqueueFiles(const QList<IntakeFile> &files) {
    append(files, destination());
}

void UploadQueue::append(const QList<IntakeFile> &files, const Destination &handedOverTo) {
    // Not known when they were handed over, it may be by now (a long walk).
    const Destination where = handedOverTo.isPending ? destination() : handedOverTo;
    const std::optional<QString> heldFor = where.isPending ? holdReason() : std::nullopt;
    QSet<QUrl> active;
    for (const Item &item : m_items) {
        if (item.state.isActive()) {
            active.insert(item.url);
        }
    }

    QList<Item> added;
    added.reserve(files.size());
    for (const IntakeFile &file : files) {
        if (active.contains(file.url)) {
            continue;
        }
        const bool accepted = isAcceptedFile(file.url);
        Item item{QUuid::createUuid(),
                  file.url,
                  !accepted ? State::failed(refusedTypeMessage)
                  : heldFor ? State::held(*heldFor)
                            : State::waiting(),
                  where.token,
                  where.accountId,
                  where.spaceId,
                  where.spaceName,
                  {},
                  file.identity};
        added.append(std::move(item));
    }
    if (!added.isEmpty()) {
        const bool wasBusy = isBusy();
        const int first = int(m_items.size());
        m_model->beginAppend(first, first + int(added.size()) - 1);
        m_items.reserve(m_items.size() + added.size());
        for (Item &item : added) {
            m_index.insert(item.id, m_items.size());
            countState(item.state, +1);
            m_items.append(std::move(item));
        }
        m_model->endAppend();
        if (wasBusy != isBusy()) {
            Q_EMIT isBusyChanged();
        }
    }
    if (heldFor && m_held > 0) {
        lookAtSession(); // the wait for the spaces has its bound
    }
    startNext();
}

void UploadQueue::onSessionChanged() {
    if (m_sessionLookPending) {
        return;
    }
    m_sessionLookPending = true;
    QMetaObject::invokeMethod(this, &UploadQueue::lookAtSession, Qt::QueuedConnection);
}

void UploadQueue::lookAtSession() {
    m_sessionLookPending = false;
    const SessionStore &session = m_deps.session;
    if (!session.isChoosingSpace()) {
        m_spacesWaitTask.cancel();
        m_spacesWaitArmedFor.reset();
        m_spacesWaitOverFor.reset();
    }
    if (m_held == 0) {
        return;
    }
    const std::optional<QString> reason = holdReason();
    if (!reason) {
        m_spacesWaitTask.cancel();
        releaseHeld();
        return;
    }
    const bool waitsForSpaces = session.isRestored() && session.token() && session.isChoosingSpace();
    if (!waitsForSpaces) {
        m_spacesWaitTask.cancel();
    } else if (!m_spacesWaitTask.isActive() || m_spacesWaitArmedFor != session.currentAccountId()) {
        m_spacesWaitTask.cancel();
        m_spacesWaitArmedFor = session.currentAccountId();
        QPointer<UploadQueue> self(this);
        m_spacesWaitTask = m_deps.clock.singleShot(spacesWait, [self, account = m_spacesWaitArmedFor] {
            if (self) {
                // Too slow an answer: the stored choice it is.
                self->m_spacesWaitOverFor = account;
                self->lookAtSession();
            }
        });
    }
    // What the rows say they wait for follows the session (signed out or not).
    QList<QUuid> held;
    for (const Item &item : std::as_const(m_items)) {
        if (item.state.kind == State::Kind::held && item.state.message != *reason) {
            held.append(item.id);
        }
    }
    for (const QUuid &id : held) {
        setState(id, State::held(*reason));
    }
}

void UploadQueue::releaseHeld() {
    const Destination where = destination();
    bool released = false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        Item &item = m_items[i];
        if (item.state.kind != State::Kind::held) {
            continue;
        }
        stamp(item, where);
        setState(item.id, State::waiting());
        m_firstWaiting = std::min(m_firstWaiting, i);
        released = true;
    }
    if (released) {
        startNext();
    }
}

void UploadQueue::stamp(Item &item, const Destination &where) {
    item.token = where.token;
    item.accountId = where.accountId;
    item.spaceId = where.spaceId;
    item.spaceName = where.spaceName;
}

bool UploadQueue::hasLiveToken(const Item &item) const {
    return item.token && item.accountId && m_deps.session.isStoredToken(*item.accountId, *item.token);
}

// Fills the free slots from the top of the list. A slot is claimed here, by state and m_running,
// although the upload itself starts later from the event loop; otherwise this loop would pick the
// same row again.
void UploadQueue::startNext() {
    while (m_running < maxConcurrent) {
        // No row before m_firstWaiting is waiting, so the search resumes there instead of at row
        // 0. Whatever makes an earlier row wait again must move the mark back, as requeue and
        // reindex do.
        while (m_firstWaiting < m_items.size() &&
               m_items[m_firstWaiting].state.kind != State::Kind::waiting) {
            ++m_firstWaiting;
        }
        if (m_firstWaiting >= m_items.size()) {
            // Nothing waits and nothing runs: the batch is over, and results the user has not seen
            // become due for a summary.
            if (m_running == 0 && m_unseenSent + m_unseenFailed > 0) {
                scheduleSummary();
            }
            return;
        }
        Item &next = m_items[m_firstWaiting];
        // A retried row must not show the progress of its previous run.
        next.progress = {};
        setState(next.id, State::uploading());
        // Each run gets a new signal, so a stop from an earlier run cannot end a retry.
        m_stops.insert(next.id, std::make_shared<StopSignal>());
        ++m_running;
        // More work has begun, so a summary that was about to appear waits for these results too.
        m_quietTask.cancel();
        // Started from the event loop, not inline: an item that fails at once
        // would otherwise start the next one inside this call, and so on.
        QMetaObject::invokeMethod(
            this,
            [this, copy = m_items[m_firstWaiting]] {
                QCoro::Task<void> run = runItem(copy);
                Q_UNUSED(run); // runs on; it finds its item again by id
            },
            Qt::QueuedConnection);
    }
}

QCoro::Task<void> UploadQueue::runItem(Item item) {
    if (!item.token) {
        finish(item, State::failed(signedOutMessage));
        co_return;
    }
    // Linux has no access grants for user-chosen files: nothing to begin or end.
    QPointer<UploadQueue> self(this);
    State outcome = State::complete();
    bool offline = false;
    UploadControl control;
    control.stop = m_stops.value(item.id);
    const QUuid id = item.id;
    const auto throttle = std::make_shared<ProgressThrottle>(
        m_deps.clock, ProgressThrottle::defaultInterval, [self, id](const UploadProgress &progress) {
            if (self) {
                self->setProgress(id, progress);
            }
        });
    control.progress = [throttle](const UploadProgress &progress) { throttle->offer(progress); };
    try {
        QCoro::Task<UploadResponse> upload =
            m_deps.manager.upload(item.url, *item.token, item.spaceId, control, item.identity);
        co_await std::move(upload);
    } catch (const std::exception &error) {
        outcome = State::failed(describe(error));
        const auto *uploadError = dynamic_cast<const UploadError *>(&error);
        // A file that may be stored already waits for the user: sending it
        // again by itself could store it twice.
        offline = uploadError && uploadError->kind() == UploadError::Kind::noInternet &&
                  !uploadError->mayBeStored();
    } catch (...) {
        // Whatever else escapes must not leave the item uploading and the queue busy.
        outcome = State::failed(unknownErrorMessage);
    }
    if (self) {
        if (offline) {
            m_offlineFailures.insert(item.id);
        }
        finish(item, outcome);
    }
}

void UploadQueue::finish(const Item &item, const State &state) {
    const std::shared_ptr<StopSignal> stop = m_stops.take(item.id);
    // A stop the user asked for is no news to them: the summary leaves it out.
    const bool stoppedByUser = stop && stop->isStopped() && state.kind == State::Kind::failed;
    setState(item.id, stoppedByUser ? State::failed(stoppedMessage) : state);
    if (!stoppedByUser && !isDropperVisible()) {
        if (state.kind == State::Kind::complete) {
            ++m_unseenSent;
        } else {
            ++m_unseenFailed;
            // Sent again later, the row tells its new outcome instead.
            m_unseenFailures.insert(item.id, item.spaceId);
        }
        countUnseenSpace(item.spaceId, +1);
    }
    if (!stoppedByUser && isDropperVisible()) {
        const QString name = item.url.fileName();
        if (state.kind == State::Kind::complete) {
            m_announcer.sent(name);
        } else {
            m_announcer.failed(name, state.message);
        }
        m_announcedSinceSettled = true;
    }
    --m_running;
    startNext();
    if (m_announcedSinceSettled && !isBusy()) {
        m_announcedSinceSettled = false;
        m_announcer.settled(queueSummary(m_completed, itemCount(), failedCount()));
    }
}

void UploadQueue::noteCounts() {
    // The throttle gets every change, including completed files, and decides when
    // shownCountsChanged goes out. The comparison below serves countsChanged, which is not delayed
    // but ignores the completed count.
    m_shownCounts.offer({m_completed, itemCount(), failedCount()}, !isBusy());
    const std::pair<int, int> counts{itemCount(), failedCount()};
    if (counts != m_lastCounts) {
        // Stored before the signal, so a listener that changes the queue again is compared with
        // the new counts.
        m_lastCounts = counts;
        Q_EMIT countsChanged();
    }
}

void UploadQueue::retry(const QUuid &id) {
    const auto at = m_index.constFind(id);
    // Only a failed row can go again; anything else leaves the queue, and
    // its quiet period, as they are.
    if (at == m_index.constEnd() || m_items[*at].state.kind != State::Kind::failed) {
        return;
    }
    m_retriedWhenOnline.remove(id);
    // A row whose account was signed out since (or that never had one) goes
    // with the session of now, or waits for one like a new file.
    const bool takesTheSession = !hasLiveToken(m_items[*at]);
    requeue(id);
    if (takesTheSession) {
        const Destination where = destination();
        if (where.isPending) {
            setState(id, State::held(holdReason().value_or(QString())));
            lookAtSession();
            return;
        }
        stamp(m_items[*at], where);
    }
    startNext();
}

void UploadQueue::requeue(const QUuid &id) {
    const auto at = m_index.constFind(id);
    if (at == m_index.constEnd() || m_items[*at].state.kind != State::Kind::failed) {
        return;
    }
    m_offlineFailures.remove(id);
    // A failure not yet summed up is no longer news: the next outcome counts instead.
    if (const auto unseen = m_unseenFailures.constFind(id); unseen != m_unseenFailures.constEnd()) {
        --m_unseenFailed;
        countUnseenSpace(*unseen, -1);
        m_unseenFailures.erase(unseen);
    }
    setState(id, State::waiting());
    m_firstWaiting = std::min(m_firstWaiting, *at);
}

void UploadQueue::onOnlineChanged() {
    // Each change restarts the wait, so a connection that flips on and off sets off no retries
    // until it has stayed up for reconnectSettle.
    m_reconnectTask.cancel();
    if (!m_deps.manager.isOnline()) {
        return;
    }
    QPointer<UploadQueue> self(this);
    m_reconnectTask = m_deps.clock.singleShot(reconnectSettle, [self] {
        if (self && self->m_deps.manager.isOnline()) {
            self->retryOfflineFailures();
        }
    });
}

void UploadQueue::retryOfflineFailures() {
    QList<QUuid> due;
    // Asked once per account and token: another account's token is read from
    // the keyring.
    QHash<std::pair<qint64, QString>, bool> stored;
    const auto stillSignedIn = [&](const Item &item) {
        if (!item.token || !item.accountId) {
            return false;
        }
        const std::pair<qint64, QString> key{*item.accountId, *item.token};
        const auto known = stored.constFind(key);
        if (known != stored.constEnd()) {
            return *known;
        }
        return *stored.insert(key, m_deps.session.isStoredToken(key.first, key.second));
    };
    for (const Item &item : std::as_const(m_items)) {
        // Signed out or removed since, the account's token is not the row's:
        // the row waits for the user rather than go with a token they ended.
        if (m_offlineFailures.contains(item.id) && !m_retriedWhenOnline.contains(item.id) &&
            stillSignedIn(item)) {
            due.append(item.id);
        }
    }
    // Rows retried once, or removed, are not looked at again.
    m_offlineFailures.clear();
    for (const QUuid &id : due) {
        m_retriedWhenOnline.insert(id);
        requeue(id);
    }
    if (!due.isEmpty()) {
        startNext();
    }
}

void UploadQueue::stop(const QUuid &id) {
    const auto at = m_index.constFind(id);
    if (at == m_index.constEnd()) {
        return;
    }
    switch (m_items[*at].state.kind) {
    case State::Kind::held:
    case State::Kind::waiting:
        // Never started: nothing to abort, no slot to free.
        setState(id, State::failed(stoppedMessage));
        break;
    case State::Kind::uploading:
        // The engine fails with "Stopped" once its transfer is aborted, and
        // `finish` frees the slot as for any other end.
        if (const std::shared_ptr<StopSignal> stop = m_stops.value(id)) {
            stop->stop();
        }
        break;
    case State::Kind::complete:
    case State::Kind::failed:
        break;
    }
}

void UploadQueue::stopAll() {
    // The ids are taken before the first stop, because stopping changes states and may let other
    // rows start. A waiting row that starts meanwhile is still in this list and is stopped as an
    // upload.
    QList<QUuid> active;
    for (const Item &item : m_items) {
        if (item.state.isActive()) {
            active.append(item.id);
        }
    }
    for (const QUuid &id : active) {
        stop(id);
    }
}

void UploadQueue::remove(const QUuid &id) {
    // A row that has not finished is left alone, so its running upload still finds it by id.
    removeWhere([&](const Item &item) { return item.id == id && item.state.isFinished(); });
}

void UploadQueue::clearFinished() {
    removeWhere([](const Item &item) { return item.state.isFinished(); });
}

// Going backwards keeps the row numbers still to be visited valid. With rows 1, 2 and 4 of five to
// be removed, the model hears of 4 to 4 and then of 1 to 2.
void UploadQueue::removeWhere(const std::function<bool(const Item &)> &shouldRemove) {
    bool removed = false;
    const int completedBefore = m_completed;
    // From the end, in runs, so the model learns of each contiguous block once.
    for (qsizetype row = m_items.size() - 1; row >= 0;) {
        if (!shouldRemove(m_items[row])) {
            --row;
            continue;
        }
        qsizetype first = row;
        while (first > 0 && shouldRemove(m_items[first - 1])) {
            --first;
        }
        m_model->beginRemove(int(first), int(row));
        // Counted out before endRemove, whose signal makes noteCounts read the counters.
        for (qsizetype i = first; i <= row; ++i) {
            countState(m_items[i].state, -1);
        }
        m_items.remove(first, row - first + 1);
        m_model->endRemove();
        removed = true;
        row = first - 1;
    }
    if (removed) {
        // Rows behind a removed block have moved up, so the index and the first-waiting mark are
        // rebuilt once after all blocks are gone.
        reindex();
        if (completedBefore != m_completed) {
            Q_EMIT completedCountChanged();
        }
    }
}

void UploadQueue::reindex() {
    m_index.clear();
    // The list's size stands for "nothing waiting"; startNext reads it that way, and an appended
    // row lands exactly there.
    m_firstWaiting = m_items.size();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        m_index.insert(m_items[i].id, i);
        if (m_items[i].state.kind == State::Kind::waiting) {
            m_firstWaiting = std::min(m_firstWaiting, i);
        }
    }
}

// Changes the state of a listed row and keeps counters, model and signals in step; writing
// item.state directly would leave them behind. An equal state sends no signal.
void UploadQueue::setState(const QUuid &id, const State &state) {
    const auto at = m_index.constFind(id);
    if (at == m_index.constEnd()) {
        return; // removed meanwhile
    }
    Item &item = m_items[*at];
    if (item.state == state) {
        return;
    }
    const bool wasBusy = isBusy();
    const int completedBefore = m_completed;
    // The old state's share is taken out before the new one is added, so a step between two active
    // states leaves m_active as it was. Both come before rowChanged, which leads to noteCounts.
    countState(item.state, -1);
    item.state = state;
    countState(item.state, +1);
    m_model->rowChanged(int(*at));
    if (wasBusy != isBusy()) {
        Q_EMIT isBusyChanged();
    }
    if (completedBefore != m_completed) {
        Q_EMIT completedCountChanged();
    }
}

void UploadQueue::setProgress(const QUuid &id, const UploadProgress &progress) {
    const auto at = m_index.constFind(id);
    if (at == m_index.constEnd()) {
        return;
    }
    Item &item = m_items[*at];
    // A report that arrives after the row has ended, or while it waits for a retry, is dropped.
    if (item.state.kind != State::Kind::uploading || item.progress == progress) {
        return;
    }
    // Compared as displayed: during checksumming the value stays at -1 however far the hash has
    // come, so the view is not told.
    const double shown = UploadListModel::shownProgress(item);
    item.progress = progress;
    // The view hears only of what it would draw differently.
    if (UploadListModel::shownProgress(item) != shown) {
        m_model->progressChanged(int(*at));
    }
}

void UploadQueue::countState(const State &state, int delta) {
    if (state.kind == State::Kind::held) {
        m_held += delta;
    } else if (state.isActive()) {
        m_active += delta;
    } else if (state.kind == State::Kind::complete) {
        m_completed += delta;
    }
}

// MARK: summary notification

void UploadQueue::scheduleSummary() {
    // Starting the quiet time anew lets uploads that end shortly after one another share a single
    // notification.
    m_quietTask.cancel();
    QPointer<UploadQueue> self(this);
    m_quietTask = m_deps.clock.singleShot(quietSeconds, [self] {
        if (!self || self->isBusy()) {
            return; // the counters stay for a later summary
        }
        self->postSummary();
    });
}

// Expects at least one result, which postSummary ensures. For 2 sent, 1 failed and the space
// "Work", the title is "2 documents uploaded to Work" and the body ends with the failed one; with
// nothing sent, the space is not mentioned.
UploadQueue::Summary UploadQueue::summaryText(int sent, int failed, const std::optional<QString> &spaceName) {
    if (sent == 0) {
        return {phrase(failed) + QStringLiteral(" couldn't be uploaded"),
                QStringLiteral("Open Dropvane to try again.")};
    }
    QString title = phrase(sent) + QStringLiteral(" uploaded");
    if (spaceName) {
        title += QStringLiteral(" to ") + *spaceName;
    }
    QStringList lines{
        sent == 1
            ? QStringLiteral("It's in your Inbox, being read now. Click to see where it goes.")
            : QStringLiteral("They're in your Inbox, being read now. Click to see where each one goes.")};
    if (failed > 0) {
        lines << phrase(failed) + QStringLiteral(" couldn't be uploaded: open Dropvane to try again.");
    }
    return {title, lines.join(QLatin1Char(' '))};
}

void UploadQueue::postSummary() {
    const int sent = m_unseenSent;
    const int failed = m_unseenFailed;
    if (sent + failed < 1) {
        return;
    }
    const SessionStore &session = m_deps.session;
    const std::optional<QString> onlySpace =
        m_unseenSpaces.size() == 1 ? std::optional<QString>(*m_unseenSpaces.begin()) : std::nullopt;
    std::optional<QString> spaceName;
    if (onlySpace && session.hasChoices()) {
        const auto &spaces = session.spaces();
        const auto match = std::find_if(spaces.begin(), spaces.end(),
                                        [&](const SpaceInfo &s) { return s.id == *onlySpace; });
        if (match != spaces.end()) {
            spaceName = match->name;
        }
    }
    std::optional<QString> email;
    if (const auto current = session.currentAccountId()) {
        const auto &accounts = session.accounts();
        const auto match = std::find_if(accounts.begin(), accounts.end(),
                                        [&](const Account &a) { return a.id == *current; });
        if (match != accounts.end()) {
            email = match->email;
        }
    }
    const Summary text = summaryText(sent, failed, spaceName);
    const QUrl link = AppConfig::inboxURL(onlySpace, email);
    m_deps.notifier.post(NotificationRequest{QUuid::createUuid().toString(QUuid::WithoutBraces), text.title,
                                             text.body, QString::fromUtf8(link.toEncoded())});
    m_unseenSent = 0;
    m_unseenFailed = 0;
    m_unseenSpaces.clear();
    m_unseenSpaceCounts.clear();
    m_unseenFailures.clear();
}

void UploadQueue::countUnseenSpace(const std::optional<QString> &spaceId, int delta) {
    if (!spaceId) {
        return;
    }
    int &count = m_unseenSpaceCounts[*spaceId];
    count += delta;
    if (count > 0) {
        m_unseenSpaces.insert(*spaceId);
    } else {
        m_unseenSpaceCounts.remove(*spaceId);
        m_unseenSpaces.remove(*spaceId);
    }
}

} // namespace dropvane
