#include "UploadManager.h"

#include "Multipart.h"
#include "RegularFile.h"
#include "Sha256.h"
#include "platform/Clock.h"
#include "platform/CurlTransport.h"
#include "platform/NetworkMonitor.h"
#include "service/AppConfig.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <coroutine>
#include <exception>

#include <qcoro/qcorofuture.h>

namespace dropvane {

namespace {

// The checksum of exactly the bytes that will be sent, on a worker thread; a
// failure there is carried back whole, since QtConcurrent would hand on
// anything but a QException as a bare "std::exception".
struct HashOutcome {
    QString digest;
    std::exception_ptr failure;
};

HashOutcome hashFile(const QString &path, std::shared_ptr<const BodyFile> opened, qint64 size,
                     std::shared_ptr<StopSignal> stop) {
    try {
        const std::atomic<bool> *flag = stop ? &stop->flag() : nullptr;
        return {opened ? sha256Hex(*opened, size, flag) : sha256Hex(path, size, flag), nullptr};
    } catch (...) {
        return {QString(), std::current_exception()};
    }
}

// The body bytes before the file's own in a multipart body.
qint64 framingBeforeFile(const HttpBody &body) {
    qint64 before = 0;
    for (const HttpBody::Part &part : body.parts()) {
        if (std::holds_alternative<HttpBody::FileRange>(part)) {
            break;
        }
        before += std::get<QByteArray>(part).size();
    }
    return before;
}

// Reports the file bytes of `body` (a piece of `length` bytes at `offset` of a
// file of `fileSize`) that the server took, leaving the multipart framing out.
std::function<void(qint64, qint64)> pieceProgress(const UploadControl &control, const HttpBody &body,
                                                  qint64 offset, qint64 length, qint64 fileSize) {
    if (!control.progress) {
        return {};
    }
    const qint64 framing = framingBeforeFile(body);
    return [progress = control.progress, framing, offset, length, fileSize](qint64 sent, qint64) {
        progress({offset + std::clamp<qint64>(sent - framing, 0, length), fileSize, false});
    };
}

void report(const UploadControl &control, const UploadProgress &progress) {
    if (control.progress) {
        control.progress(progress);
    }
}

void throwIfStopped(const UploadControl &control) {
    if (control.stop && control.stop->isStopped()) {
        throw UploadError::stopped();
    }
}

// A wait on the clock that a stop ends early. The stop resumes the waiter
// from the event loop, never from inside StopSignal::stop.
struct StoppableWait {
    struct Shared {
        std::coroutine_handle<> waiter;
        bool resumed = false;
        TimerHandle timer;
        std::shared_ptr<StopSignal> stop;
        quint64 key = 0;
    };
    Clock &clock;
    Milliseconds delay;
    std::shared_ptr<StopSignal> stop;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    bool await_ready() const noexcept { return stop->isStopped(); }
    void await_suspend(std::coroutine_handle<> waiter) {
        shared->waiter = waiter;
        shared->stop = stop;
        shared->timer = clock.singleShot(delay, [state = shared] {
            if (!std::exchange(state->resumed, true)) {
                state->stop->forget(state->key);
                state->waiter.resume();
            }
        });
        const auto stopped = [state = shared] {
            if (!std::exchange(state->resumed, true)) {
                state->timer.cancel();
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [waiter = state->waiter] { waiter.resume(); },
                    Qt::QueuedConnection);
            }
        };
        shared->key = stop->listen(stopped);
        // Stopped while the timer was being set up: the listener came too late.
        if (stop->isStopped()) {
            stopped();
        }
    }
    void await_resume() const {
        if (stop->isStopped()) {
            throw UploadError::stopped();
        }
    }
};

} // namespace

