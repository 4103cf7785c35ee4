/*
 * Answers HTTP requests from a table of handlers instead of a network. Each send records the
 * request, asks the matching handler for an answer straight away, then suspends on a pending
 * result. That result is resolved by a zero-delay timer, by the request's stop signal or by the
 * destructor; a held answer gets its timer only in releaseAll. Copies of a pending result share
 * one state, so the lists, the timers and the waiting coroutine see the same outcome.
 */
#include "FakeHttpTransport.h"

#include <QCoreApplication>
#include <QTimer>

namespace dropvane::test {

namespace {
HttpResult resultOf(const FakeAnswer &answer) {
    HttpResult result;
    result.transportError = answer.transportError;
    result.transportDescription = answer.transportDescription;
    // A transport failure means there was no HTTP response, so a status or body set on the answer
    // is left out of the result.
    if (answer.transportError == TransportFailure::none) {
        result.status = answer.status;
        result.body = answer.body;
    }
    return result;
}
} // namespace

FakeHttpTransport::~FakeHttpTransport() {
    // Set before anything is resolved, so that a send made while the waiting requests are being
    // ended returns a cancelled failure instead of starting a new wait.
    m_closing = true;
    const QList<PendingHttpResult> unanswered = std::exchange(m_unanswered, {});
    for (PendingHttpResult pending : unanswered) {
        pending.resolveNow({TransportFailure::other, QStringLiteral("Operation canceled"), std::nullopt, {}});
    }
}

void FakeHttpTransport::answer(const QByteArray &verb, const QString &path, const FakeAnswer &answer) {
    handle(verb, path, [answer](const Sent &) { return answer; });
}

void FakeHttpTransport::handle(const QByteArray &verb, const QString &path, Handler handler) {
    // The key reads like "GET /api/v1/user", and registering the same pair again replaces the
    // earlier handler. send looks up the URL's path alone, so a query string plays no part in the
    // match.
    m_handlers.insert(QString::fromLatin1(verb) + QLatin1Char(' ') + path, std::move(handler));
}

QList<FakeHttpTransport::Sent> FakeHttpTransport::sentTo(const QString &path) const {
    QList<Sent> matching;
    for (const Sent &s : m_sent) {
        if (s.request.url.path() == path) {
            matching.append(s);
        }
    }
    return matching;
}

QList<PendingHttpResult> FakeHttpTransport::held() const {
    QList<PendingHttpResult> pending;
    for (const Held &h : m_held) {
        pending.append(h.pending);
    }
    return pending;
}

void FakeHttpTransport::releaseAll() {
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held &h : held) {
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [pending = h.pending, result = h.result]() mutable { pending.resolve(result); });
    }
}

QCoro::Task<HttpResult> FakeHttpTransport::send(const HttpRequest &request) {
    if (m_closing) {
        co_return HttpResult{TransportFailure::other, QStringLiteral("Operation canceled"), std::nullopt, {}};
    }
    Sent sent{request.method, request, {}};
    if (request.body) {
        sent.body = HttpBodyReader::readAll(*request.body).value_or(QByteArray());
    }
    m_sent.append(sent);
    const auto handler =
        m_handlers.constFind(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.url.path());
    const FakeAnswer answer =
        handler != m_handlers.constEnd() ? (*handler)(sent) : FakeAnswer::json(404, "{}");
    PendingHttpResult pending;
    // Settled results are dropped on each send, so the list does not grow with every request of a
    // long test.
    m_unanswered.removeIf([](const PendingHttpResult &p) { return p.isResolved(); });
    m_unanswered.append(pending);
    if (answer.held) {
        m_held.append({pending, resultOf(answer)});
    } else {
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [pending, result = resultOf(answer)]() mutable { pending.resolve(result); });
    }
    // A stop ends a request at once, held or not, as the real transport does.
    std::shared_ptr<StopSignal> stop = request.stop;
    quint64 stopKey = 0;
    if (stop) {
        stopKey = stop->listen([this, pending]() mutable {
            // Takes the stopped request out of the held list, or releaseAll would later schedule
            // an answer for it.
            m_held.removeIf([&](const Held &h) { return h.pending.isResolved() || h.pending.sharesStateWith(pending); });
            if (!pending.isResolved()) {
                pending.resolve({TransportFailure::stopped, QStringLiteral("Stopped"), std::nullopt, {}});
            }
        });
        // Covers a signal that was already stopped before the listener was added; the isResolved
        // check avoids resolving the result twice.
        if (stop->isStopped() && !pending.isResolved()) {
            pending.resolve({TransportFailure::stopped, QStringLiteral("Stopped"), std::nullopt, {}});
        }
    }
    const HttpResult result = co_await pending;
    if (stop) {
        // The listener captures this and the pending result, so it is removed once the request has
        // its outcome.
        stop->forget(stopKey);
    }
    co_return result;
}

} // namespace dropvane::test
