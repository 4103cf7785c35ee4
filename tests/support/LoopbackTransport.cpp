#include "LoopbackNetworkAccessManager.h"

#include "TestSupport.h"

namespace dropvane::test {

LoopbackNetworkAccessManager::LoopbackNetworkAccessManager(QUrl target, QObject *parent)
    : QNetworkAccessManager(parent)
    , m_target(std::move(target)) {}

QNetworkReply *LoopbackNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                           QIODevice *outgoingData) {
    const QByteArray verb = verbOf(op, request);
    m_sent.append({verb, request});

    QNetworkRequest redirected = request;
    QUrl url = request.url();
    url.setScheme(m_target.scheme());
    url.setHost(m_target.host());
    url.setPort(m_target.port());
    redirected.setUrl(url);
    if (m_timeoutOverride) {
        redirected.setTransferTimeout(*m_timeoutOverride);
    }
    return QNetworkAccessManager::createRequest(op, redirected, outgoingData);
}

} // namespace dropvane::test