UploadManager::UploadManager(HttpTransport &network, NetworkMonitor &monitor, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_clock(clock) {
    // Qt delivers monitor updates on this thread, in order; the latest wins.
    connect(&monitor, &NetworkMonitor::pathUpdated, this, &UploadManager::setOnline);
}

UploadManager &UploadManager::shared() {
    static SystemNetworkMonitor *monitor = new SystemNetworkMonitor();
    static UploadManager *manager =
        new UploadManager(CurlTransport::shared(), *monitor, SystemClock::shared());
    return *manager;
}

void UploadManager::setOnline(bool online) {
    if (m_isOnline != online) {
        m_isOnline = online;
        Q_EMIT isOnlineChanged();
    }
}

QCoro::Task<UploadResponse> UploadManager::upload(QUrl fileURL, QString token, std::optional<QString> spaceId,
                                                  UploadControl control,
                                                  std::optional<FileIdentity> identity) {
    throwIfStopped(control);
    if (!m_isOnline) {
        throw UploadError::noInternet();
    }
    if (!isAcceptedFile(fileURL)) {
        throw UploadError::invalidFileType();
    }
    // What was added is opened once, and everything sent is read from it.
    std::optional<OpenedFile> opened;
    if (identity) {
        opened = openIdentifiedFile(*identity);
    }
    // Nothing past this size is ever read: the file may grow while it is sent.
    const qint64 size = opened ? opened->stamp.size : regularFileSize(fileURL.toLocalFile());
    if (size > maxFileSize) {
        throw UploadError::fileTooLarge();
    }
    const OpenedFile *file = opened ? &*opened : nullptr;
    // A piece sent again counts from its start; the bar stays where it was.
    UploadControl steady = control;
    if (control.progress) {
        steady.progress = [progress = control.progress,
                           shown = std::make_shared<UploadProgress>()](const UploadProgress &next) {
            *shown = notBehind(*shown, next);
            progress(*shown);
        };
    }
    if (size <= chunkedUploadThreshold) {
        co_return co_await uploadDirect(fileURL, size, token, spaceId, steady, file);
    }
    co_return co_await uploadChunked(fileURL, size, token, spaceId, steady, file);
}

QCoro::Task<UploadResponse> UploadManager::uploadDirect(const QUrl &fileURL, qint64 fileSize,
                                                        const QString &token,
                                                        const std::optional<QString> &spaceId,
                                                        const UploadControl &control,
                                                        const OpenedFile *preopened) {
    const QString path = fileURL.toLocalFile();
    const QString boundary = Multipart::newBoundary();
    // The file's bytes are read while they are sent: never held in memory, and
    // never more than the size accepted above.
    const OpenedFile opened = preopened ? *preopened : openRegularFile(path);
    const QUrl url = AppConfig::uploadsURL();
    const QByteArray contentType = "multipart/form-data; boundary=" + boundary.toUtf8();
    HttpRequest request = AppConfig::apiRequest(url, token, AppConfig::Timeout::uploads, contentType);
    request.mayRepeat = false; // each one stores a document
    request.body = Multipart::directBody(boundary, spaceId, fileURL.fileName(),
                                         mimeType(fileExtension(fileURL)), {opened.file, 0, fileSize});
    request.stop = control.stop;
    request.onBodyProgress = pieceProgress(control, *request.body, 0, fileSize, fileSize);
    report(control, {0, fileSize, false});
    const Answer answer = co_await sendRequest(request);
    // A refusal says what the user must do (sign in again, fix the request)
    // and stored nothing, whatever happened to the file meanwhile.
    validateResponse(answer);
    report(control, {fileSize, fileSize, false});
    // Written to while it was sent, the file may have gone out as a mix of old
    // and new bytes, whatever the service made of them.
    if (stampOf(*opened.file) != opened.stamp) {
        throw UploadError::fileChanged();
    }
    co_return UploadResponse::decode(answer.body);
}

QCoro::Task<UploadResponse> UploadManager::uploadChunked(const QUrl &fileURL, qint64 fileSize,
                                                         const QString &token,
                                                         const std::optional<QString> &spaceId,
                                                         const UploadControl &control,
                                                         const OpenedFile *preopened) {
    const QString path = fileURL.toLocalFile();
    const QString fileName = fileURL.fileName();
    const QString contentType = mimeType(fileExtension(fileURL));

    // Hashing 100 MiB takes a noticeable fraction of a second; a worker keeps
    // the dock responsive meanwhile.
    // The bar shows the checksum as a wait of its own; a stop ends it
    // between two blocks.
    report(control, {0, fileSize, true});
    const std::shared_ptr<const BodyFile> opened = preopened ? preopened->file : nullptr;
    QFuture<HashOutcome> hashing = QtConcurrent::run(&hashFile, path, opened, fileSize, control.stop);
    const HashOutcome hashed = co_await hashing;
    if (hashed.failure) {
        std::rethrow_exception(hashed.failure);
    }
    throwIfStopped(control);
    report(control, {0, fileSize, false});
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
    HttpRequest initRequest =
        AppConfig::apiRequest(initURL, token, AppConfig::Timeout::chunkedInit, "application/json");
    initRequest.body = HttpBody(QJsonDocument(init).toJson(QJsonDocument::Compact));
    initRequest.stop = control.stop;
    const Answer initAnswer = co_await sendRequest(initRequest);
    validateResponse(initAnswer);
    const ChunkedSession session = ChunkedSessionResponse::decode(initAnswer.body).session;
    if (session.totalChunks < 0) {
        // No loop can send a negative number of pieces; the answer is unusable.
        throw UploadError::invalidResponse();
    }
    // The id goes into the URLs of the pieces and of `complete`, which carry
    // the token: anything but one plain segment could send them elsewhere.
    if (!ChunkedSession::isPlainId(session.id)) {
        throw UploadError::invalidResponse();
    }

    {
        const std::shared_ptr<const BodyFile> file = opened ? opened : openRegularFile(path).file;
        for (qint64 index = 0; index < session.totalChunks; ++index) {
            // Exactly the bytes the checksum covers: a file that grew is sent
            // as it was, one that shrank fails before anything is completed.
            const qint64 offset = index * chunkSize;
            const qint64 length = std::min<qint64>(chunkSize, fileSize - offset);
            if (length <= 0) {
                throw UploadError::fileReadError();
            }
            // The piece is read from the file while it is sent, on every attempt.
            const HttpBody::FileRange piece{file, offset, length};
            co_await uploadChunkWithRetry(session.id, index, piece, token, control, fileSize);
        }
    }
    // A stopped upload is abandoned: the session is never completed.
    throwIfStopped(control);

    const QUrl completeURL = AppConfig::chunkedCompleteURL(session.id);
    HttpRequest completeRequest =
        AppConfig::apiRequest(completeURL, token, AppConfig::Timeout::chunkedComplete);
    completeRequest.mayRepeat = false; // it stores the document
    completeRequest.stop = control.stop;
    const Answer answer = co_await sendRequest(completeRequest);
    validateResponse(answer);
    co_return UploadResponse::decode(answer.body);
}

QCoro::Task<void> UploadManager::uploadChunkWithRetry(const QString &sessionId, qint64 index,
                                                      const HttpBody::FileRange &piece,
                                                      const QString &token,
                                                      const UploadControl &control, qint64 fileSize) {
    const QUrl url = AppConfig::chunkURL(sessionId);
    for (int attempt = 0;; ++attempt) {
        const QString boundary = Multipart::newBoundary();
        const QByteArray contentType = "multipart/form-data; boundary=" + boundary.toUtf8();
        HttpRequest request = AppConfig::apiRequest(url, token, AppConfig::Timeout::chunk, contentType);
        request.body = Multipart::chunkBody(boundary, index, piece);
        request.stop = control.stop;
        request.onBodyProgress = pieceProgress(control, *request.body, piece.offset, piece.length, fileSize);
        report(control, {piece.offset, fileSize, false});
        try {
            const Answer answer = co_await sendRequest(request);
            validateResponse(answer);
            // The answer is the service's own count: the whole piece is in.
            report(control, {piece.offset + piece.length, fileSize, false});
            co_return;
        } catch (const UploadError &error) {
            // A file that changed under the upload stays changed: no retry.
            const bool final = error.kind() == UploadError::Kind::unauthorized ||
                               error.kind() == UploadError::Kind::validationFailed ||
                               error.kind() == UploadError::Kind::fileReadError ||
                               error.kind() == UploadError::Kind::stopped ||
                               attempt == maxChunkAttempts - 1;
            if (final) {
                throw;
            }
        } catch (const CancellationError &) {
            throw;
        } catch (const FileSystemError &) {
            throw;
        } catch (const std::exception &) {
            if (attempt == maxChunkAttempts - 1) {
                throw;
            }
        }
        const std::chrono::milliseconds wait = std::chrono::seconds(1 << attempt);
        co_await waitUnlessStopped(wait, control);
    }
}

QCoro::Task<void> UploadManager::waitUnlessStopped(Milliseconds delay, const UploadControl &control) {
    if (!control.stop) {
        co_await m_clock.sleep(delay);
        co_return;
    }
    StoppableWait wait{m_clock, delay, control.stop};
    co_await wait;
}

QCoro::Task<UploadManager::Answer> UploadManager::sendRequest(HttpRequest &request) {
    request.method = QByteArrayLiteral("POST");
    const HttpResult result = co_await m_network.send(request);
    if (result.transportError == TransportFailure::bodyUnreadable) {
        const auto &parts = request.body->parts();
        const auto file = std::find_if(parts.begin(), parts.end(), [](const HttpBody::Part &part) {
            return std::holds_alternative<HttpBody::FileRange>(part);
        });
        const QString path =
            file != parts.end() ? std::get<HttpBody::FileRange>(*file).file->path() : QString();
        throwFileError(path, QStringLiteral("read"), result.transportDescription);
    }
    if (result.transportError == TransportFailure::stopped) {
        throw UploadError::stopped();
    }
    if (result.failedInTransport()) {
        throw *transportError(result.transportError, result.transportDescription, request);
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

std::optional<UploadError> UploadManager::transportError(TransportFailure failure, const QString &description,
                                                         const HttpRequest &request) {
    switch (failure) {
    case TransportFailure::none:
        return std::nullopt;
    // No connection could be made: nothing went out.
    case TransportFailure::noRoute:
        return UploadError::noInternet();
    // Lost after it was made (a reset or close mid-transfer, or a close before
    // any answer): the service may have stored what it read. Lost init or
    // pieces store nothing; sending again starts another session.
    case TransportFailure::connectionLost:
        return UploadError::noInternet(request.mayRepeat ? UploadError::Delivery::notStored
                                                         : UploadError::Delivery::mayBeStored);
    case TransportFailure::answerTooLarge:
        return UploadError::invalidResponse();
    case TransportFailure::timedOut:
        return UploadError::timeout();
    // The file changed under the upload; what was accepted cannot be sent.
    case TransportFailure::bodyEndedEarly:
    case TransportFailure::bodyUnreadable:
        return UploadError::fileReadError();
    // A refusal names itself ("Connection refused"), like the rest.
    case TransportFailure::stopped:
        return UploadError::stopped();
    case TransportFailure::refused:
    case TransportFailure::other:
        return UploadError::networkError(description);
    }
    Q_UNREACHABLE();
}

} // namespace dropvane
