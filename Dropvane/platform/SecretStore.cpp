#include "SecretStore.h"

#include <QLoggingCategory>

// libsecret pulls in glib, whose headers must stay out of every public header.
#include <libsecret/secret.h>

#include <memory>

namespace dropvane {

namespace {

Q_LOGGING_CATEGORY(lcSecrets, "dropvane.secrets", QtInfoMsg)

SecretSchema makeSchema() {
    // Value-initialised, so the reserved members are zero as libsecret expects.
    SecretSchema schema{};
    schema.name = "app.dropvane.DropvaneApp";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

const SecretSchema *dropvaneSchema() {
    static const SecretSchema schema = makeSchema();
    return &schema;
}

struct HashTableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
struct ErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};

// The attribute table borrows the UTF-8 buffers, so both live together.
class Attributes {
public:
    Attributes(const QString &service, const QString &account)
        : m_service(service.toUtf8())
        , m_account(account.toUtf8())
        , m_table(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(m_table.get(), const_cast<char *>("service"), m_service.data());
        g_hash_table_insert(m_table.get(), const_cast<char *>("account"), m_account.data());
    }
    GHashTable *table() const { return m_table.get(); }

private:
    QByteArray m_service;
    QByteArray m_account;
    std::unique_ptr<GHashTable, HashTableUnref> m_table;
};

// A GError's code may be 0 (G_IO_ERROR_FAILED), which callers would take for success.
int statusOf(const GError *error) {
    if (error && error->code != 0) {
        return error->code;
    }
    return -1;
}

} // namespace

SecretStore::~SecretStore() = default;

int LibsecretSecretStore::add(const QString &service, const QString &account, const QByteArray &secret) {
    const Attributes attributes(service, account);
    // The label is shown in keyring managers, so it names the account and never the secret.
    const QByteArray label = QStringLiteral("Dropvane: %1").arg(account).toUtf8();
    // The binary API keeps every byte, including an empty secret.
    std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_value_new(secret.constData(), secret.size(), "text/plain"));
    GError *rawError = nullptr;
    // Replaces an item with the same attributes in the collection, atomically.
    const gboolean stored =
        secret_password_storev_binary_sync(dropvaneSchema(), attributes.table(), SECRET_COLLECTION_DEFAULT,
                                           label.constData(), value.get(), nullptr, &rawError);
    const std::unique_ptr<GError, ErrorFree> error(rawError);
    if (stored) {
        return 0;
    }
    const int status = statusOf(error.get());
    qCWarning(lcSecrets) << "Could not store the item for" << account << "status" << status
                         << (error ? error->message : "");
    return status;
}

std::optional<QByteArray> LibsecretSecretStore::find(const QString &service, const QString &account) {
    const Attributes attributes(service, account);
    GError *rawError = nullptr;
    const std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_password_lookupv_binary_sync(dropvaneSchema(), attributes.table(), nullptr, &rawError));
    const std::unique_ptr<GError, ErrorFree> error(rawError);
    if (error) {
        qCWarning(lcSecrets) << "Could not look up the item for" << account << error->message;
        return std::nullopt;
    }
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    return QByteArray(bytes, qsizetype(length));
}

void LibsecretSecretStore::remove(const QString &service, const QString &account) {
    const Attributes attributes(service, account);
    GError *rawError = nullptr;
    secret_password_clearv_sync(dropvaneSchema(), attributes.table(), nullptr, &rawError);
    const std::unique_ptr<GError, ErrorFree> error(rawError);
    if (error) {
        qCDebug(lcSecrets) << "Could not remove the item for" << account << error->message;
    }
}

int InMemorySecretStore::add(const QString &service, const QString &account, const QByteArray &secret) {
    if (m_addStatus != 0) {
        return m_addStatus;
    }
    // Like secret_password_store: a matching item is replaced.
    m_items.insert(QPair<QString, QString>(service, account), secret);
    return 0;
}

std::optional<QByteArray> InMemorySecretStore::find(const QString &service, const QString &account) {
    if (onFind) {
        onFind();
    }
    const auto it = m_items.constFind(QPair<QString, QString>(service, account));
    if (it == m_items.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void InMemorySecretStore::remove(const QString &service, const QString &account) {
    if (onRemove) {
        onRemove();
    }
    m_items.remove(QPair<QString, QString>(service, account));
}

} // namespace dropvane
