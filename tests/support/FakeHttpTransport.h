#pragma once

#include "platform/HttpTransport.h"

#include <QHash>
#include <QList>

#include <functional>

namespace dropvane::test {

// An answer the fake transport gives: an HTTP status with a body, or a transport failure.
struct FakeAnswer {
    int status = 200;
    QByteArray body;
    TransportFailure transportError = TransportFailure::none;
    QString transportDescription;
    bool held = false; // finishes only when released

    static FakeAnswer json(int status, const QByteArray &body) {
        FakeAnswer a;
        a.status = status;
        a.body = body;
        return a;
    }
    static FakeAnswer failure(TransportFailure error, const QString &description) {
        FakeAnswer a;
        a.status = 0;
        a.transportError = error;
        a.transportDescription = description;
        return a;
    }
};

// Answers requests in memory, by method and path, the way a service would,
// asynchronously (from the event loop, like the real transport). Unknown
// requests get 404. Every request is recorded with its body's bytes.
class FakeHttpTransport final : public HttpTransport {
public:
    struct Sent {
        QByteArray verb;
        HttpRequest request;
        QByteArray body;
    };
    using Handler = std::function<FakeAnswer(const Sent &)>;

    FakeHttpTransport() = default;
    // Requests still unanswered end here with a transport failure, as with a
    // real transport going away, so that no coroutine stays suspended for good.
    ~FakeHttpTransport() override;

    // Answers every later request to `verb path` (path as after the host, e.g. "/api/v1/user").
    void answer(const QByteArray &verb, const QString &path, const FakeAnswer &answer);
    void handle(const QByteArray &verb, const QString &path, Handler handler);

    const QList<Sent> &sent() const { return m_sent; }
    QList<Sent> sentTo(const QString &path) const;
    void clearSent() { m_sent.clear(); }
    // Answers still held back.
    QList<PendingHttpResult> held() const;
    void releaseAll();

    QCoro::Task<HttpResult> send(const HttpRequest &request) override;

private:
    struct Held {
        PendingHttpResult pending;
        HttpResult result;
    };
    QHash<QString, Handler> m_handlers;
    QList<Sent> m_sent;
    QList<Held> m_held;
    QList<PendingHttpResult> m_unanswered;
    bool m_closing = false;
};

} // namespace dropvane::test
