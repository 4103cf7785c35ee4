#include "DevService.h"

#include <QDebug>

namespace devservice {

DevService::DevService(const QString &dataDir, QObject *parent)
    : QObject(parent)
    , m_api(dataDir)
    , m_http([this](const RecordedRequest &request) { return m_api.handle(request); }) {
    connect(&m_http, &HttpServer::requestRecorded, this, &DevService::requestRecorded);
}

bool DevService::listen(quint16 port) {
    QString error;
    if (!m_api.prepareStorage(&error)) {
        qWarning().noquote() << "devservice:" << error;
        return false;
    }
    return m_http.listen(port);
}

quint16 DevService::port() const {
    return m_http.port();
}

QUrl DevService::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port()));
}

void DevService::close() {
    m_http.close();
}

void DevService::addToken(const QByteArray &token, const QString &userName) {
    m_api.addToken(token, userName);
}

void DevService::setRecording(bool on) {
    m_http.setRecording(on);
}

QList<RecordedRequest> DevService::requests() const {
    return m_http.requests();
}

void DevService::clearRequests() {
    m_http.clearRequests();
}

void DevService::injectFault(const Fault &fault) {
    m_http.injectFault(fault);
}

void DevService::clearFaults() {
    m_http.clearFaults();
}

void DevService::setTotalChunksOverride(std::optional<qint64> total) {
    m_api.setTotalChunksOverride(total);
}

QString DevService::storedFilePath(const QString &uploadId) const {
    return m_api.storedFilePath(uploadId);
}

} // namespace devservice
