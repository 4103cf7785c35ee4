/*
 * Asks the service for the current account's profile and spaces, and settles which space uploads
 * go to. startRefresh runs refreshUser and then fetchSpaces as one detached coroutine. Both note
 * the account id before their wait and check it afterwards, because the session can be switched,
 * signed out or destroyed while a request is out. Results go into the session through its
 * signalling setters, and the chosen space is also kept in the defaults under a key per account.
 */
#include "SessionStore.h"

#include "platform/Error.h"
#include "platform/UserDefaults.h"
#include "service/KeychainManager.h"

#include <QPointer>

namespace dropvane {

// The current account's profile and spaces, and the choice of upload space.

HttpRequest SessionStore::request(const QUrl &url, const QString &token) const {
    return AppConfig::apiRequest(url, token, AppConfig::Timeout::user);
}

// Gives the user only for a 2xx answer that decodes; every other outcome gives nothing. A 401 may
// remove the account on the way, so a caller must look at the session afresh after waiting for
// this.
QCoro::Task<std::optional<UserInfo>> SessionStore::fetchUser(QString token, std::optional<qint64> accountId,
                                                             bool duringSignIn) {
    const QUrl url = AppConfig::userURL();
    const HttpRequest profile = request(url, token);
    // The coroutine can outlive the store, so this guard is tested after the wait before any
    // member is used.
    QPointer<SessionStore> self(this);
    const HttpResult result = co_await m_deps.network.send(profile);
    if (!self) {
        co_return std::nullopt;
    }
    if (result.failedInTransport()) {
        diagnostic(QStringLiteral("Failed to fetch user info: ") + result.transportDescription);
        co_return std::nullopt;
    }
    if (!result.status) {
        co_return std::nullopt;
    }
    if (*result.status == 401) {
        // The service revoked this token; the account goes only if it has not
        // signed in again with a new one since the request left.
        if (!duringSignIn && accountId && isStoredToken(*accountId, token)) {
            removeAccount(*accountId);
        }
        co_return std::nullopt;
    }
    if (*result.status >= 200 && *result.status <= 299) {
        try {
            co_return UserResponse::decode(result.body).user;
        } catch (const DecodingError &error) {
            diagnostic(QStringLiteral("Failed to fetch user info: ") + error.description());
            co_return std::nullopt;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<void> SessionStore::refreshUser() {
    if (!m_token || !m_currentAccountId) {
        co_return;
    }
    // Copies, because the members may belong to another account by the time the answer comes.
    const qint64 accountId = *m_currentAccountId;
    const QString token = *m_token;
    QPointer<SessionStore> self(this);
    const std::optional<qint64> forAccount = accountId;
    const std::optional<UserInfo> user = co_await fetchUser(token, forAccount, false);
    if (!self || !user) {
        co_return;
    }
    // Read after the wait, so that accounts added or removed meanwhile stay that way. An account
    // that has gone is not put back.
    QList<Account> accounts = m_accounts;
    auto entry =
        std::find_if(accounts.begin(), accounts.end(), [&](const Account &a) { return a.id == accountId; });
    if (entry == accounts.end()) {
        co_return;
    }
    entry->name = user->name;
    entry->email = user->email;
    setAccounts(accounts);
    saveAccounts();
    updateFinderMenuTitle();
}

// Without a token no request is made, and the choosing state is ended here because no answer will
// come to end it.
QCoro::Task<void> SessionStore::fetchSpaces() {
    if (!m_token || !m_currentAccountId) {
        setChoosingSpace(false);
        co_return;
    }
    const qint64 accountId = *m_currentAccountId;
    const QUrl url = AppConfig::spacesURL();
    const HttpRequest list = request(url, *m_token);
    QPointer<SessionStore> self(this);
    const HttpResult result = co_await m_deps.network.send(list);
    if (!self) {
        co_return;
    }
    // Applied before the choosing state ends, so that whoever reacts to that signal already finds
    // the selected space. If another account is current by now, the state is left to that
    // account's own fetch.
    applySpaces(accountId, result);
    // Whatever the answer, the choice stands now: files waiting for it go.
    if (m_currentAccountId == accountId) {
        setChoosingSpace(false);
    }
}

// A failed, non-200 or undecodable answer leaves the earlier spaces and selection in place.
void SessionStore::applySpaces(qint64 accountId, const HttpResult &result) {
    if (result.failedInTransport()) {
        diagnostic(QStringLiteral("Failed to fetch spaces: ") + result.transportDescription);
        return;
    }
    if (result.status != 200) {
        return;
    }
    if (m_currentAccountId != accountId) {
        return; // the answer belongs to an account that is no longer current
    }
    QList<SpaceInfo> spaces;
    try {
        spaces = SpacesResponse::decode(result.body).spaces;
    } catch (const DecodingError &error) {
        diagnostic(QStringLiteral("Failed to fetch spaces: ") + error.description());
        return;
    }
    setSpaces(spaces);

    const std::optional<QString> remembered = m_deps.defaults.string(spaceKey(accountId));
    QList<SpaceInfo> uploadable;
    std::copy_if(spaces.begin(), spaces.end(), std::back_inserter(uploadable),
                 [](const SpaceInfo &s) { return s.canUpload; });
    // Tried in order among the spaces that allow uploads: the remembered one, the active one, the
    // first. With A active but not uploadable, and B and C uploadable, a remembered C wins; with
    // nothing remembered the choice is B. The pointer refers into `uploadable`, which must not
    // change while it is used.
    const SpaceInfo *chosen = nullptr;
    if (remembered) {
        auto match = std::find_if(uploadable.begin(), uploadable.end(),
                                  [&](const SpaceInfo &s) { return s.id == *remembered; });
        chosen = match != uploadable.end() ? &*match : nullptr;
    }
    if (!chosen) {
        auto active =
            std::find_if(uploadable.begin(), uploadable.end(), [](const SpaceInfo &s) { return s.active; });
        chosen = active != uploadable.end() ? &*active : nullptr;
    }
    if (!chosen && !uploadable.isEmpty()) {
        chosen = &uploadable.first();
    }
    setSelectedSpaceId(chosen ? std::optional<QString>(chosen->id) : std::nullopt);
    // Having nothing remembered also counts as different, so a first choice is stored. When no
    // space allows uploads, the remembered id stays for a later answer.
    if (chosen && remembered != chosen->id) {
        m_deps.defaults.setString(spaceKey(accountId), chosen->id);
    }
    updateFinderMenuTitle();
}

// Ignores an id that is not in the loaded list, a space without upload rights, and a call with no
// current account.
void SessionStore::selectSpace(const QString &id) {
    const auto space =
        std::find_if(m_spaces.begin(), m_spaces.end(), [&](const SpaceInfo &s) { return s.id == id; });
    if (space == m_spaces.end() || !space->canUpload || !m_currentAccountId) {
        return;
    }
    setSelectedSpaceId(id);
    m_deps.defaults.setString(spaceKey(*m_currentAccountId), id);
    updateFinderMenuTitle();
}

void SessionStore::startRefresh() {
    // Set at the start rather than on success, so refreshIfStale does not start another refresh
    // within the interval while this one is out, nor after it failed.
    m_lastRefreshAt = m_deps.clock.now();
    QCoro::Task<void> refresh = refreshThenFetchSpaces();
    Q_UNUSED(refresh); // runs on; results are guarded by account id
}

void SessionStore::refreshIfStale() {
    if (m_lastRefreshAt && m_deps.clock.now() - *m_lastRefreshAt < refreshInterval) {
        return;
    }
    startRefresh();
}

// The profile goes first: a 401 there can remove the account, and fetchSpaces then reads the
// current account and token anew.
QCoro::Task<void> SessionStore::refreshThenFetchSpaces() {
    QPointer<SessionStore> self(this);
    co_await refreshUser();
    if (self) {
        co_await fetchSpaces();
    }
}

} // namespace dropvane
