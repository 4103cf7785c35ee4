#pragma once

// An answer of the development service as a test reads it, collected from a
// QNetworkReply; shared by the HTTP and the accounts tests.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>

#include <memory>

namespace dropvane::test {

inline constexpr int ReplyTimeoutMs = 30000;

struct Reply {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString message() const { return json().value(QLatin1String("message")).toString(); }
    QByteArray header(const QByteArray &name) const {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return {};
    }
};

// Waits for the reply (taking it over) and keeps what it brought; a reply that
// does not finish in time is aborted and reads as a timeout.
inline Reply finish(QNetworkReply *reply) {
    const std::unique_ptr<QNetworkReply> owner(reply);
    // A real event loop: QTest::qWaitFor sleeps between event batches, which throttles a
    // same-process server to a few MB/s.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    Reply r;
    if (!reply->isFinished() && !finished.wait(ReplyTimeoutMs)) {
        reply->abort();
        r.error = QNetworkReply::TimeoutError;
        return r;
    }
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.error = reply->error();
    if (reply->isOpen())
        r.body = reply->readAll();
    r.headers = reply->rawHeaderPairs();
    return r;
}

} // namespace dropvane::test
