/*
 * Gives each account test its own server, storage and network manager, all in the test's process.
 * The helpers form a chain: initUpload, directUpload and postSignIn shape a body, post adds its
 * content type, request adds the URL and the bearer token, and finish waits for the answer. A test
 * posts a sign-in, cuts the token out of the redirect with tokenFrom and hands it to later calls.
 * The helpers use m_service and m_nam unchecked, so they work only between init and cleanup.
 */
#pragma once

// A development service on a loopback port over a throwaway directory, with
// requests that keep a sign-in's redirect for the test to read. Its init slot
// sets each test up; QtTest runs it for the test class built on it.
#include "AccountsStore.h"
#include "DemoAccount.h"
#include "DevService.h"
#include "DevServiceReply.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

#include <memory>

namespace dropvane::test {

using devservice::AccountsStore;
using devservice::DevService;
using devservice::Fault;
using devservice::SpaceRecord;
using devservice::UserRecord;

inline const QString Callback = QStringLiteral("dropvaneapp://callback");

// An unreadable path and an empty file both read as empty.
inline QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An unset role or colour stays distinct from one set to an empty value.
inline SpaceRecord space(const QString &id, const QString &name, bool canUpload,
                         std::optional<QString> role = {}, std::optional<QStringList> colour = {},
                         bool active = false) {
    SpaceRecord s;
    s.id = id;
    s.name = name;
    s.type = QStringLiteral("personal");
    s.role = std::move(role);
    s.canUpload = canUpload;
    s.colour = std::move(colour);
    s.active = active;
    return s;
}

// Names and values are escaped before QUrlQuery sees them, because it leaves a plus sign alone and
// a form decoder reads that as a space: "a+b" goes out as "a%2Bb".
inline QByteArray form(const QList<QPair<QString, QString>> &items) {
    QUrlQuery q;
    for (const auto &item : items)
        q.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(item.first)),
                       QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
    return q.query(QUrl::FullyEncoded).toLatin1();
}

// The token from a sign-in redirect; empty if the location is not the expected callback.
inline QByteArray tokenFrom(const QByteArray &location, const QString &callback = Callback) {
    const QByteArray prefix = callback.toUtf8() + (callback.contains(u'?') ? "&token=" : "?token=");
    if (!location.startsWith(prefix))
        return {};
    // Everything after the prefix counts as the token, so it must be the last parameter of the
    // redirect.
    return QByteArray::fromPercentEncoding(location.mid(prefix.size()));
}

class DevServiceAccountsFixture : public QObject {
    Q_OBJECT

protected:
    // The service stores its data under m_dir, so the directory is declared first and destroyed
    // last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DevService> m_service;
    std::unique_ptr<QNetworkAccessManager> m_nam;

    AccountsStore &accounts() { return m_service->accounts(); }

    // An empty token leaves the Authorization header out, which makes the request anonymous.
    QNetworkRequest request(const QString &path, const QByteArray &token = {}) const {
        QNetworkRequest req(m_service->baseUrl().resolved(QUrl(path)));
        if (!token.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + token);
        // A sign-in answers with a redirect to the application, which the test inspects instead.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        return req;
    }

    Reply get(const QString &path, const QByteArray &token = {}) {
        return finish(m_nam->get(request(path, token)));
    }

    Reply post(const QString &path, const QByteArray &token, const QByteArray &body = {},
               const QByteArray &contentType = {}) {
        QNetworkRequest req = request(path, token);
        if (!contentType.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        return finish(m_nam->post(req, body));
    }

    Reply postSignIn(const QList<QPair<QString, QString>> &items) {
        return post(QStringLiteral("auth/native"), {}, form(items), "application/x-www-form-urlencoded");
    }

    // Opens a session for a one-byte file without sending the byte; size, chunk size and the
    // checksum of "x" agree with each other.
    Reply initUpload(const QByteArray &token, const QString &spaceId) {
        const QJsonObject init{
            {QStringLiteral("filename"), QStringLiteral("a.pdf")},
            {QStringLiteral("size"), 1},
            {QStringLiteral("mime_type"), QStringLiteral("application/pdf")},
            {QStringLiteral("checksum"),
             QString::fromLatin1(QCryptographicHash::hash("x", QCryptographicHash::Sha256).toHex())},
            {QStringLiteral("chunk_size"), 1},
            {QStringLiteral("space_id"), spaceId},
        };
        return post(QStringLiteral("api/v1/uploads/chunked/init"), token, QJsonDocument(init).toJson(),
                    "application/json");
    }

    // The line break before each delimiter belongs to the delimiter, so the file's content is
    // exactly the four bytes "%PDF".
    Reply directUpload(const QByteArray &token, const QByteArray &spaceId) {
        const QByteArray b = "b0undary";
        const QByteArray body = "--" + b + "\r\nContent-Disposition: form-data; name=\"space_id\"\r\n\r\n" +
                                spaceId + "\r\n--" + b +
                                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n"
                                "Content-Type: application/pdf\r\n\r\n%PDF\r\n--" +
                                b + "--\r\n";
        return post(QStringLiteral("api/v1/uploads"), token, body, "multipart/form-data; boundary=" + b);
    }

private Q_SLOTS:
    // A failed check ends init early, and QtTest then skips the test function.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_service = std::make_unique<DevService>(m_dir->path());
        QVERIFY(m_service->accounts().isOpen());
        QVERIFY(m_service->listen());
        m_nam = std::make_unique<QNetworkAccessManager>();
    }

    // Runs against the order of creation: the client goes while its server still exists, and the
    // server goes before its directory is deleted.
    void cleanup() {
        m_nam.reset();
        m_service.reset();
        m_dir.reset();
    }
};

} // namespace dropvane::test
