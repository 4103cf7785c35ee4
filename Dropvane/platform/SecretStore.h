#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace dropvane {

// Generic-password items identified by (service, account).
class SecretStore {
public:
    virtual ~SecretStore();

    // Stores the item, replacing one with the same service and account in a
    // single step; returns 0 on success, otherwise a non-zero status of the
    // store (and then any earlier item stays as it was).
    virtual int add(const QString &service, const QString &account, const QByteArray &secret) = 0;
    // The item's secret; nothing when there is no item or the store fails.
    virtual std::optional<QByteArray> find(const QString &service, const QString &account) = 0;
    // Removes every item matching; failures are not reported.
    virtual void remove(const QString &service, const QString &account) = 0;
    // Whether a call may wait on the user (a locked keyring's unlock prompt);
    // such a store must be safe to call from another thread.
    virtual bool mayWaitForTheUser() const { return false; }
};

// The Secret Service (gnome-keyring, KWallet) through libsecret's synchronous
// API: schema "app.dropvane.DropvaneApp", attributes "service" and "account",
// default collection.
class LibsecretSecretStore final : public SecretStore {
public:
    int add(const QString &service, const QString &account, const QByteArray &secret) override;
    std::optional<QByteArray> find(const QString &service, const QString &account) override;
    void remove(const QString &service, const QString &account) override;
    // libsecret unlocks a locked collection with a prompt, and its synchronous
    // calls run a main loop of their own, so any thread may make them.
    bool mayWaitForTheUser() const override { return true; }
};

class InMemorySecretStore final : public SecretStore {
public:
    int add(const QString &service, const QString &account, const QByteArray &secret) override;
    std::optional<QByteArray> find(const QString &service, const QString &account) override;
    void remove(const QString &service, const QString &account) override;

    // Makes add() fail with this status (0 = succeed again).
    void setAddStatus(int status) { m_addStatus = status; }
    int itemCount() const { return int(m_items.size()); }
    // Called on every remove(), so tests can see when a key was cleared.
    std::function<void()> onRemove;
    // Called on every find(), so tests can see when the store was read.
    std::function<void()> onFind;

private:
    QHash<QPair<QString, QString>, QByteArray> m_items;
    int m_addStatus = 0;
};

} // namespace dropvane
