#include "UploadManager.h"

#include "Multipart.h"
#include "Sha256.h"
#include "platform/Clock.h"
#include "platform/NetworkMonitor.h"
#include "service/AppConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace dropvane {

namespace {

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

QString fileDescription(const QString &path) { return QFileInfo(path).fileName(); }

[[noreturn]] void throwFileError(const QString &path, const QString &what, const QFile &file)
{
    throw FileSystemError(
        QStringLiteral("The file \"%1\" could not be %2: %3").arg(fileDescription(path), what, file.errorString()));
}

// Bytes of a local file as the file system reports them; attributes that
// cannot be read are the file system's error.
qint64 fileSize(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        throw FileSystemError(
            QStringLiteral("The file \"%1\" could not be read: No such file or directory").arg(fileDescription(path)));
    }
    return info.size();
}

} // namespace

UploadManager::UploadManager(QNetworkAccessManager &network, NetworkMonitor &monitor, Clock &clock, QObject *parent)
    : QObject(parent), m_network(network), m_clock(clock)
{
    // Qt delivers monitor updates on this thread, in order; the latest wins.
    connect(&monitor, &NetworkMonitor::pathUpdated, this, &UploadManager::setOnline);
}

UploadManager &UploadManager::shared()
{
    static QNetworkAccessManager *network = new QNetworkAccessManager();
    static SystemNetworkMonitor *monitor = new SystemNetworkMonitor();
    static UploadManager *manager = new UploadManager(*network, *monitor, SystemClock::shared());
    return *manager;
}

void UploadManager::setOnline(bool online)
{
    if (m_isOnline != online) {
        m_isOnline = online;
        Q_EMIT isOnlineChanged();
    }
}

QCoro::Task<UploadResponse> UploadManager::upload(QUrl fileURL, QString token, std::optional<QString> spaceId)
{
    if (!m_isOnline) {
        throw UploadError::noInternet();
    }
    if (!isAcceptedFile(fileURL)) {
        throw UploadError::invalidFileType();
    }
    const qint64 size = fileSize(fileURL.toLocalFile());
    if (size > maxFileSize) {
        throw UploadError::fileTooLarge();
    }
    if (size <= chunkedUploadThreshold) {
        co_return co_await uploadDirect(std::move(fileURL), std::move(token), std::move(spaceId));
    }
    co_return co_await uploadChunked(std::move(fileURL), size, std::move(token), std::move(spaceId));
}

QCoro::Task<UploadResponse> UploadManager::uploadDirect(QUrl fileURL, QString token, std::optional<QString> spaceId)
{
    const QString path = fileURL.toLocalFile();
    const QString boundary = Multipart::newBoundary();
    const QByteArray head =
        Multipart::directHead(boundary, spaceId, fileURL.fileName(), mimeType(fileExtension(fileURL)));
    const QByteArray tail = Multipart::tail(boundary);

    // The file is read straight into its place in the body so that it is held
    // in memory once, not once as data and once more as body.
    QByteArray body;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            throwFileError(path, QStringLiteral("opened"), file);
        }
        const qint64 expected = file.size();
        body.resize(head.size() + expected);
        std::copy(head.begin(), head.end(), body.begin());
        const qint64 read = file.read(body.data() + head.size(), expected);
        if (read < 0) {
            throwFileError(path, QStringLiteral("read"), file);
        }
        body.truncate(head.size() + read);
        const QByteArray rest = file.readAll(); // grew since its size was read
        if (!rest.isEmpty()) {
            body += rest;
        }
        if (file.error() != QFileDevice::NoError) {
            throwFileError(path, QStringLiteral("read"), file);
        }
    }
    body += tail;

    QNetworkRequest request = AppConfig::apiRequest(AppConfig::uploadsURL(), token, AppConfig::Timeout::uploads,
                                                    "multipart/form-data; boundary=" + boundary.toUtf8());
    const Answer answer = co_await sendRequest(std::move(request), std::move(body));
    validateResponse(answer);
    co_return UploadResponse::decode(answer.body);
}

