#include "FakeNetworkAccessManager.h"

#include "TestSupport.h"

#include <QTimer>

namespace dropvane::test {

FakeReply::FakeReply(const QNetworkRequest &request, QNetworkAccessManager::Operation op,
                     const QByteArray &verb, const FakeAnswer &answer, QObject *parent)
    : QNetworkReply(parent)
    , m_answer(answer) {
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    if (op == QNetworkAccessManager::CustomOperation) {
        setAttribute(QNetworkRequest::CustomVerbAttribute, verb);
    }
    open(QIODevice::ReadOnly);
    if (!answer.held) {
        QTimer::singleShot(0, this, &FakeReply::finish);
    }
}

void FakeReply::release() {
    QTimer::singleShot(0, this, &FakeReply::finish);
}

void FakeReply::finish() {
    if (isFinished()) {
        return;
    }
    if (m_answer.transportError != QNetworkReply::NoError) {
        setError(m_answer.transportError, m_answer.transportDescription);
        setFinished(true);
        Q_EMIT errorOccurred(m_answer.transportError);
        Q_EMIT finished();
        return;
    }
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_answer.status);
    m_body = m_answer.body;
    if (m_answer.status >= 400) {
        // As Qt does: 4xx and 5xx answers also carry an error code from 200 up.
        setError(m_answer.status == 401
                     ? AuthenticationRequiredError
                     : (m_answer.status >= 500 ? InternalServerError : ContentNotFoundError),
                 QStringLiteral("Server replied %1").arg(m_answer.status));
    }
    Q_EMIT metaDataChanged();
    if (!m_body.isEmpty()) {
        Q_EMIT readyRead();
    }
    setFinished(true);
    Q_EMIT finished();
}

qint64 FakeReply::readData(char *data, qint64 maxSize) {
    const qint64 n = std::min<qint64>(maxSize, m_body.size() - m_offset);
    if (n <= 0) {
        return -1;
    }
    std::copy_n(m_body.constData() + m_offset, n, data);
    m_offset += n;
    return n;
}

void FakeNetworkAccessManager::answer(const QByteArray &verb, const QString &path, const FakeAnswer &answer) {
    handle(verb, path, [answer](const Sent &) { return answer; });
}

void FakeNetworkAccessManager::handle(const QByteArray &verb, const QString &path, Handler handler) {
    m_handlers.insert(QString::fromLatin1(verb) + QLatin1Char(' ') + path, std::move(handler));
}

QList<FakeNetworkAccessManager::Sent> FakeNetworkAccessManager::sentTo(const QString &path) const {
    QList<Sent> matching;
    for (const Sent &s : m_sent) {
        if (s.request.url().path() == path) {
            matching.append(s);
        }
    }
    return matching;
}

void FakeNetworkAccessManager::releaseAll() {
    const auto replies = std::exchange(m_held, {});
    for (const auto &reply : replies) {
        if (reply) {
            reply->release();
        }
    }
}

QNetworkReply *FakeNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                       QIODevice *outgoingData) {
    const QByteArray verb = verbOf(op, request);
    Sent sent{verb, request, outgoingData ? outgoingData->readAll() : QByteArray()};
    m_sent.append(sent);
    const auto handler =
        m_handlers.constFind(QString::fromLatin1(verb) + QLatin1Char(' ') + request.url().path());
    const FakeAnswer answer =
        handler != m_handlers.constEnd() ? (*handler)(sent) : FakeAnswer::json(404, "{}");
    auto *reply = new FakeReply(request, op, verb, answer, this);
    if (answer.held) {
        m_held.append(reply);
    }
    return reply;
}

} // namespace dropvane::test
