#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

#include <optional>

namespace dropvane::test {

// Sends every request to a loopback server instead of the configured origin,
// keeping path, query, headers and body exactly as the client built them. It
// records each request as built, before redirection.
class LoopbackNetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    struct Sent {
        QByteArray verb;
        QNetworkRequest request; // as the client built it
    };

    explicit LoopbackNetworkAccessManager(QUrl target, QObject *parent = nullptr);

    void setTarget(const QUrl &target) { m_target = target; }
    // Replaces the idle timeout of every request (the recorded request keeps
    // the original), so a timeout can be provoked without waiting minutes.
    void setTimeoutOverride(std::optional<int> milliseconds) { m_timeoutOverride = milliseconds; }

    const QList<Sent> &sent() const { return m_sent; }
    void clearSent() { m_sent.clear(); }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    QUrl m_target;
    std::optional<int> m_timeoutOverride;
    QList<Sent> m_sent;
};

} // namespace dropvane::test
