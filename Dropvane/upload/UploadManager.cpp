#include "UploadManager.h"

#include "Multipart.h"
#include "Sha256.h"
#include "platform/Clock.h"
#include "platform/NetworkMonitor.h"
#include "platform/NetworkSession.h"
#include "service/AppConfig.h"
#include "service/HttpExchange.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorofuture.h>

namespace dropvane {

namespace {

QString fileDescription(const QString &path) {
    return QFileInfo(path).fileName();
}

[[noreturn]] void throwFileError(const QString &path, const QString &what, const QString &reason) {
    throw FileSystemError(
        QStringLiteral("The file \"%1\" could not be %2: %3").arg(fileDescription(path), what, reason));
}

[[noreturn]] void throwFileError(const QString &path, const QString &what, const QFile &file) {
    throwFileError(path, what, file.errorString());
}

const QString notRegular = QStringLiteral("Not a regular file");

// The size of a regular file (following symbolic links), with the file
// system's own reason when it cannot be had. FIFOs, sockets and devices
// are refused: reading them could block or never end.
qint64 regularFileSize(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        throwFileError(path, QStringLiteral("read"), qt_error_string(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throwFileError(path, QStringLiteral("read"), notRegular);
    }
    return info.st_size;
}

// Opens the file for reading without ever blocking on a FIFO that replaced it
// since its size was taken, and checks again that it is a regular file.
void openRegularFile(const QString &path, QFile &file) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throwFileError(path, QStringLiteral("opened"), qt_error_string(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throwFileError(path, QStringLiteral("read"), notRegular);
    }
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throwFileError(path, QStringLiteral("opened"), file);
    }
}

// Reads exactly `size` bytes into `into`; a file that ends early changed
// since its size was taken and is not sent.
void readExactly(QFile &file, const QString &path, char *into, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(into + done, size - done);
        if (n < 0) {
            throwFileError(path, QStringLiteral("read"), file);
        }
        if (n == 0) {
            throw UploadError::fileReadError();
        }
        done += n;
    }
}

// The checksum of exactly the bytes that will be sent, on a worker thread; a
// failure there is carried back whole, since QtConcurrent would hand on
// anything but a QException as a bare "std::exception".
struct HashOutcome {
    QString digest;
    std::exception_ptr failure;
};

HashOutcome hashFile(const QString &path, qint64 size) {
    try {
        return {sha256Hex(path, size), nullptr};
    } catch (...) {
        return {QString(), std::current_exception()};
    }
}

} // namespace

