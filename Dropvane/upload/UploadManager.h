#pragma once

#include "FileAcceptance.h"
#include "Multipart.h"
#include "RegularFile.h"
#include "UploadError.h"
#include "UploadProgress.h"
#include "UploadRecords.h"

#include "platform/Clock.h"
#include "platform/HttpTransport.h"
#include "platform/StopSignal.h"

#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace dropvane {

class Clock;
class NetworkMonitor;

// What the caller of one upload holds on to: a stop that ends it at once
// (failing with UploadError::stopped), and where its progress goes (on the
// main thread, as often as the service takes bytes, never going back within
// one upload). Both may be empty.
struct UploadControl {
    std::shared_ptr<StopSignal> stop;
    std::function<void(const UploadProgress &)> progress;
};

// Turns one local file into a stored upload: the connectivity gate, the type and
// size rules, a single multipart request up to 20 MiB and the chunked protocol
// above it. It keeps no state between uploads apart from `isOnline`.
class UploadManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY isOnlineChanged)
public:
    static constexpr qint64 maxFileSize = FileLimits::maxFileSize;
    static constexpr qint64 chunkedUploadThreshold = FileLimits::chunkedUploadThreshold;
    static constexpr qint64 chunkSize = FileLimits::chunkSize;
    static constexpr int maxChunkAttempts = 3;

    // The collaborators must outlive the manager. The monitor's updates are
    // applied in arrival order.
    UploadManager(HttpTransport &network, NetworkMonitor &monitor, Clock &clock, QObject *parent = nullptr);

    // The process-wide instance on the real network, monitor and clock.
    static UploadManager &shared();

    bool isOnline() const { return m_isOnline; }

    // Uploads the file to the given space (or the default inbox). Throws
    // UploadError, or the file system's or decoder's error.
    // With an `identity`, the file is sent only if it is still the one that was
    // added (UploadError::fileReplaced otherwise), read from one descriptor
    // opened without following links.
    QCoro::Task<UploadResponse> upload(QUrl fileURL, QString token, std::optional<QString> spaceId,
                                       UploadControl control = {},
                                       std::optional<FileIdentity> identity = std::nullopt);

    // An HTTP answer: its status and whole body.
    struct Answer {
        int status = 0;
        QByteArray body;
    };

    // Throws the UploadError the status calls for; returns for 2xx.
    static void validateResponse(const Answer &answer);
    // The UploadError for a transport failure, or nothing when there was an
    // HTTP answer that validateResponse must judge. `request` says which request
    // failed: one that may not repeat is the one that stores (the direct upload,
    // `complete`), so losing its connection may have stored the file.
    static std::optional<UploadError> transportError(TransportFailure failure, const QString &description,
                                                     const HttpRequest &request = {});

Q_SIGNALS:
    void isOnlineChanged();

private:
    // The steps take references: each is awaited at once by its caller, whose
    // frame keeps the arguments alive. (GCC 12 can destroy temporaries of a
    // co_await expression twice, so coroutines here await named values only.)
    // `opened`: the file already open, or null to open it by its path.
    QCoro::Task<UploadResponse> uploadDirect(const QUrl &fileURL, qint64 fileSize, const QString &token,
                                             const std::optional<QString> &spaceId,
                                             const UploadControl &control, const OpenedFile *opened);
    QCoro::Task<UploadResponse> uploadChunked(const QUrl &fileURL, qint64 fileSize, const QString &token,
                                              const std::optional<QString> &spaceId,
                                              const UploadControl &control, const OpenedFile *opened);
    QCoro::Task<void> uploadChunkWithRetry(const QString &sessionId, qint64 index,
                                           const HttpBody::FileRange &piece, const QString &token,
                                           const UploadControl &control, qint64 fileSize);
    // The clock's wait, ended early (with UploadError::stopped) by a stop.
    QCoro::Task<void> waitUnlessStopped(Milliseconds delay, const UploadControl &control);
    // Sends a POST; a file of its body that cannot be read fails with the
    // file system's words.
    QCoro::Task<Answer> sendRequest(HttpRequest &request);

    void setOnline(bool online);

    HttpTransport &m_network;
    Clock &m_clock;
    bool m_isOnline = true;
};

} // namespace dropvane
