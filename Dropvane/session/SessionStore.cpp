/*
 * Keeps the signed-in accounts and the current one's token, spaces and selected space, and moves
 * them between storage and the listeners to its signals. Restoring takes two steps:
 * restoreAccounts fills the list from the defaults at once, then restoreSecrets brings the token
 * from the keychain and starts a refresh. Switching, signing out and removing then change the
 * current account. Fields are changed through setters that signal only real changes, so the order
 * of setter calls decides what a listener sees in between.
 */
#include "SessionStore.h"

#include "AppUrlQuery.h"
#include "platform/Error.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "service/KeychainManager.h"

#include <QPointer>
#include <QUrl>

#include <cstdio>

namespace dropvane {

namespace {

// Names under which values are already stored: after a change to one, the earlier value is no
// longer found.
const QString accountsKey = QStringLiteral("accounts");
const QString currentAccountKey = QStringLiteral("currentAccount");
const QString finderMenuTitleKey = QStringLiteral("finderMenuTitle");
const QString productTitle = QStringLiteral("Add to Dropvane");

// An absent string becomes an invalid QVariant and so stays distinct from an empty one.
QVariant optionalValue(const std::optional<QString> &value) {
    return value ? QVariant(*value) : QVariant();
}

} // namespace

SessionStore::SessionStore(Dependencies dependencies, QObject *parent)
    : SessionStore(dependencies, Restore::atCreation, parent) {}

// Either way the account list is ready when the constructor returns. Without Restore::atCreation
// the token is not read until restore() is called.
SessionStore::SessionStore(Dependencies dependencies, Restore when, QObject *parent)
    : QObject(parent)
    , m_deps(dependencies) {
    if (when == Restore::atCreation) {
        restore();
    } else {
        restoreAccounts();
    }
}

SessionStore::~SessionStore() {
    m_loginTimeoutTask.cancel();
    withdrawSignInQuestion(); // its answer could keep nothing any more
}

QString SessionStore::spaceKey(qint64 accountId) {
    return QStringLiteral("space.") + QString::number(accountId);
}

// The server is part of the key, so the same user id on two servers has two separate tokens. Id 42
// gives "api_token.", the server's raw value, then ".42".
QString SessionStore::tokenKey(qint64 accountId) {
    return QStringLiteral("api_token.") + AppConfig::rawValue(AppConfig::server()) + QLatin1Char('.') +
           QString::number(accountId);
}

// With choices and the label "X" this gives "Add to Dropvane (X)". With a single account and at
// most one space there is nothing to tell apart, and the plain title stays.
QString SessionStore::finderMenuTitle(bool hasChoices, const std::optional<QString> &currentLabel) {
    if (hasChoices && currentLabel) {
        return productTitle + QStringLiteral(" (") + *currentLabel + QLatin1Char(')');
    }
    return productTitle;
}

// MARK: derived values

bool SessionStore::isSignedIn() const {
    // Looks at the account list and not at the token, so this is already true while restoreSecrets
    // is still reading the token.
    return m_currentAccountId && std::any_of(m_accounts.begin(), m_accounts.end(),
                                             [&](const Account &a) { return a.id == *m_currentAccountId; });
}

bool SessionStore::hasChoices() const {
    return m_accounts.size() > 1 || m_spaces.size() > 1;
}

std::optional<QString> SessionStore::currentLabel() const {
    if (!m_currentAccountId) {
        return std::nullopt;
    }
    const auto account = std::find_if(m_accounts.begin(), m_accounts.end(),
                                      [&](const Account &a) { return a.id == *m_currentAccountId; });
    if (account == m_accounts.end()) {
        return std::nullopt;
    }
    // The space name is added only once the selected space is in the loaded list. Right after a
    // switch the spaces are empty, so the label is the email alone until they arrive.
    QString label = account->email;
    if (m_selectedSpaceId) {
        const auto space = std::find_if(m_spaces.begin(), m_spaces.end(),
                                        [&](const SpaceInfo &s) { return s.id == *m_selectedSpaceId; });
        if (space != m_spaces.end()) {
            label += QStringLiteral(" \u2013 ") + space->name;
        }
    }
    return label;
}

// MARK: persistence, switching, removal

void SessionStore::restore() {
    if (m_restoreStarted) {
        return;
    }
    // Separate from m_accountsRestored, because the constructor may have restored the accounts
    // earlier and only the secrets are left to read.
    m_restoreStarted = true;
    restoreAccounts();
    QCoro::Task<void> secrets = restoreSecrets(m_currentAccountId);
    Q_UNUSED(secrets); // runs on; it checks the store after each wait
}

void SessionStore::restoreAccounts() {
    if (m_accountsRestored) {
        return;
    }
    m_accountsRestored = true;
    QList<Account> accounts;
    if (const auto stored = m_deps.defaults.data(accountsKey)) {
        try {
            accounts = Account::decodeList(*stored);
        } catch (const DecodingError &) {
            accounts.clear(); // overwritten by the next save
        }
    }
    setAccounts(accounts);

    // A missing id reads as 0. An id that matches no stored account falls back to the first
    // account, so a list with entries always yields a current one.
    const qint64 storedCurrent = m_deps.defaults.integer(currentAccountKey).value_or(0);
    std::optional<qint64> current;
    for (const Account &account : m_accounts) {
        if (account.id == storedCurrent) {
            current = account.id;
            break;
        }
    }
    if (!current && !m_accounts.isEmpty()) {
        current = m_accounts.first().id;
    }
    setCurrentAccountId(current);
    setSpaces({});
    // Files handed over before the spaces answer go where the user chose last.
    setSelectedSpaceId(current ? storedSpaceChoice(*current) : std::nullopt);
}

// `current` is the account at the time of the call. It is compared with the member after the wait,
// so that a token read for one account is not given to another.
QCoro::Task<void> SessionStore::restoreSecrets(std::optional<qint64> current) {
    QPointer<SessionStore> self(this);
    std::optional<QString> token;
    if (current) {
        token = co_await m_deps.keychain.loadAway(tokenKey(*current));
        if (!self) {
            co_return;
        }
    }
    // A sign-in, a switch or a removal meanwhile made the session what it is now.
    const bool untouched = m_currentAccountId == current && !m_token;
    if (untouched && m_accounts.isEmpty()) {
        const std::optional<QString> legacy = co_await m_deps.keychain.loadAway(legacyTokenKey);
        if (!self) {
            co_return;
        }
        // Accounts and token are checked again because a sign-in may have finished during this
        // second wait.
        if (legacy && m_accounts.isEmpty() && !m_token) {
            // The older single-account sign-in becomes a stored account once the
            // service confirms its token.
            co_await completeSignIn(*legacy);
            // Restoring counts as finished whether or not the service accepted the older token;
            // otherwise those waiting for restoredChanged would wait on.
            if (self) {
                m_isRestored = true;
                Q_EMIT restoredChanged();
            }
            co_return;
        }
    }
    if (untouched) {
        // Set before the token, so that a listener to tokenChanged already sees that the space is
        // still being chosen. fetchSpaces ends this state.
        setChoosingSpace(token.has_value());
        setToken(token);
    }
    m_isRestored = true;
    Q_EMIT restoredChanged();
    if (untouched) {
        updateFinderMenuTitle();
        startRefresh();
    }
}

std::optional<QString> SessionStore::storedSpaceChoice(qint64 accountId) const {
    return m_deps.defaults.string(spaceKey(accountId));
}

// Writes the list and the current id together. With no current account the id is removed, so an
// old one is not picked up at the next start.
void SessionStore::saveAccounts() {
    m_deps.defaults.setData(accountsKey, Account::encodeList(m_accounts));
    if (m_currentAccountId) {
        m_deps.defaults.setInteger(currentAccountKey, *m_currentAccountId);
    } else {
        m_deps.defaults.remove(currentAccountKey);
    }
}

// Does nothing for the account that is already current or for an id not in the list. An account
// whose token cannot be loaded still becomes current, only without a token.
void SessionStore::switchAccount(qint64 id) {
    if (m_currentAccountId == id) {
        return;
    }
    if (std::none_of(m_accounts.begin(), m_accounts.end(), [&](const Account &a) { return a.id == id; })) {
        return;
    }
    // Read in place rather than with loadAway, so the id and the token change without a wait
    // between them.
    const std::optional<QString> token = m_deps.keychain.load(tokenKey(id));
    setChoosingSpace(token.has_value());
    setCurrentAccountId(id);
    setToken(token);
    setSpaces({});
    // The stored choice stands until the spaces answer; applySpaces then confirms or replaces it.
    setSelectedSpaceId(storedSpaceChoice(id));
    saveAccounts();
    updateFinderMenuTitle();
    startRefresh();
}

// Without a token there is nothing to end at the service, so the account is removed at once.
// Otherwise it stays until the request has finished, even if that fails.
QCoro::Task<void> SessionStore::signOut() {
    if (!m_currentAccountId) {
        co_return;
    }
    const qint64 id = *m_currentAccountId;
    if (!m_token) {
        removeAccount(id);
        co_return;
    }
    setLoading(true);
    // Kept for the comparison after the wait, which tells this sign-in from a newer one of the
    // same account.
    const QString token = *m_token;
    const QUrl url = AppConfig::logoutURL();
    HttpRequest logout = request(url, token);
    logout.method = QByteArrayLiteral("POST");
    logout.mayRepeat = false; // a second one could end a newer sign-in's token
    QPointer<SessionStore> self(this);
    const HttpResult result = co_await m_deps.network.send(logout);
    Q_UNUSED(result); // whatever the service says, the account goes
    if (!self) {
        co_return;
    }
    setLoading(false);
    // The account may have signed in again while the service was answering.
    if (isStoredToken(id, token)) {
        removeAccount(id);
    }
}

// Removes the token, the space choice and the list entry, then picks a successor if the current
// account went. With accounts 1, 2 and 3 and 1 current, removing 1 makes 2 current, while removing
// 3 leaves 1 in place.
void SessionStore::removeAccount(qint64 id) {
    m_deps.keychain.remove(tokenKey(id));
    m_deps.defaults.remove(spaceKey(id));
    QList<Account> remaining = m_accounts;
    remaining.removeIf([&](const Account &a) { return a.id == id; });
    setAccounts(remaining);
    if (m_currentAccountId == id) {
        setChoosingSpace(false);
        setCurrentAccountId(std::nullopt);
        setToken(std::nullopt);
        setSpaces({});
        setSelectedSpaceId(std::nullopt);
        // The current id is already empty here. The switch saves, updates the menu title and
        // starts a refresh itself, hence the return.
        if (!m_accounts.isEmpty()) {
            saveAccounts();
            switchAccount(m_accounts.first().id);
            return;
        }
    }
    saveAccounts();
    updateFinderMenuTitle();
}

// The setters do not call this, so a change to the accounts, spaces or selection has to be
// followed by a call for the stored title to match.
void SessionStore::updateFinderMenuTitle() {
    m_deps.sharedDefaults.setString(finderMenuTitleKey, finderMenuTitle(hasChoices(), currentLabel()));
}

// For the current account the token in memory decides; for others, or when none is in memory, the
// keychain is read. An account with no stored token matches nothing.
bool SessionStore::isStoredToken(qint64 accountId, const QString &token) const {
    if (m_currentAccountId == accountId && m_token) {
        return *m_token == token;
    }
    return m_deps.keychain.load(tokenKey(accountId)) == token;
}

void SessionStore::diagnostic(const QString &line) const {
    if (m_diagnostic) {
        m_diagnostic(line);
        return;
    }
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    // Flushed at once, since output that does not go to a terminal is usually held back in a
    // buffer.
    std::fflush(stdout);
}

void SessionStore::warning(const QString &line) const {
    if (m_warning) {
        m_warning(line);
        return;
    }
    std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

// MARK: published values

QVariantList SessionStore::accountsValue() const {
    QVariantList list;
    for (const Account &a : m_accounts) {
        list.append(QVariantMap{{QStringLiteral("id"), a.id},
                                {QStringLiteral("name"), a.name},
                                {QStringLiteral("email"), a.email}});
    }
    return list;
}

QVariant SessionStore::currentAccountIdValue() const {
    return m_currentAccountId ? QVariant(*m_currentAccountId) : QVariant();
}

QVariantList SessionStore::spacesValue() const {
    QVariantList list;
    for (const SpaceInfo &s : m_spaces) {
        // The keys for role and colour are present even when the space has neither; their values
        // are then invalid QVariants.
        list.append(QVariantMap{{QStringLiteral("id"), s.id},
                                {QStringLiteral("name"), s.name},
                                {QStringLiteral("type"), s.type},
                                {QStringLiteral("role"), optionalValue(s.role)},
                                {QStringLiteral("canUpload"), s.canUpload},
                                {QStringLiteral("colour"), s.colour ? QVariant(*s.colour) : QVariant()},
                                {QStringLiteral("active"), s.active}});
    }
    return list;
}

QVariant SessionStore::selectedSpaceIdValue() const {
    return optionalValue(m_selectedSpaceId);
}
QVariant SessionStore::errorValue() const {
    return optionalValue(m_error);
}
QVariant SessionStore::currentLabelValue() const {
    return optionalValue(currentLabel());
}

// The number of accounts feeds hasChoices and their emails feed currentLabel, so both derived
// signals go out too. The new list is in place before the first signal.
void SessionStore::setAccounts(QList<Account> accounts) {
    if (m_accounts != accounts) {
        m_accounts = std::move(accounts);
        Q_EMIT accountsChanged();
        Q_EMIT choicesChanged();
        Q_EMIT currentLabelChanged();
    }
}

// hasChoices does not depend on which account is current, so choicesChanged is not sent here.
void SessionStore::setCurrentAccountId(std::optional<qint64> id) {
    if (m_currentAccountId != id) {
        m_currentAccountId = id;
        Q_EMIT currentAccountIdChanged();
        Q_EMIT currentLabelChanged();
    }
}

void SessionStore::setSpaces(QList<SpaceInfo> spaces) {
    if (m_spaces != spaces) {
        m_spaces = std::move(spaces);
        Q_EMIT spacesChanged();
        Q_EMIT choicesChanged();
        Q_EMIT currentLabelChanged();
    }
}

void SessionStore::setSelectedSpaceId(std::optional<QString> id) {
    if (m_selectedSpaceId != id) {
        m_selectedSpaceId = std::move(id);
        Q_EMIT selectedSpaceIdChanged();
        Q_EMIT currentLabelChanged();
    }
}

void SessionStore::setChoosingSpace(bool choosing) {
    if (m_isChoosingSpace != choosing) {
        m_isChoosingSpace = choosing;
        Q_EMIT choosingSpaceChanged();
    }
}

void SessionStore::setToken(std::optional<QString> token) {
    if (m_token != token) {
        m_token = std::move(token);
        Q_EMIT tokenChanged();
    }
}

void SessionStore::setLoading(bool loading) {
    if (m_isLoading != loading) {
        m_isLoading = loading;
        Q_EMIT isLoadingChanged();
    }
}

// Setting the same text again sends no signal, so a repeated failure is announced anew only if the
// error was cleared in between, as startSignIn does.
void SessionStore::setError(std::optional<QString> error) {
    if (m_error != error) {
        m_error = std::move(error);
        Q_EMIT errorChanged();
    }
}

} // namespace dropvane
