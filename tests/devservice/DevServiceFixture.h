/*
 * Runs the HTTP service and its client in one process and gives tests two ways to talk to it. Most
 * helpers shape a body, pass it through post to QNetworkAccessManager and get a plain Reply from
 * finish; readRawResponse serves tests that write to a socket themselves to see the framing Qt
 * hides. A chunked upload goes from initSession through sendChunk to complete, tied together by
 * the session id the test reads from the first answer. The token made in init signs these requests
 * unless a test passes another.
 */
#pragma once

// A development service on a loopback port over a throwaway directory, with a
// token of its own, and the requests and forms the tests send it. Its init slot
// sets each test up; QtTest runs it for the test class built on it.
#include "DevService.h"
#include "DevServiceReply.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

namespace dropvane::test {

using devservice::DevService;
using devservice::Fault;

// buildForm copies these fields unescaped, so a quote or line break in a name must be encoded
// beforehand, as encodeFilename does.
struct FormPart {
    QByteArray name;
    QByteArray rawFilename; // as written on the wire; empty for a plain field
    QByteArray contentType;
    QByteArray data;
};

// Written the way our client writes forms: a UUID boundary and '"', CR, LF in file names as %22, %0D, %0A.
inline QByteArray encodeFilename(const QString &name) {
    QByteArray out;
    // Comparing single bytes is enough, since UTF-8 uses no ASCII byte inside a longer character.
    // A percent sign stays as it is.
    for (char c : name.toUtf8()) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

inline QByteArray buildForm(const QByteArray &boundary, const QList<FormPart> &parts) {
    QByteArray body;
    for (const FormPart &p : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + '"';
        if (!p.rawFilename.isEmpty())
            body += "; filename=\"" + p.rawFilename + '"';
        body += "\r\n";
        if (!p.contentType.isEmpty())
            body += "Content-Type: " + p.contentType + "\r\n";
        // The first line break makes the blank line that ends the part's headers; the last one
        // belongs to the next delimiter and not to the data.
        body += "\r\n" + p.data + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

// The fixed seed gives the same bytes on each call, so a shorter result is a prefix of a longer
// one.
inline QByteArray randomBytes(qsizetype n) {
    QByteArray data(n, Qt::Uninitialized);
    QRandomGenerator gen(4711);
    for (char &c : data)
        c = char(gen.bounded(256));
    return data;
}

inline QByteArray sha256Hex(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

inline QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads one response off a raw socket: the head, then Content-Length bytes of body.
inline QByteArray readRawResponse(QTcpSocket &socket, QByteArray &pending) {
    // Gives the length of the first whole response in pending, or -1 while more bytes are needed.
    const auto responseSize = [&]() -> qsizetype {
        const qsizetype headEnd = pending.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return -1;
        static const QRegularExpression lengthRe(QStringLiteral("\r\nContent-Length: (\\d+)\r\n"),
                                                 QRegularExpression::CaseInsensitiveOption);
        // The two extra bytes keep the line break of the last header, without which the pattern
        // would miss a Content-Length in that place. With no such header the body counts as empty,
        // as for a 204.
        const auto m = lengthRe.match(QString::fromLatin1(pending.left(headEnd + 2)));
        const qsizetype total = headEnd + 4 + (m.hasMatch() ? m.captured(1).toLongLong() : 0);
        return pending.size() >= total ? total : -1;
    };
    // The wait runs the event loop, which the service in this process needs in order to answer.
    const bool complete = QTest::qWaitFor(
        [&] {
            pending += socket.readAll();
            return responseSize() >= 0;
        },
        5000);
    if (!complete)
        return {};
    // One read may bring several responses; the rest stays in pending for the next call.
    const QByteArray response = pending.left(responseSize());
    pending.remove(0, response.size());
    return response;
}

class DevServiceFixture : public QObject {
    Q_OBJECT

protected:
    // Declared in order of dependence, so that destruction removes the directory last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DevService> m_service;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    QByteArray m_token;

    QNetworkRequest request(const QString &path, const QByteArray &token) const {
        QNetworkRequest req(m_service->baseUrl().resolved(QUrl(path)));
        if (!token.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + token);
        return req;
    }

    // A null token means m_token, while an empty but non-null one, QByteArray(""), sends no
    // Authorization header at all.
    Reply post(const QString &path, const QByteArray &body,
               const QByteArray &contentType = "application/json", QByteArray token = {}) {
        QNetworkRequest req = request(path, token.isNull() ? m_token : token);
        if (!contentType.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        return finish(m_nam->post(req, body));
    }

    Reply postForm(const QString &path, const QList<FormPart> &parts, const QByteArray &token = {}) {
        const QByteArray boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
        return post(path, buildForm(boundary, parts), "multipart/form-data; boundary=" + boundary, token);
    }

    // Only the size and checksum of the data are sent. A given checksum replaces the computed one,
    // so a test can declare a wrong one.
    Reply initSession(const QString &filename, const QByteArray &data, qint64 chunkSize,
                      const QByteArray &checksum = {}) {
        const QJsonObject init{
            {QStringLiteral("filename"), filename},
            {QStringLiteral("size"), qint64(data.size())},
            {QStringLiteral("mime_type"), QStringLiteral("application/pdf")},
            {QStringLiteral("checksum"),
             QString::fromLatin1(checksum.isEmpty() ? sha256Hex(data) : checksum)},
            {QStringLiteral("chunk_size"), chunkSize},
        };
        return post(QStringLiteral("api/v1/uploads/chunked/init"), QJsonDocument(init).toJson());
    }

    // The index is text, so that a test can also send "x", "-1" or nothing.
    Reply sendChunk(const QString &sessionId, const QByteArray &index, const QByteArray &data,
                    const QByteArray &token = {}) {
        return postForm(
            QStringLiteral("api/v1/uploads/chunked/%1/chunk").arg(sessionId),
            {{"index", {}, {}, index}, {"chunk", "chunk_" + index, "application/octet-stream", data}}, token);
    }

    Reply complete(const QString &sessionId, const QByteArray &token = {}) {
        return post(QStringLiteral("api/v1/uploads/chunked/%1/complete").arg(sessionId), {}, {}, token);
    }

    // Also empty when the directory does not exist.
    QStringList storedUploads() const {
        return QDir(m_dir->filePath(QStringLiteral("uploads"))).entryList(QDir::Files);
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_service = std::make_unique<DevService>(m_dir->path());
        // Id128 gives 32 hex digits without braces or hyphens, fit for a header value.
        m_token = QUuid::createUuid().toByteArray(QUuid::Id128);
        m_service->addToken(m_token, QStringLiteral("tester"));
        QVERIFY(m_service->listen());
        // The port is known only after listen, and baseUrl depends on it.
        QVERIFY(m_service->port() != 0);
        QCOMPARE(m_service->baseUrl(), QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_service->port())));
        m_nam = std::make_unique<QNetworkAccessManager>();
    }

    // The client is dropped before the server, and the server before the directory it writes to.
    void cleanup() {
        m_nam.reset();
        m_service.reset();
        m_dir.reset();
    }
};

} // namespace dropvane::test
