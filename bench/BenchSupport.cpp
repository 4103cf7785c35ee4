#include "BenchSupport.h"

#include <QNetworkRequest>

namespace dropvane::bench {

QNetworkReply *LoopbackNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                           QIODevice *outgoingData) {
    QUrl url = request.url();
    url.setScheme(m_target.scheme());
    url.setHost(m_target.host());
    url.setPort(m_target.port());
    QNetworkRequest redirected = request;
    redirected.setUrl(url);
    return QNetworkAccessManager::createRequest(op, redirected, outgoingData);
}

QByteArray printable(const QString &message, const QString &token) {
    QString masked = message;
    if (!token.isEmpty()) {
        masked.replace(token, QStringLiteral("<token>"));
    }
    QByteArray out;
    for (const QChar c : std::as_const(masked)) {
        out += (c.unicode() >= 0x20 && c.unicode() < 0x7f) ? char(c.unicode()) : '?';
    }
    return out;
}

} // namespace dropvane::bench
