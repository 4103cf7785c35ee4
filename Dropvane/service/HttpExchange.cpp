/*
 * Sends one HTTP request and, once the reply has finished, hands back either a transport error
 * with its description or the status and whole body.
 */
#include "HttpExchange.h"

#include <QNetworkAccessManager>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace dropvane {

namespace {
// The coroutine may resume from within the reply's own finished signal, where deleting the reply
// directly would be unsafe.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};
} // namespace

// The parameters are held by reference and not used after the wait. A null body sends none, while
// an empty non-null one is still passed on.
QCoro::Task<HttpResult> exchange(QNetworkAccessManager &network, const QNetworkRequest &request,
                                 const QByteArray &verb, const QByteArray &body) {
    std::unique_ptr<QNetworkReply, DeleteLater> reply(body.isNull()
                                                          ? network.sendCustomRequest(request, verb)
                                                          : network.sendCustomRequest(request, verb, body));
    QNetworkReply *const pending = reply.get();
    co_await pending;

    HttpResult result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Qt flags 4xx and 5xx answers with error codes from 200 up; below 200 the
    // transport itself failed, even if a status line had arrived.
    const bool isHttpAnswer = status.isValid() && (error == QNetworkReply::NoError || int(error) >= 200);
    // A 404 carries error 203 and goes on to its body; a connection closed midway through a 200
    // answer carries a code below 200 and ends here, its partial body dropped.
    if (!isHttpAnswer && error != QNetworkReply::NoError) {
        result.transportError = error;
        result.transportDescription = reply->errorString();
        co_return result;
    }
    if (status.isValid()) {
        result.status = status.toInt();
    }
    result.body = reply->readAll();
    co_return result;
}

} // namespace dropvane
