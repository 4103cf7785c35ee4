#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

namespace dropvane::bench {

// Sends every request to `target` (scheme, host and port) instead of the
// build's base URL, keeping path, headers and body exactly as built.
class LoopbackNetworkAccessManager final : public QNetworkAccessManager {
public:
    explicit LoopbackNetworkAccessManager(QUrl target)
        : m_target(std::move(target)) {}

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    QUrl m_target;
};

// The message with the token masked and anything but printable ASCII replaced:
// a failure text must never carry the token, not even as stray bytes.
QByteArray printable(const QString &message, const QString &token);

} // namespace dropvane::bench
