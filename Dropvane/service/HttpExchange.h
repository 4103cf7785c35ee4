#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;

namespace dropvane {

// What one request to the service came to: either a transport failure, or an
// HTTP answer (status and whole body).
struct HttpResult {
    QNetworkReply::NetworkError transportError = QNetworkReply::NoError;
    QString transportDescription; // Qt's text for the transport failure
    std::optional<int> status;    // none when the answer was not HTTP
    QByteArray body;

    bool failedInTransport() const { return transportError != QNetworkReply::NoError; }
};

// Sends `verb` with `body` (a null body sends none) and waits for the whole
// answer. Qt's 4xx/5xx error codes are not transport failures: those answers
// come back with their status.
QCoro::Task<HttpResult> exchange(QNetworkAccessManager &network, const QNetworkRequest &request,
                                 const QByteArray &verb, const QByteArray &body);

} // namespace dropvane
