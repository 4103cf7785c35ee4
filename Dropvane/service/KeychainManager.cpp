#include "KeychainManager.h"

#include "platform/SecretStore.h"

#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace dropvane {

QString KeychainError::description() const {
    return QStringLiteral("Could not save to the keyring (status %1)").arg(m_status);
}

KeychainManager::KeychainManager(SecretStore &store)
    : m_store(store) {}

KeychainManager &KeychainManager::shared() {
    static LibsecretSecretStore store;
    static KeychainManager manager(store);
    return manager;
}

void KeychainManager::save(const QString &value, const QString &key) {
    // The store replaces a matching item in one step, so there is never a
    // moment without a token, and a refused save leaves the old one working.
    const int status = m_store.add(service, key, value.toUtf8());
    if (status != 0) {
        throw KeychainError::saveFailed(status);
    }
}

std::optional<QString> KeychainManager::load(const QString &key) {
    const std::optional<QByteArray> bytes = m_store.find(service, key);
    if (!bytes) {
        return std::nullopt;
    }
    // Stateless: a truncated sequence at the end counts as an error instead of
    // waiting for more input. ConvertInitialBom: the value comes back byte for byte.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QCoro::Task<std::optional<QString>> KeychainManager::loadAway(QString key) {
    if (!m_store.mayWaitForTheUser()) {
        co_return load(key);
    }
    // Never destroyed: a pool's end waits for its reads, and a prompt left
    // open must not hold up the application's end.
    static QThreadPool *const readers = new QThreadPool;
    QFuture<std::optional<QString>> reading = QtConcurrent::run(readers, [this, key] { return load(key); });
    co_return co_await reading;
}

void KeychainManager::remove(const QString &key) {
    m_store.remove(service, key);
}

} // namespace dropvane