UploadManager::UploadManager(QNetworkAccessManager &network, NetworkMonitor &monitor, Clock &clock,
                             QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_clock(clock) {
    // Qt delivers monitor updates on this thread, in order; the latest wins.
    connect(&monitor, &NetworkMonitor::pathUpdated, this, &UploadManager::setOnline);
}

UploadManager &UploadManager::shared() {
    static SystemNetworkMonitor *monitor = new SystemNetworkMonitor();
    static UploadManager *manager =
        new UploadManager(sharedNetworkAccessManager(), *monitor, SystemClock::shared());
    return *manager;
}

void UploadManager::setOnline(bool online) {
    if (m_isOnline != online) {
        m_isOnline = online;
        Q_EMIT isOnlineChanged();
    }
}

QCoro::Task<UploadResponse> UploadManager::upload(QUrl fileURL, QString token,
                                                  std::optional<QString> spaceId) {
    if (!m_isOnline) {
        throw UploadError::noInternet();
    }
    if (!isAcceptedFile(fileURL)) {
        throw UploadError::invalidFileType();
    }
    // Nothing past this size is ever read: the file may grow while it is sent.
    const qint64 size = regularFileSize(fileURL.toLocalFile());
    if (size > maxFileSize) {
        throw UploadError::fileTooLarge();
    }
    if (size <= chunkedUploadThreshold) {
        co_return co_await uploadDirect(fileURL, size, token, spaceId);
    }
    co_return co_await uploadChunked(fileURL, size, token, spaceId);
}

QCoro::Task<UploadResponse> UploadManager::uploadDirect(const QUrl &fileURL, qint64 fileSize,
                                                        const QString &token,
                                                        const std::optional<QString> &spaceId) {
    const QString path = fileURL.toLocalFile();
    const QString boundary = Multipart::newBoundary();
    const QByteArray head =
        Multipart::directHead(boundary, spaceId, fileURL.fileName(), mimeType(fileExtension(fileURL)));
    const QByteArray tail = Multipart::tail(boundary);

    // The file is read straight into its place in the body so that it is held
    // in memory once, not once as data and once more as body.
    QByteArray body;
    {
        QFile file;
        openRegularFile(path, file);
        body.resize(head.size() + fileSize);
        std::copy(head.begin(), head.end(), body.begin());
        readExactly(file, path, body.data() + head.size(), fileSize);
    }
    body += tail;

    const QUrl url = AppConfig::uploadsURL();
    const QByteArray contentType = "multipart/form-data; boundary=" + boundary.toUtf8();
    const QNetworkRequest request =
        AppConfig::apiRequest(url, token, AppConfig::Timeout::uploads, contentType);
    const Answer answer = co_await sendRequest(request, body);
    body = QByteArray(); // the transfer has finished with it
    validateResponse(answer);
    co_return UploadResponse::decode(answer.body);
}

QCoro::Task<UploadResponse> UploadManager::uploadChunked(const QUrl &fileURL, qint64 fileSize,
                                                         const QString &token,
                                                         const std::optional<QString> &spaceId) {
    const QString path = fileURL.toLocalFile();
    const QString fileName = fileURL.fileName();
    const QString contentType = mimeType(fileExtension(fileURL));

    // Hashing 100 MiB takes a noticeable fraction of a second; a worker keeps
    // the dock responsive meanwhile.
    QFuture<HashOutcome> hashing = QtConcurrent::run(&hashFile, path, fileSize);
    const HashOutcome hashed = co_await hashing;
    if (hashed.failure) {
        std::rethrow_exception(hashed.failure);
    }
    const QString &checksum = hashed.digest;

    QJsonObject init{
        {QStringLiteral("filename"), fileName},     {QStringLiteral("size"), fileSize},
        {QStringLiteral("mime_type"), contentType}, {QStringLiteral("checksum"), checksum},
        {QStringLiteral("chunk_size"), chunkSize},
    };
    if (spaceId) {
        init.insert(QStringLiteral("space_id"), *spaceId);
    }
    const QUrl initURL = AppConfig::chunkedInitURL();
    const QNetworkRequest initRequest =
        AppConfig::apiRequest(initURL, token, AppConfig::Timeout::chunkedInit, "application/json");
    const QByteArray initBody = QJsonDocument(init).toJson(QJsonDocument::Compact);
    const Answer initAnswer = co_await sendRequest(initRequest, initBody);
    validateResponse(initAnswer);
    const ChunkedSession session = ChunkedSessionResponse::decode(initAnswer.body).session;
    if (session.totalChunks < 0) {
        // No loop can send a negative number of pieces; the answer is unusable.
        throw UploadError::invalidResponse();
    }

    {
        QFile file; // closed on every way out by its destructor
        openRegularFile(path, file);
        for (qint64 index = 0; index < session.totalChunks; ++index) {
            // Exactly the bytes the checksum covers: a file that grew is sent
            // as it was, one that shrank fails before anything is completed.
            const qint64 offset = index * chunkSize;
            const qint64 length = std::min<qint64>(chunkSize, fileSize - offset);
            if (length <= 0) {
                throw UploadError::fileReadError();
            }
            if (!file.seek(offset)) {
                throwFileError(path, QStringLiteral("read"), file);
            }
            // One piece and its body are held at a time: the piece is read
            // straight into its place in the body.
            Multipart::FramedPiece piece(index, length);
            readExactly(file, path, piece.pieceData(), length);
            piece.setPieceSize(length);
            co_await uploadChunkWithRetry(session.id, index, piece, token);
        }
    }

    const QUrl completeURL = AppConfig::chunkedCompleteURL(session.id);
    const QNetworkRequest completeRequest =
        AppConfig::apiRequest(completeURL, token, AppConfig::Timeout::chunkedComplete);
    const QByteArray noBody;
    const Answer answer = co_await sendRequest(completeRequest, noBody);
    validateResponse(answer);
    co_return UploadResponse::decode(answer.body);
}

QCoro::Task<void> UploadManager::uploadChunkWithRetry(const QString &sessionId, qint64 index,
                                                      Multipart::FramedPiece &piece, const QString &token) {
    const QUrl url = AppConfig::chunkURL(sessionId);
    for (int attempt = 0;; ++attempt) {
        const QString boundary = Multipart::newBoundary();
        const QByteArray contentType = "multipart/form-data; boundary=" + boundary.toUtf8();
        const QNetworkRequest request =
            AppConfig::apiRequest(url, token, AppConfig::Timeout::chunk, contentType);
        Q_UNUSED(index); // the framed piece carries its index
        QByteArray body = piece.body(boundary);
        try {
            const Answer answer = co_await sendRequest(request, body);
            body = QByteArray(); // lets the next attempt stamp the bytes without a copy
            validateResponse(answer);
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
        const std::chrono::milliseconds wait = std::chrono::seconds(1 << attempt);
        co_await m_clock.sleep(wait);
    }
}

QCoro::Task<UploadManager::Answer> UploadManager::sendRequest(const QNetworkRequest &request,
                                                              const QByteArray &body) {
    static const QByteArray post = QByteArrayLiteral("POST");
    const HttpResult result = co_await exchange(m_network, request, post, body);
    if (result.failedInTransport()) {
        throw *transportError(result.transportError, result.transportDescription);
    }
    if (!result.status) {
        throw UploadError::invalidResponse();
    }
    co_return Answer{*result.status, result.body};
}

void UploadManager::validateResponse(const Answer &answer) {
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

std::optional<UploadError> UploadManager::transportError(QNetworkReply::NetworkError error,
                                                         const QString &description) {
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::NoError:
        return std::nullopt;
    // Qt reports an unreachable network or host, and a connection reset while
    // the body is being sent, as an unknown network error; all mean the
    // connection is missing or was lost.
    case E::UnknownNetworkError:
    case E::RemoteHostClosedError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
        return UploadError::noInternet();
    // A request's idle timeout aborts it, which Qt reports as cancelled;
    // nothing else cancels an upload's requests.
    case E::TimeoutError:
    case E::OperationCanceledError:
        return UploadError::timeout();
    default:
        return UploadError::networkError(description);
    }
}

} // namespace dropvane
