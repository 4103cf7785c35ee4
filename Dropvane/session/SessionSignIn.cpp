#include "SessionStore.h"

#include "AppUrlQuery.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "service/KeychainManager.h"

#include <QPointer>
#include <QUrl>

namespace dropvane {

// The browser sign-in: the wait for the callback, its timeout, and adding the account.

void SessionStore::startSignIn() {
    setLoading(true);
    setError(std::nullopt);
    m_loginStartTime = m_deps.clock.now();
    m_answered.reset();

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
    const std::optional<Milliseconds> startedAt = m_loginStartTime;
    const bool wasPending = startedAt.has_value();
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
            handleSecondAnswer(*token); // a token this application did not ask for is not used
            return;
        }
        m_answered = AnsweredSignIn{*token, *startedAt + loginTimeout, m_currentAccountId, {}, {}, {}, false};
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
    const bool isAnswer = m_answered && m_answered->token == token;
    if (isAnswer && m_answered->isAmbiguous) {
        co_return; // a second answer came meanwhile; its error stands
    }
    if (!user) {
        setError(signInFailed);
        co_return;
    }
    if (isAnswer) {
        m_answered->replacedToken = m_deps.keychain.load(tokenKey(user->id));
        for (const Account &a : m_accounts) {
            if (a.id == user->id) {
                m_answered->replacedAccount = a;
            }
        }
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
    if (isAnswer) {
        m_answered->addedAccountId = user->id;
    }
    co_await fetchSpaces();
}

void SessionStore::handleSecondAnswer(const QString &token) {
    if (!m_answered || m_answered->isAmbiguous || m_answered->token == token ||
        m_deps.clock.now() >= m_answered->windowEnd) {
        return; // the same answer again, or one long after the sign-in
    }
    m_answered->isAmbiguous = true;
    if (m_answered->addedAccountId) {
        takeBackAnsweredSignIn();
    }
    setError(answeredTwiceMessage);
    Q_EMIT signInAnsweredTwice(answeredTwiceMessage);
}

void SessionStore::takeBackAnsweredSignIn() {
    const AnsweredSignIn answered = *m_answered;
    const qint64 id = *answered.addedAccountId;
    QList<Account> accounts = m_accounts;
    if (answered.replacedAccount) {
        // The answer signed an account in again: it gets back what it had.
        for (Account &a : accounts) {
            if (a.id == id) {
                a = *answered.replacedAccount;
            }
        }
        try {
            if (answered.replacedToken) {
                m_deps.keychain.save(*answered.replacedToken, tokenKey(id));
            } else {
                m_deps.keychain.remove(tokenKey(id));
            }
        } catch (const KeychainError &) {
            m_deps.keychain.remove(tokenKey(id));
        }
    } else {
        accounts.removeIf([&](const Account &a) { return a.id == id; });
        m_deps.keychain.remove(tokenKey(id));
        m_deps.defaults.remove(spaceKey(id));
    }
    setAccounts(accounts);
    setCurrentAccountId(std::nullopt);
    setToken(std::nullopt);
    setSpaces({});
    setSelectedSpaceId(std::nullopt);
    if (answered.previousAccountId) {
        switchAccount(*answered.previousAccountId); // saves and refreshes
    }
    saveAccounts();
    updateFinderMenuTitle();
}

} // namespace dropvane
