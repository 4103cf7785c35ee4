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

const QString accountsKey = QStringLiteral("accounts");
const QString currentAccountKey = QStringLiteral("currentAccount");
const QString finderMenuTitleKey = QStringLiteral("finderMenuTitle");
const QString productTitle = QStringLiteral("Add to Dropvane");

QString spaceKey(qint64 accountId) {
    return QStringLiteral("space.") + QString::number(accountId);
}

QVariant optionalValue(const std::optional<QString> &value) {
    return value ? QVariant(*value) : QVariant();
}

} // namespace

SessionStore::SessionStore(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(dependencies) {
    restore();
}

SessionStore::~SessionStore() {
    m_loginTimeoutTask.cancel();
}

QString SessionStore::tokenKey(qint64 accountId) {
    return QStringLiteral("api_token.") + AppConfig::rawValue(AppConfig::Server::live) + QLatin1Char('.') +
           QString::number(accountId);
}

QString SessionStore::finderMenuTitle(bool hasChoices, const std::optional<QString> &currentLabel) {
    if (hasChoices && currentLabel) {
        return productTitle + QStringLiteral(" (") + *currentLabel + QLatin1Char(')');
    }
    return productTitle;
}

// MARK: derived values

bool SessionStore::isSignedIn() const {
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
    QList<Account> accounts;
    if (const auto stored = m_deps.defaults.data(accountsKey)) {
        try {
            accounts = Account::decodeList(*stored);
        } catch (const DecodingError &) {
            accounts.clear(); // overwritten by the next save
        }
    }
    setAccounts(accounts);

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
    setToken(current ? m_deps.keychain.load(tokenKey(*current)) : std::nullopt);
    setSpaces({});
    setSelectedSpaceId(std::nullopt);

    if (m_accounts.isEmpty()) {
        if (const auto legacy = m_deps.keychain.load(legacyTokenKey)) {
            // The older single-account sign-in becomes a stored account once the
            // service confirms its token.
            QCoro::Task<void> migration = completeSignIn(*legacy);
            Q_UNUSED(migration);
            return;
        }
    }
    updateFinderMenuTitle();
    startRefresh();
}

void SessionStore::saveAccounts() {
    m_deps.defaults.setData(accountsKey, Account::encodeList(m_accounts));
    if (m_currentAccountId) {
        m_deps.defaults.setInteger(currentAccountKey, *m_currentAccountId);
    } else {
        m_deps.defaults.remove(currentAccountKey);
    }
}

void SessionStore::switchAccount(qint64 id) {
    if (m_currentAccountId == id) {
        return;
    }
    if (std::none_of(m_accounts.begin(), m_accounts.end(), [&](const Account &a) { return a.id == id; })) {
        return;
    }
    setCurrentAccountId(id);
    setToken(m_deps.keychain.load(tokenKey(id)));
    setSpaces({});
    setSelectedSpaceId(std::nullopt);
    saveAccounts();
    updateFinderMenuTitle();
    startRefresh();
}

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
    const QString token = *m_token;
    const QUrl url = AppConfig::logoutURL();
    HttpRequest logout = request(url, token);
    logout.method = QByteArrayLiteral("POST");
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

void SessionStore::removeAccount(qint64 id) {
    m_deps.keychain.remove(tokenKey(id));
    m_deps.defaults.remove(spaceKey(id));
    QList<Account> remaining = m_accounts;
    remaining.removeIf([&](const Account &a) { return a.id == id; });
    setAccounts(remaining);
    if (m_currentAccountId == id) {
        setCurrentAccountId(std::nullopt);
        setToken(std::nullopt);
        setSpaces({});
        setSelectedSpaceId(std::nullopt);
        if (!m_accounts.isEmpty()) {
            saveAccounts();
            switchAccount(m_accounts.first().id);
            return;
        }
    }
    saveAccounts();
    updateFinderMenuTitle();
}

void SessionStore::updateFinderMenuTitle() {
    m_deps.sharedDefaults.setString(finderMenuTitleKey, finderMenuTitle(hasChoices(), currentLabel()));
}

// MARK: browser sign-in

void SessionStore::startSignIn() {
    setLoading(true);
    setError(std::nullopt);
    m_loginStartTime = m_deps.clock.now();

    const QUrl url = AppConfig::signInURL();
    if (!url.isValid()) {
        setError(QStringLiteral("Failed to build authentication URL"));
        setLoading(false);
        return;
    }

    m_loginTimeoutTask.cancel();
    QPointer<SessionStore> self(this);
    m_loginTimeoutTask = m_deps.clock.singleShot(loginTimeout, [self] {
        if (!self) {
            return;
        }
        // The wait always ends here, whatever else cleared the loading state
        // meanwhile (a sign-out): a token arriving later is not used.
        self->stopWaitingForSignIn();
        if (self->m_isLoading) {
            self->setError(QStringLiteral("Login timed out. Please try again."));
            self->setLoading(false);
        }
    });

    m_appActivationObserver = true; // a registration replaces any earlier one
    m_deps.workspace.open(url);
}

void SessionStore::cancelSignIn() {
    stopWaitingForSignIn();
    setError(std::nullopt);
    setLoading(false);
}

void SessionStore::startSignOut() {
    QCoro::Task<void> signingOut = signOut();
    Q_UNUSED(signingOut); // runs on; it checks the store after each wait
}

void SessionStore::stopWaitingForSignIn() {
    m_loginTimeoutTask.cancel();
    m_loginTimeoutTask = TimerHandle();
    m_appActivationObserver = false;
    m_loginStartTime.reset();
}

void SessionStore::applicationDidBecomeActive() {
    // Coming back to the application without a callback keeps the sign-in
    // waiting: the browser may still be on its way, and the timeout ends it.
}

void SessionStore::handleCallback(const QString &urlText) {
    const bool wasPending = m_loginStartTime.has_value();
    stopWaitingForSignIn();
    setLoading(false);

    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid()) {
        setError(QStringLiteral("Invalid callback URL"));
        return;
    }
    // QUrl lower-cases schemes; the callback's must match exactly as written.
    if (!urlText.startsWith(QLatin1String("dropvaneapp:"))) {
        return;
    }
    const AppUrlQuery query = AppUrlQuery::parse(url.query(QUrl::FullyEncoded));
    if (const auto error = query.value(QStringLiteral("error"))) {
        setError(*error == QLatin1String("cancelled") ? std::nullopt : std::optional<QString>(*error));
        return;
    }
    if (const auto token = query.value(QStringLiteral("token"))) {
        if (!wasPending) {
            return; // a token this application did not ask for is not used
        }
        if (m_activateApplication) {
            m_activateApplication();
        }
        QCoro::Task<void> signIn = completeSignIn(*token);
        Q_UNUSED(signIn);
        return;
    }
    setError(QStringLiteral("Authentication failed: No token received"));
}

