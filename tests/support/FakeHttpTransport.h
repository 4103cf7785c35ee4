#pragma once

#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <functional>

namespace dropvane::test {

// An answer the fake network gives: an HTTP status with a body, or a transport failure.
struct FakeAnswer {
    int status = 200;
    QByteArray body;
    QNetworkReply::NetworkError transportError = QNetworkReply::NoError;
    QString transportDescription;
    bool held = false; // finishes only when released

    static FakeAnswer json(int status, const QByteArray &body) {
        FakeAnswer a;
        a.status = status;
        a.body = body;
        return a;
    }
    static FakeAnswer failure(QNetworkReply::NetworkError error, const QString &description) {
        FakeAnswer a;
        a.status = 0;
        a.transportError = error;
        a.transportDescription = description;
        return a;
    }
};

class FakeReply final : public QNetworkReply {
    Q_OBJECT
public:
    FakeReply(const QNetworkRequest &request, QNetworkAccessManager::Operation op, const QByteArray &verb,
              const FakeAnswer &answer, QObject *parent);
    void abort() override {}
    qint64 bytesAvailable() const override { return m_body.size() - m_offset + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }
    // Finishes a held reply with its answer.
    void release();

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    void finish();
    FakeAnswer m_answer;
    QByteArray m_body;
    qint64 m_offset = 0;
};

// Answers requests in memory, by method and path, the way a service would,
// asynchronously. Unknown requests get 404. Every request is recorded.
class FakeNetworkAccessManager final : public QNetworkAccessManager {
    Q_OBJECT
public:
    struct Sent {
        QByteArray verb;
        QNetworkRequest request;
        QByteArray body;
    };
    using Handler = std::function<FakeAnswer(const Sent &)>;

    using QNetworkAccessManager::QNetworkAccessManager;

    // Answers every later request to `verb path` (path as after the host, e.g. "/api/v1/user").
    void answer(const QByteArray &verb, const QString &path, const FakeAnswer &answer);
    void handle(const QByteArray &verb, const QString &path, Handler handler);

    const QList<Sent> &sent() const { return m_sent; }
    QList<Sent> sentTo(const QString &path) const;
    void clearSent() { m_sent.clear(); }
    // Replies still held back.
    QList<QPointer<FakeReply>> held() const { return m_held; }
    void releaseAll();

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    QHash<QString, Handler> m_handlers;
    QList<Sent> m_sent;
    QList<QPointer<FakeReply>> m_held;
};

} // namespace dropvane::test
