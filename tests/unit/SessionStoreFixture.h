#pragma once

// A session store over in-memory doubles in virtual time: the defaults, the
// keychain over an in-memory secret store, a service answering the profile,
// the spaces and sign-out, a workspace that records what it opens, and the
// store's diagnostics and warnings, and the user asked before a sign-in is
// kept (who confirms every account unless a test answers itself). Its init slot sets each test up; QtTest
// runs it for the test classes built on it.
#include "FakeHttpTransport.h"
#include "RecordingAsker.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "service/KeychainManager.h"
#include "session/SessionStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(dropvane::test::FakeAnswer)

namespace dropvane::test {

inline const QString userPath = QStringLiteral("/api/v1/user");
inline const QString spacesPath = QStringLiteral("/api/v1/spaces");
inline const QString logoutPath = QStringLiteral("/api/v1/logout");

inline QByteArray userJson(int id, const QString &name, const QString &email) {
    return QJsonDocument(QJsonObject{{"user", QJsonObject{{"id", id}, {"name", name}, {"email", email}}}})
        .toJson();
}

struct Space {
    QString id;
    bool canUpload;
    bool active;
};

inline QByteArray spacesJson(const QList<Space> &spaces) {
    QJsonArray array;
    for (const Space &s : spaces) {
        array.append(QJsonObject{{"id", s.id},
                                 {"name", QStringLiteral("Space ") + s.id},
                                 {"type", "personal"},
                                 {"role", QJsonValue::Null},
                                 {"can_upload", s.canUpload},
                                 {"colour", QJsonArray{"#52B898"}},
                                 {"active", s.active}});
    }
    return QJsonDocument(QJsonObject{{"spaces", array}}).toJson();
}

inline QByteArray accountsJson(const QList<Account> &accounts) {
    return Account::encodeList(accounts);
}

// The suite's builds talk to the devservice on loopback, so their keychain keys
// carry the "local" environment and never meet a real account's "live" ones.
class SessionStoreFixture : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<UserDefaults> m_shared;
    std::unique_ptr<InMemorySecretStore> m_secrets;
    std::unique_ptr<KeychainManager> m_keychain;
    std::unique_ptr<FakeHttpTransport> m_network;
    std::unique_ptr<RecordingWorkspace> m_workspace;
    std::unique_ptr<ManualClock> m_clock;
    QStringList m_diagnostics;
    QStringList m_warnings;
    std::unique_ptr<RecordingAsker> m_asker;

    std::unique_ptr<SessionStore> makeStore() {
        auto store = std::make_unique<SessionStore>(SessionStore::Dependencies{
            *m_keychain, *m_defaults, *m_shared, *m_network, *m_workspace, *m_clock});
        store->setDiagnosticSink([this](const QString &line) { m_diagnostics.append(line); });
        store->setWarningSink([this](const QString &line) { m_warnings.append(line); });
        store->setAskSignIn(m_asker->ask());
        return store;
    }
    // Lets queued replies and the work after them run.
    QString title() const {
        UserDefaults reread(UserDefaults::sharedSuite, m_dir->path());
        return reread.string(QStringLiteral("finderMenuTitle")).value_or(QStringLiteral("<none>"));
    }
    void storeAccounts(const QList<Account> &accounts, std::optional<qint64> current) {
        m_defaults->setData(QStringLiteral("accounts"), accountsJson(accounts));
        if (current) {
            m_defaults->setInteger(QStringLiteral("currentAccount"), *current);
        }
        for (const Account &a : accounts) {
            m_keychain->save(QStringLiteral("token-%1").arg(a.id), SessionStore::tokenKey(a.id));
        }
    }
    QByteArray bearerOf(const FakeHttpTransport::Sent &sent) const {
        return sent.request.rawHeader("Authorization");
    }
    // A store in the middle of a browser sign-in.
    std::unique_ptr<SessionStore> waitingStore() {
        auto store = makeStore();
        store->startSignIn();
        return store;
    }

    // The profile behind each token: the user's own, an attacker's, the old account's.
    void answerUsersByToken() {
        m_network->handle("GET", userPath, [](const FakeHttpTransport::Sent &sent) {
            const QByteArray bearer = sent.request.rawHeader("Authorization");
            if (bearer == "Bearer injected") {
                return FakeAnswer::json(200, userJson(66, "Mallory", "mallory@evil.example"));
            }
            if (bearer == "Bearer token-9") {
                return FakeAnswer::json(200, userJson(9, "Old", "old@x.org"));
            }
            if (bearer == "Bearer renewed") {
                return FakeAnswer::json(200, userJson(9, "Old Renamed", "renamed@x.org"));
            }
            return FakeAnswer::json(200, userJson(2, "Dana", "dana@example.org"));
        });
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<UserDefaults>(UserDefaults::standardSuite, m_dir->path());
        m_shared = std::make_unique<UserDefaults>(UserDefaults::sharedSuite, m_dir->path());
        m_secrets = std::make_unique<InMemorySecretStore>();
        m_keychain = std::make_unique<KeychainManager>(*m_secrets);
        m_network = std::make_unique<FakeHttpTransport>();
        m_workspace = std::make_unique<RecordingWorkspace>();
        m_clock = std::make_unique<ManualClock>();
        m_diagnostics.clear();
        m_warnings.clear();
        m_asker = std::make_unique<RecordingAsker>();
        m_asker->answersAtOnce = true;
        m_network->answer("GET", userPath, FakeAnswer::json(200, userJson(1, "Ann", "ann@example.org")));
        m_network->answer("GET", spacesPath, FakeAnswer::json(200, spacesJson({{"s1", true, true}})));
        m_network->answer("POST", logoutPath, FakeAnswer::json(204, {}));
    }
};

} // namespace dropvane::test