QCoro::Task<void> SessionStore::completeSignIn(QString token) {
    const QString signInFailed = QStringLiteral("Couldn't sign in. Please try again.");
    // The token goes into a header: one that could end it is not a token.
    if (!AppConfig::isValidHeaderValue(token)) {
        setError(signInFailed);
        co_return;
    }
    QPointer<SessionStore> self(this);
    const std::optional<qint64> noAccount;
    const std::optional<UserInfo> user = co_await fetchUser(token, noAccount, true);
    if (!self) {
        co_return;
    }
    if (!user) {
        setError(signInFailed);
        co_return;
    }
    try {
        m_deps.keychain.save(token, tokenKey(user->id));
    } catch (const KeychainError &) {
        setError(QStringLiteral("Failed to save credentials"));
        co_return;
    }
    m_deps.keychain.remove(legacyTokenKey);

    QList<Account> accounts = m_accounts;
    const Account signedIn{user->id, user->name, user->email};
    auto existing =
        std::find_if(accounts.begin(), accounts.end(), [&](const Account &a) { return a.id == user->id; });
    if (existing != accounts.end()) {
        *existing = signedIn;
    } else {
        accounts.append(signedIn);
    }
    setAccounts(accounts);
    setCurrentAccountId(user->id);
    setToken(token);
    setSpaces({});
    setSelectedSpaceId(std::nullopt);
    setError(std::nullopt);
    saveAccounts();
    updateFinderMenuTitle();
    co_await fetchSpaces();
}

// MARK: profile and spaces

HttpRequest SessionStore::request(const QUrl &url, const QString &token) const {
    return AppConfig::apiRequest(url, token, AppConfig::Timeout::user);
}

QCoro::Task<std::optional<UserInfo>> SessionStore::fetchUser(QString token, std::optional<qint64> accountId,
                                                             bool duringSignIn) {
    const QUrl url = AppConfig::userURL();
    const HttpRequest profile = request(url, token);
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
    const qint64 accountId = *m_currentAccountId;
    const QString token = *m_token;
    QPointer<SessionStore> self(this);
    const std::optional<qint64> forAccount = accountId;
    const std::optional<UserInfo> user = co_await fetchUser(token, forAccount, false);
    if (!self || !user) {
        co_return;
    }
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

QCoro::Task<void> SessionStore::fetchSpaces() {
    if (!m_token || !m_currentAccountId) {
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
    if (result.failedInTransport()) {
        diagnostic(QStringLiteral("Failed to fetch spaces: ") + result.transportDescription);
        co_return;
    }
    if (result.status != 200) {
        co_return;
    }
    if (m_currentAccountId != accountId) {
        co_return; // the answer belongs to an account that is no longer current
    }
    QList<SpaceInfo> spaces;
    try {
        spaces = SpacesResponse::decode(result.body).spaces;
    } catch (const DecodingError &error) {
        diagnostic(QStringLiteral("Failed to fetch spaces: ") + error.description());
        co_return;
    }
    setSpaces(spaces);

    const std::optional<QString> remembered = m_deps.defaults.string(spaceKey(accountId));
    QList<SpaceInfo> uploadable;
    std::copy_if(spaces.begin(), spaces.end(), std::back_inserter(uploadable),
                 [](const SpaceInfo &s) { return s.canUpload; });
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
    if (chosen && remembered != chosen->id) {
        m_deps.defaults.setString(spaceKey(accountId), chosen->id);
    }
    updateFinderMenuTitle();
}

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
    QCoro::Task<void> refresh = refreshThenFetchSpaces();
    Q_UNUSED(refresh); // runs on; results are guarded by account id
}

QCoro::Task<void> SessionStore::refreshThenFetchSpaces() {
    QPointer<SessionStore> self(this);
    co_await refreshUser();
    if (self) {
        co_await fetchSpaces();
    }
}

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
    std::fflush(stdout);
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

void SessionStore::setAccounts(QList<Account> accounts) {
    if (m_accounts != accounts) {
        m_accounts = std::move(accounts);
        Q_EMIT accountsChanged();
        Q_EMIT choicesChanged();
        Q_EMIT currentLabelChanged();
    }
}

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

void SessionStore::setError(std::optional<QString> error) {
    if (m_error != error) {
        m_error = std::move(error);
        Q_EMIT errorChanged();
    }
}

} // namespace dropvane
