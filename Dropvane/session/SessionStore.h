#pragma once

#include "SessionRecords.h"
#include "platform/Clock.h"
#include "platform/Confirmation.h"
#include "service/AppConfig.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace dropvane {

class KeychainManager;
class UserDefaults;
class Workspace;

// Who is signed in and where files go: the accounts of this machine, the
// current one with its token, its spaces and the chosen upload space, the
// browser sign-in, and the file-manager menu title. Confined to the main thread.
class SessionStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList accounts READ accountsValue NOTIFY accountsChanged)
    Q_PROPERTY(QVariant currentAccountId READ currentAccountIdValue NOTIFY currentAccountIdChanged)
    Q_PROPERTY(QVariantList spaces READ spacesValue NOTIFY spacesChanged)
    Q_PROPERTY(QVariant selectedSpaceId READ selectedSpaceIdValue NOTIFY selectedSpaceIdChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QVariant error READ errorValue NOTIFY errorChanged)
    Q_PROPERTY(QString server READ serverValue CONSTANT)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY currentAccountIdChanged)
    Q_PROPERTY(bool hasChoices READ hasChoices NOTIFY choicesChanged)
    Q_PROPERTY(QVariant currentLabel READ currentLabelValue NOTIFY currentLabelChanged)
public:
    using Account = dropvane::Account;

    struct Dependencies {
        KeychainManager &keychain;
        UserDefaults &defaults;       // the standard suite
        UserDefaults &sharedDefaults; // the suite the file-manager extension reads
        HttpTransport &network;
        Workspace &workspace;
        Clock &clock;
    };

    static inline const QString legacyTokenKey = QStringLiteral("api_token");
    static inline const QString answeredTwiceMessage =
        QStringLiteral("This sign-in was answered twice, so Dropvane cannot tell which answer is yours. "
                       "Nothing was kept. Please sign in again.");
    static constexpr Milliseconds loginTimeout{60'000};
    // Opening the menu or the dropper refreshes the profile and spaces when
    // the last refresh began at least this long ago.
    static constexpr Milliseconds refreshInterval{60'000};

    // When the stored session is read: all of it at once, or the accounts and
    // choices at once and the keyring when `restore` is called (the
    // application shows itself first: reading the keyring may prompt).
    enum class Restore { atCreation, whenAsked };

    // Sets the initial state, then restores the session from storage.
    explicit SessionStore(Dependencies dependencies, QObject *parent = nullptr);
    SessionStore(Dependencies dependencies, Restore restore, QObject *parent = nullptr);
    ~SessionStore() override;

    static SessionStore &shared();

    // "api_token." + the build's environment ("live", or "local" against a loopback service) + "." + id
    static QString tokenKey(qint64 accountId);
    static QString spaceKey(qint64 accountId);
    // "Add to Dropvane", or with the label in parentheses when there are choices.
    static QString finderMenuTitle(bool hasChoices, const std::optional<QString> &currentLabel);

    const QList<Account> &accounts() const { return m_accounts; }
    std::optional<qint64> currentAccountId() const { return m_currentAccountId; }
    const QList<SpaceInfo> &spaces() const { return m_spaces; }
    std::optional<QString> selectedSpaceId() const { return m_selectedSpaceId; }
    // Kept out of QML on purpose: views have no use for the secret.
    std::optional<QString> token() const { return m_token; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> error() const { return m_error; }
    AppConfig::Server server() const { return m_server; }
    bool isSignedIn() const;
    // Whether `token` is still the one kept for the account: answers to
    // requests made with an older token must not touch a newer sign-in, and
    // nothing is sent by itself with the token of an account signed out since.
    bool isStoredToken(qint64 accountId, const QString &token) const;
    bool hasChoices() const;
    std::optional<QString> currentLabel() const;
    // Whether the stored session has been read, the keyring included.
    bool isRestored() const { return m_isRestored; }
    // Whether the current account's spaces have not answered yet since it
    // became current; meanwhile `selectedSpaceId` is the stored choice.
    bool isChoosingSpace() const { return m_isChoosingSpace; }

    // Whether a browser sign-in is being waited for.
    bool isWaitingForSignIn() const { return m_loginStartTime.has_value(); }
    bool isObservingActivation() const { return m_appActivationObserver; }

    // Reads the stored session, once: the accounts and the chosen space at
    // once, the token from the keyring, without holding up the main thread
    // where the keyring may prompt.
    void restore();
    void saveAccounts();
    Q_INVOKABLE void switchAccount(qint64 id);
    QCoro::Task<void> signOut();
    void removeAccount(qint64 id);
    void updateFinderMenuTitle();

    Q_INVOKABLE void startSignIn();
    // The sign-in pane's Cancel: the wait ends, and neither an error nor the
    // waiting state is left behind.
    Q_INVOKABLE void cancelSignIn();
    // Runs `signOut` on its own, for the views.
    Q_INVOKABLE void startSignOut();
    void stopWaitingForSignIn();
    // Any URL of the application except a file hand-off, as received.
    void handleCallback(const QString &url);
    // Keeps a token this machine stored itself (the older single-account
    // form) once the service names its account. A token from a callback is
    // kept only once the user has confirmed the account it belongs to.
    QCoro::Task<void> completeSignIn(QString token);
    // Whether a sign-in's answer is being confirmed: its profile is being
    // fetched or its question is open.
    bool isConfirmingSignIn() const { return m_confirming.has_value(); }

    QCoro::Task<std::optional<UserInfo>> fetchUser(QString token, std::optional<qint64> accountId,
                                                   bool duringSignIn);
    QCoro::Task<void> refreshUser();
    QCoro::Task<void> fetchSpaces();
    Q_INVOKABLE void selectSpace(const QString &id);

    // Runs `refreshUser` and then `fetchSpaces` on their own; results are
    // guarded by account id, so overlapping refreshes are harmless.
    Q_INVOKABLE void startRefresh();
    // `startRefresh`, unless one began less than `refreshInterval` ago.
    void refreshIfStale();
    // Called when the application becomes active.
    void applicationDidBecomeActive();
    // How to bring the application to the front when a sign-in returns.
    void setActivateApplication(std::function<void()> activate) {
        m_activateApplication = std::move(activate);
    }
    // Asks the user whether to keep a sign-in for the account it names.
    // Without one, no sign-in from a callback is kept.
    void setAskSignIn(AskQuestion ask) { m_askSignIn = std::move(ask); }
    // Where diagnostic lines go (standard output unless replaced).
    void setDiagnosticSink(std::function<void(const QString &)> sink) { m_diagnostic = std::move(sink); }
    // Where warnings go (standard error unless replaced).
    void setWarningSink(std::function<void(const QString &)> sink) { m_warning = std::move(sink); }

Q_SIGNALS:
    void accountsChanged();
    void currentAccountIdChanged();
    void spacesChanged();
    void selectedSpaceIdChanged();
    void tokenChanged();
    void isLoadingChanged();
    void errorChanged();
    void choicesChanged();
    void currentLabelChanged();
    void restoredChanged();
    void choosingSpaceChanged();
    // A sign-in was answered with two different tokens; the account the first
    // one added was taken back. Carries the words for the user.
    void signInAnsweredTwice(const QString &message);

private:
    QVariantList accountsValue() const;
    QVariant currentAccountIdValue() const;
    QVariantList spacesValue() const;
    QVariant selectedSpaceIdValue() const;
    QVariant errorValue() const;
    QString serverValue() const { return AppConfig::rawValue(m_server); }
    QVariant currentLabelValue() const;

    void setAccounts(QList<Account> accounts);
    void setCurrentAccountId(std::optional<qint64> id);
    void setSpaces(QList<SpaceInfo> spaces);
    void setSelectedSpaceId(std::optional<QString> id);
    void setToken(std::optional<QString> token);
    void setLoading(bool loading);
    void setError(std::optional<QString> error);
    void setChoosingSpace(bool choosing);
    // The account's stored choice of space, the selection until its spaces answer.
    std::optional<QString> storedSpaceChoice(qint64 accountId) const;
    // The accounts, the current one and its stored choice of space.
    void restoreAccounts();
    QCoro::Task<void> restoreSecrets(std::optional<qint64> current);
    void applySpaces(qint64 accountId, const HttpResult &result);

    QCoro::Task<void> refreshThenFetchSpaces();
    // The answer of a sign-in: its account is named to the user, and only a
    // confirmation keeps it.
    QCoro::Task<void> confirmSignIn(QString token);
    void answerSignInQuestion(quint64 serial, const QString &token, const UserInfo &user, bool confirmed);
    // Stores the token and makes its account current.
    QCoro::Task<void> keepSignIn(QString token, UserInfo user);
    void withdrawSignInQuestion();
    // A token callback that arrived after the sign-in's first answer.
    void handleSecondAnswer(const QString &token);
    void takeBackAnsweredSignIn();
    void diagnostic(const QString &line) const;
    void warning(const QString &line) const;
    HttpRequest request(const QUrl &url, const QString &token) const;

    Dependencies m_deps;

    QList<Account> m_accounts;
    std::optional<qint64> m_currentAccountId;
    QList<SpaceInfo> m_spaces;
    std::optional<QString> m_selectedSpaceId;
    std::optional<QString> m_token;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    AppConfig::Server m_server = AppConfig::server();
    TimerHandle m_loginTimeoutTask;
    bool m_appActivationObserver = false;
    std::optional<Milliseconds> m_loginStartTime;
    bool m_accountsRestored = false;
    bool m_restoreStarted = false;
    bool m_isRestored = false;
    bool m_isChoosingSpace = false;
    std::optional<Milliseconds> m_lastRefreshAt;

    // The first answer of the latest sign-in, kept until its window ends: any
    // page can deliver a callback, so a second, different token within the
    // window means the first one may not be the user's.
    struct AnsweredSignIn {
        QString token;
        Milliseconds windowEnd{0};
        std::optional<qint64> previousAccountId;
        std::optional<qint64> addedAccountId;   // once the answer was stored
        std::optional<Account> replacedAccount; // the record it overwrote
        std::optional<QString> replacedToken;   // the token it overwrote
        bool isAmbiguous = false;
    };
    std::optional<AnsweredSignIn> m_answered;

    // The answer being confirmed; `serial` tells its question's reply from
    // one of a question withdrawn or replaced since.
    struct ConfirmingSignIn {
        quint64 serial = 0;
        std::shared_ptr<OpenQuestion> question; // once asked
    };
    std::optional<ConfirmingSignIn> m_confirming;
    quint64 m_confirmingSerial = 0;

    std::function<void()> m_activateApplication;
    AskQuestion m_askSignIn;
    std::function<void(const QString &)> m_diagnostic;
    std::function<void(const QString &)> m_warning;
};

} // namespace dropvane
