#pragma once

// The upload engine over the real devservice on loopback, with a network
// monitor and a clock of the test's own. Its init slot sets each test up;
// QtTest runs it for the test class built on it.
#include "DevService.h"
#include "HttpServer.h"
#include "LoopbackTransport.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/NetworkMonitor.h"
#include "platform/StopSignal.h"
#include "service/AppConfig.h"
#include "upload/UploadManager.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

#include <memory>
#include <optional>

namespace dropvane::test {

using devservice::RecordedRequest;

inline const QByteArray token = "test-token-7f3a";
inline constexpr qint64 MiB = 1024 * 1024;

inline QByteArray boundaryOf(const RecordedRequest &r) {
    const QByteArray type = r.header("Content-Type");
    const QByteArray prefix = "multipart/form-data; boundary=";
    return type.startsWith(prefix) ? type.mid(prefix.size()) : QByteArray();
}

inline QByteArray expectedChunkBody(const QByteArray &b, qint64 index, const QByteArray &piece) {
    const QByteArray i = QByteArray::number(index);
    return "--" + b + "\r\nContent-Disposition: form-data; name=\"index\"\r\n\r\n" + i + "\r\n--" + b +
           "\r\nContent-Disposition: form-data; name=\"chunk\"; filename=\"chunk_" + i +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + piece + "\r\n--" + b + "--\r\n";
}

// Where the stop comes in: the first body bytes of a direct upload, the
// checksum of a chunked one, its second piece, or the wait before a piece is
// sent again.
enum class StopAt { firstBytes, hashing, secondPiece, retryWait };

inline QString sha256Of(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class UploadManagerFixture : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<devservice::DevService> m_service;
    std::unique_ptr<LoopbackTransport> m_network;
    std::unique_ptr<FakeNetworkMonitor> m_monitor;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<UploadManager> m_manager;

    Outcome<UploadResponse> upload(const QString &path, std::optional<QString> spaceId = std::nullopt) {
        return outcomeOf(m_manager->upload(QUrl::fromLocalFile(path), QString::fromLatin1(token), spaceId));
    }
    QList<RecordedRequest> requests() const { return m_service->requests(); }
    QByteArray storedBytes(const QString &uploadId) const {
        QFile file(m_service->storedFilePath(uploadId));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    void init() {
        m_files = std::make_unique<QTemporaryDir>();
        m_data = std::make_unique<QTemporaryDir>();
        m_service = std::make_unique<devservice::DevService>(m_data->path());
        QVERIFY(m_service->listen());
        m_service->addToken(token);
        m_network = std::make_unique<LoopbackTransport>(m_service->baseUrl());
        m_monitor = std::make_unique<FakeNetworkMonitor>();
        m_clock = std::make_unique<ManualClock>();
        m_manager = std::make_unique<UploadManager>(*m_network, *m_monitor, *m_clock);
    }
    void cleanup() {
        m_manager.reset();
        m_clock.reset();
        m_monitor.reset();
        m_network.reset();
        m_service.reset();
        m_data.reset();
        m_files.reset();
    }
};

} // namespace dropvane::test
