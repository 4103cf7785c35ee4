#pragma once

#include "AccountsApi.h"
#include "AccountsStore.h"
#include "DocumentsStore.h"
#include "HttpServer.h"
#include "SignInPage.h"
#include "UploadsApi.h"
#include "WebPages.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace devservice {

// Our own loopback stand-in for the document service's upload API: what integration tests,
// benchmarks and local development talk to instead of the live service.
class DevService : public QObject {
    Q_OBJECT
public:
    explicit DevService(const QString &dataDir, QObject *parent = nullptr);

    bool listen(quint16 port = 0); // 127.0.0.1 only; 0 = pick a free port
    quint16 port() const;
    QUrl baseUrl() const; // "http://127.0.0.1:<port>/"
    void close();

    void addToken(const QByteArray &token, const QString &userName = {}); // a valid bearer token
    // Users, tokens and spaces (<dataDir>/devservice.sqlite), for tests and the executable's setup.
    AccountsStore &accounts() { return m_accounts; }
    const AccountsStore &accounts() const { return m_accounts; }
    // Finished uploads with their user and space, as the inbox pages list them.
    const DocumentsStore &documents() const { return m_documents; }

    // The version /releases/linux.json announces (default: the project's version); empty: the feed
    // answers 404, as when no release has been published.
    void setReleaseVersion(const QString &version);
    QString releaseVersion() const;

    void setRecording(bool on); // default on; the executable turns it off unless --record
    QList<RecordedRequest> requests() const;
    // Those whose target ends with `suffix` ("/chunk", "/init", "/complete", "/uploads").
    QList<RecordedRequest> requestsTo(const QByteArray &suffix) const;
    void clearRequests();
    // Requests whose client closed the connection before their body was whole.
    QList<CutShortRequest> requestsCutShort() const { return m_http.requestsCutShort(); }

    void injectFault(const Fault &fault); // several may be queued; first matching (after its skip) wins
    void clearFaults();
    // Seeded random faults on requests whose target contains `pathContains` (see HttpServer).
    void setRandomFaults(quint32 seed, double rate, int delayMs, const QByteArray &pathContains) {
        m_http.setRandomFaults(seed, rate, delayMs, pathContains);
    }
    int randomFaultCount() const { return m_http.randomFaultCount(); }

    void setTotalChunksOverride(std::optional<qint64> total); // init answers report this total_chunks
    QString storedFilePath(const QString &uploadId) const;    // where a finished upload's bytes are
    // Every finished upload as (id, file name as sent).
    QList<QPair<QString, QString>> storedUploads() const { return m_api.storedUploads(); }

Q_SIGNALS:
    void requestRecorded();

private:
    HttpResponse route(const RecordedRequest &request);

    AccountsStore m_accounts; // first: the APIs below hold references to it
    DocumentsStore m_documents;
    UploadsApi m_api;
    AccountsApi m_accountsApi;
    SignInPage m_signIn;
    WebPages m_pages;
    HttpServer m_http;
};

} // namespace devservice
