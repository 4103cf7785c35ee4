#pragma once

#include "platform/Error.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace dropvane {

class SecretStore;

// A save the credential store refused, with the store's status.
class KeychainError final : public Error {
public:
    enum class Kind { saveFailed };
    static KeychainError saveFailed(int status) { return KeychainError(status); }
    Kind kind() const { return Kind::saveFailed; }
    int status() const { return m_status; }
    QString description() const override;

private:
    explicit KeychainError(int status)
        : m_status(status) {}
    int m_status;
};

// Secrets (API tokens) under caller-chosen keys, all under the service
// "app.dropvane.DropvaneApp". Stateless; the values are UTF-8.
class KeychainManager {
public:
    static inline const QString service = QStringLiteral("app.dropvane.DropvaneApp");

    explicit KeychainManager(SecretStore &store);
    static KeychainManager &shared();

    // Replaces any earlier value; throws KeychainError::saveFailed when the
    // store refuses, and then the earlier value stays.
    void save(const QString &value, const QString &key);
    // The stored string; nothing when absent, unreadable or not UTF-8.
    std::optional<QString> load(const QString &key);
    // The same, read on a thread of its own where the store may wait for the
    // user, so that a locked keyring's prompt leaves the application running;
    // read in place (and done at once) otherwise.
    QCoro::Task<std::optional<QString>> loadAway(QString key);
    // Removes the item if there is one; never fails.
    void remove(const QString &key);

private:
    SecretStore &m_store;
};

} // namespace dropvane
