#include "SessionStore.h"

#include "AppUrlQuery.h"
#include "SignInTexts.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "service/KeychainManager.h"

#include <QPointer>
#include <QUrl>

namespace dropvane {

// The browser sign-in: the wait for the callback, its timeout, the question
// that names the account, and adding it.

namespace {
const QString signInFailed = QStringLiteral("Couldn't sign in. Please try again.");
const QString invalidCallback = QStringLiteral("Invalid callback URL");
} // namespace

void SessionStore::startSignIn() {
    setLoading(true);
    setError(std::nullopt);
    m_loginStartTime = m_deps.clock.now();
    // A new sign-in replaces an earlier answer, also one whose question is open.
    withdrawSignInQuestion();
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
    const bool isSignInUnderWay = wasPending || m_confirming.has_value();
    stopWaitingForSignIn();
    setLoading(false);

    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid()) {
        setError(invalidCallback);
        return;
    }
    // QUrl lower-cases schemes; the callback's must match exactly as written.
    if (!urlText.startsWith(QLatin1String("dropvaneapp:"))) {
        return;
    }
    const AppUrlQuery query = AppUrlQuery::parse(url.query(QUrl::FullyEncoded));
    // Which of two tokens or errors would be the service's cannot be told.
    if (query.hasRepeatedName()) {
        setError(invalidCallback);
        return;
    }
    if (const auto error = query.value(QStringLiteral("error"))) {
        // Any page can send one: its words are shown only as the answer of a
        // sign-in the user is making, and never at length.
        if (!isSignInUnderWay) {
            warning(QStringLiteral("dropvane: a sign-in error arrived while no sign-in was under way; "
                                   "it is not shown"));
            return;
        }
        setError(*error == QLatin1String("cancelled")
                     ? std::nullopt
                     : std::optional<QString>(SignInTexts::shownError(*error)));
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
        QCoro::Task<void> signIn = confirmSignIn(*token);
        Q_UNUSED(signIn);
        return;
    }
    setError(QStringLiteral("Authentication failed: No token received"));
}

QCoro::Task<void> SessionStore::completeSignIn(QString token) {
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
    co_await keepSignIn(token, *user);
}

QCoro::Task<void> SessionStore::confirmSignIn(QString token) {
    if (!AppConfig::isValidHeaderValue(token)) {
        setError(signInFailed);
        co_return;
    }
    const quint64 serial = ++m_confirmingSerial;
    m_confirming = ConfirmingSignIn{serial, {}};
    QPointer<SessionStore> self(this);
    const std::optional<qint64> noAccount;
    const std::optional<UserInfo> user = co_await fetchUser(token, noAccount, true);
    if (!self || !m_confirming || m_confirming->serial != serial) {
        co_return; // a second answer or a new sign-in came meanwhile
    }
    if (!user) {
        m_confirming.reset();
        setError(signInFailed);
        co_return;
    }
    if (!m_askSignIn) {
        // Nobody can be asked, so whose account this is stays unknown to the user.
        m_confirming.reset();
        warning(
            QStringLiteral("dropvane: a sign-in was not kept: there is no way to ask whether to keep it"));
        setError(signInFailed);
        co_return;
    }
    const UserInfo named = *user;
    std::shared_ptr<OpenQuestion> question = m_askSignIn(
        SignInTexts::question(named.name, named.email), [self, serial, token, named](bool confirmed) {
            if (self) {
                self->answerSignInQuestion(serial, token, named, confirmed);
            }
        });
    // The answer may have come already.
    if (m_confirming && m_confirming->serial == serial) {
        m_confirming->question = std::move(question);
    }
}

void SessionStore::answerSignInQuestion(quint64 serial, const QString &token, const UserInfo &user,
                                        bool confirmed) {
    if (!m_confirming || m_confirming->serial != serial) {
        return; // the question no longer applies
    }
    m_confirming.reset();
    if (!confirmed) {
        return; // the token is forgotten; the current account stays as it was
    }
    QCoro::Task<void> keeping = keepSignIn(token, user);
    Q_UNUSED(keeping);
}

void SessionStore::withdrawSignInQuestion() {
    if (!m_confirming) {
        return;
    }
    const std::shared_ptr<OpenQuestion> question = m_confirming->question;
    m_confirming.reset();
    if (question) {
        question->withdraw();
    }
}

QCoro::Task<void> SessionStore::keepSignIn(QString token, UserInfo user) {
    const bool isAnswer = m_answered && m_answered->token == token;
    if (isAnswer) {
        m_answered->replacedToken = m_deps.keychain.load(tokenKey(user.id));
        for (const Account &a : m_accounts) {
            if (a.id == user.id) {
                m_answered->replacedAccount = a;
            }
        }
    }
    try {
        m_deps.keychain.save(token, tokenKey(user.id));
    } catch (const KeychainError &) {
        setError(QStringLiteral("Failed to save credentials"));
        co_return;
    }
    m_deps.keychain.remove(legacyTokenKey);

    QList<Account> accounts = m_accounts;
    const Account signedIn{user.id, user.name, user.email};
    auto existing =
        std::find_if(accounts.begin(), accounts.end(), [&](const Account &a) { return a.id == user.id; });
    if (existing != accounts.end()) {
        *existing = signedIn;
    } else {
        accounts.append(signedIn);
    }
    setAccounts(accounts);
    // Files waiting for the sign-in go once the spaces have answered.
    setChoosingSpace(true);
    setCurrentAccountId(user.id);
    setToken(token);
    setSpaces({});
    setSelectedSpaceId(storedSpaceChoice(user.id));
    setError(std::nullopt);
    saveAccounts();
    updateFinderMenuTitle();
    if (isAnswer) {
        m_answered->addedAccountId = user.id;
    }
    co_await fetchSpaces();
}

void SessionStore::handleSecondAnswer(const QString &token) {
    if (!m_answered || m_answered->isAmbiguous || m_answered->token == token ||
        m_deps.clock.now() >= m_answered->windowEnd) {
        return; // the same answer again, or one long after the sign-in
    }
    m_answered->isAmbiguous = true;
    withdrawSignInQuestion();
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
    setChoosingSpace(false);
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