QCoro::Task<UploadResponse> UploadManager::uploadChunked(QUrl fileURL, qint64 fileSize, QString token,
                                                         std::optional<QString> spaceId)
{
    const QString path = fileURL.toLocalFile();
    const QString fileName = fileURL.fileName();
    const QString contentType = mimeType(fileExtension(fileURL));

    // Hashing 100 MiB takes a noticeable fraction of a second; a worker keeps
    // the dock responsive meanwhile.
    const QString checksum = co_await QtConcurrent::run([path] { return sha256Hex(path); });

    QJsonObject init{
        {QStringLiteral("filename"), fileName},
        {QStringLiteral("size"), fileSize},
        {QStringLiteral("mime_type"), contentType},
        {QStringLiteral("checksum"), checksum},
        {QStringLiteral("chunk_size"), chunkSize},
    };
    if (spaceId) {
        init.insert(QStringLiteral("space_id"), *spaceId);
    }
    const Answer initAnswer = co_await sendRequest(
        AppConfig::apiRequest(AppConfig::chunkedInitURL(), token, AppConfig::Timeout::chunkedInit, "application/json"),
        QJsonDocument(init).toJson(QJsonDocument::Compact));
    validateResponse(initAnswer);
    const ChunkedSession session = ChunkedSessionResponse::decode(initAnswer.body).session;
    if (session.totalChunks < 0) {
        // No loop can send a negative number of pieces; the answer is unusable.
        throw UploadError::invalidResponse();
    }

    {
        QFile file(path); // closed on every way out by its destructor
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            throwFileError(path, QStringLiteral("opened"), file);
        }
        for (qint64 index = 0; index < session.totalChunks; ++index) {
            if (!file.seek(index * chunkSize)) {
                throwFileError(path, QStringLiteral("read"), file);
            }
            QByteArray piece(chunkSize, Qt::Uninitialized);
            const qint64 read = file.read(piece.data(), chunkSize);
            if (read < 0) {
                throwFileError(path, QStringLiteral("read"), file);
            }
            if (read == 0) {
                throw UploadError::fileReadError();
            }
            piece.truncate(read);
            co_await uploadChunkWithRetry(session.id, index, std::move(piece), token);
        }
    }

    const Answer answer = co_await sendRequest(
        AppConfig::apiRequest(AppConfig::chunkedCompleteURL(session.id), token, AppConfig::Timeout::chunkedComplete),
        QByteArray());
    validateResponse(answer);
    co_return UploadResponse::decode(answer.body);
}

QCoro::Task<void> UploadManager::uploadChunkWithRetry(QString sessionId, qint64 index, QByteArray piece,
                                                      QString token)
{
    const QUrl url = AppConfig::chunkURL(sessionId);
    for (int attempt = 0;; ++attempt) {
        const QString boundary = Multipart::newBoundary();
        QNetworkRequest request = AppConfig::apiRequest(url, token, AppConfig::Timeout::chunk,
                                                        "multipart/form-data; boundary=" + boundary.toUtf8());
        try {
            validateResponse(co_await sendRequest(std::move(request), Multipart::chunkBody(boundary, index, piece)));
            co_return;
        } catch (const UploadError &error) {
            const bool final = error.kind() == UploadError::Kind::unauthorized ||
                               error.kind() == UploadError::Kind::validationFailed ||
                               attempt == maxChunkAttempts - 1;
            if (final) {
                throw;
            }
        } catch (const CancellationError &) {
            throw;
        } catch (const std::exception &) {
            if (attempt == maxChunkAttempts - 1) {
                throw;
            }
        }
        co_await m_clock.sleep(std::chrono::seconds(1 << attempt));
    }
}

QCoro::Task<UploadManager::Answer> UploadManager::sendRequest(QNetworkRequest request, QByteArray body)
{
    static const QByteArray post = QByteArrayLiteral("POST");
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        body.isNull() ? m_network.sendCustomRequest(request, post) : m_network.sendCustomRequest(request, post, body));
    body = QByteArray(); // the transfer keeps its own reference for as long as it needs one
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Qt also flags 4xx and 5xx answers as errors (codes from 200 up); those are
    // answers for validateResponse. Failures below 200 are the transport's own.
    const bool isHttpAnswer = status.isValid() && (error == QNetworkReply::NoError || int(error) >= 200);
    if (!isHttpAnswer && error != QNetworkReply::NoError) {
        throw *transportError(error, reply->errorString());
    }
    if (!status.isValid()) {
        throw UploadError::invalidResponse();
    }
    co_return Answer{status.toInt(), reply->readAll()};
}

void UploadManager::validateResponse(const Answer &answer)
{
    if (answer.status == 401) {
        throw UploadError::unauthorized();
    }
    if (answer.status == 422) {
        QString message;
        try {
            message = ValidationErrorResponse::decode(answer.body).message;
        } catch (const DecodingError &) {
            message = QStringLiteral("Invalid request");
        }
        throw UploadError::validationFailed(message);
    }
    if (answer.status >= 200 && answer.status <= 299) {
        return;
    }
    throw UploadError::serverError(answer.status);
}

std::optional<UploadError> UploadManager::transportError(QNetworkReply::NetworkError error, const QString &description)
{
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::NoError:
        return std::nullopt;
    case E::RemoteHostClosedError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
        return UploadError::noInternet();
    case E::TimeoutError:
    case E::OperationCanceledError:
        return UploadError::timeout();
    default:
        return UploadError::networkError(description);
    }
}

} // namespace dropvane
