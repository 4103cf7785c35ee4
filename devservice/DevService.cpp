/*
 * Runs a loopback document service by joining two stores under one data folder to the HTTP server.
 * Each request the server receives goes through route(), which offers it to the handlers in turn;
 * they share the account store, so a token added here counts for them at once. listen() has to
 * succeed before port() and baseUrl() are of use. The remaining methods pass test controls on to
 * the server, the uploads API or the pages.
 */
#include "DevService.h"

#include <QDebug>

namespace devservice {

DevService::DevService(const QString &dataDir, QObject *parent)
    : QObject(parent)
    , m_accounts(dataDir)
    , m_documents(dataDir)
    , m_api(dataDir, m_accounts, m_documents)
    , m_accountsApi(m_accounts)
    , m_signIn(m_accounts, [this] { return port(); })
    , m_pages(m_accounts, m_documents, [this] { return baseUrl(); })
    , m_http([this](const RecordedRequest &request) { return route(request); }) {
    // Signal to signal, so listeners need not know the server object.
    connect(&m_http, &HttpServer::requestRecorded, this, &DevService::requestRecorded);
    m_pages.setReleaseVersion(QStringLiteral(DROPVANE_PROJECT_VERSION));
}

HttpResponse DevService::route(const RecordedRequest &request) {
    if (std::optional<HttpResponse> r = m_accountsApi.handle(request))
        return *r;
    if (std::optional<HttpResponse> r = m_signIn.handle(request))
        return *r;
    if (std::optional<HttpResponse> r = m_pages.handle(request))
        return *r;
    // Has to stay last: unlike the handlers above, it returns a response for whatever it gets, so
    // nothing after it would run.
    return m_api.handle(request); // the uploads, and 404 for everything else
}

// Storage is checked before the port is opened, so a false from these checks leaves nothing
// listening. Each of them logs its reason.
bool DevService::listen(quint16 port) {
    if (!m_accounts.isOpen()) {
        qWarning().noquote() << "devservice:" << m_accounts.errorString();
        return false;
    }
    if (!m_documents.isOpen()) {
        qWarning().noquote() << "devservice:" << m_documents.errorString();
        return false;
    }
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
    // The caller gets no result; a failure shows only in the log.
    if (!m_accounts.addToken(token, userName))
        qWarning("devservice: a token could not be stored");
}

void DevService::setRecording(bool on) {
    m_http.setRecording(on);
}

QList<RecordedRequest> DevService::requests() const {
    return m_http.requests();
}

QList<RecordedRequest> DevService::requestsTo(const QByteArray &suffix) const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest &r : m_http.requests()) {
        // Compares the end of the whole target: "/chunk?n=2" does not match "/chunk", and an empty
        // suffix matches every request.
        if (r.target.endsWith(suffix)) {
            matching.append(r);
        }
    }
    return matching;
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

void DevService::setReleaseVersion(const QString &version) {
    m_pages.setReleaseVersion(version);
}

QString DevService::releaseVersion() const {
    return m_pages.releaseVersion();
}

QString DevService::storedFilePath(const QString &uploadId) const {
    return m_api.storedFilePath(uploadId);
}

} // namespace devservice
