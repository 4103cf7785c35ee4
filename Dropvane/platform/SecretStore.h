#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace dropvane {

// Generic-password items identified by (service, account).
class SecretStore {
public:
    virtual ~SecretStore();

    // Adds one item; returns 0 on success, otherwise a non-zero status of the store.
    virtual int add(const QString &service, const QString &account, const QByteArray &secret) = 0;
    // The item's secret; nothing when there is no item or the store fails.
    virtual std::optional<QByteArray> find(const QString &service, const QString &account) = 0;
    // Removes every item matching; failures are not reported.
    virtual void remove(const QString &service, const QString &account) = 0;
};

// The Secret Service (gnome-keyring, KWallet) through libsecret's synchronous
// API: schema "app.dropvane.DropvaneApp", attributes "service" and "account",
// default collection.
class LibsecretSecretStore final : public SecretStore {
public:
    int add(const QString &service, const QString &account, const QByteArray &secret) override;
    std::optional<QByteArray> find(const QString &service, const QString &account) override;
    void remove(const QString &service, const QString &account) override;
};

class InMemorySecretStore final : public SecretStore {
public:
    // add()'s answer when the item exists already (the status a keychain gives).
    static constexpr int duplicateItemStatus = -25299;

    int add(const QString &service, const QString &account, const QByteArray &secret) override;
    std::optional<QByteArray> find(const QString &service, const QString &account) override;
    void remove(const QString &service, const QString &account) override;

    // Makes add() fail with this status (0 = succeed again).
    void setAddStatus(int status) { m_addStatus = status; }
    int itemCount() const { return int(m_items.size()); }

private:
    QHash<QPair<QString, QString>, QByteArray> m_items;
    int m_addStatus = 0;
};

} // namespace dropvane
