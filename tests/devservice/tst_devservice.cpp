/*
 * Drives the development upload service over real HTTP and compares its answers, stored files and
 * recorded requests with what an upload client relies on. Most tests talk to m_service, the
 * service running inside the test, through m_nam and finish(); the framing and cut-off tests write
 * bytes to a QTcpSocket, since QNetworkAccessManager hides those details. Faults are queued with
 * injectFault() before the request they should hit and dropped with clearFaults() when some may be
 * left over. The last test starts the built executable and checks its command line, its output and
 * its shutdown.
 */
#include "DevServiceFixture.h"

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

using namespace dropvane::test;

using devservice::DevService;
using devservice::Fault;

// Tests count recorded requests and stored uploads from zero, and some leave recording off or
// files behind, so they depend on starting with a fresh service and data folder. Keep that when
// adding a slot: no test may build on what an earlier one left.
class DevServiceTest : public DevServiceFixture {
    Q_OBJECT

private Q_SLOTS:
    // Two requests sent one after the other must share a connection, which shows as equal
    // connectionId values in the request log. The same log then proves that method, target,
    // headers and body are kept as sent.
    void keepAliveServesSeveralRequestsOnOneConnection() {
        QSignalSpy recorded(m_service.get(), &DevService::requestRecorded);
        const Reply first = initSession(QStringLiteral("a.pdf"), "abc", 2);
        const Reply second = initSession(QStringLiteral("b.pdf"), "abcd", 2);
        QCOMPARE(first.status, 201);
        QCOMPARE(second.status, 201);
        QCOMPARE(recorded.size(), 2);

        const QList<devservice::RecordedRequest> requests = m_service->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].connectionId, requests[1].connectionId);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].target, QByteArray("/api/v1/uploads/chunked/init"));
        // Looked up in lower case here and in upper case below: header names match without regard
        // to case.
        QCOMPARE(requests[0].header("authorization"), "Bearer " + m_token);
        QVERIFY(requests[0].hasHeader("CONTENT-TYPE"));
        QVERIFY(!requests[0].hasHeader("X-Absent"));
        // The declared size comes from the content handed to initSession: "abcd" gives 4.
        QCOMPARE(QJsonDocument::fromJson(requests[1].body).object().value(QLatin1String("size")).toInt(), 4);
        QCOMPARE(first.header("Connection"), QByteArray("keep-alive"));
        QCOMPARE(first.header("Content-Type"), QByteArray("application/json"));

        m_service->clearRequests();
        // Switching recording off does not drop what is already logged, hence the clear before it.
        // The service must go on answering as usual while the log stays empty.
        m_service->setRecording(false);
        QCOMPARE(initSession(QStringLiteral("c.pdf"), "x", 1).status, 201);
        QVERIFY(m_service->requests().isEmpty());
    }

    // Checks the refusals that come before any upload logic: 401 for bad credentials, 404 for an
    // unknown path and 405 for a known path with the wrong method.
    void authenticationAndRouting() {
        // A missing token and an unknown one must get the same answer, byte for byte.
        for (const QByteArray &token : {QByteArray(""), QByteArray("not-a-token")}) {
            QNetworkRequest req = request(QStringLiteral("api/v1/uploads/chunked/init"), token);
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            const Reply r = finish(m_nam->post(req, QByteArray("{}")));
            QCOMPARE(r.status, 401);
            QCOMPARE(r.body, QByteArray("{\"message\":\"Unauthenticated.\"}"));
        }
        QNetworkRequest basic = request(QStringLiteral("api/v1/uploads"), {});
        // The token itself is valid, so only the scheme can be the reason for the refusal: nothing
        // but Bearer is accepted.
        basic.setRawHeader("Authorization", "Basic " + m_token);
        QCOMPARE(finish(m_nam->post(basic, QByteArray())).status, 401);

        const Reply unknown = post(QStringLiteral("api/v1/nothing-here"), "{}");
        QCOMPARE(unknown.status, 404);
        QCOMPARE(unknown.message(), QStringLiteral("Not found."));
        const Reply wrongMethod = finish(m_nam->get(request(QStringLiteral("api/v1/uploads"), m_token)));
        QCOMPARE(wrongMethod.status, 405);
        // A 405 has to name the methods the path does accept.
        QCOMPARE(wrongMethod.header("Allow"), QByteArray("POST"));
    }

    // Sends one multipart form and follows the file from the request to the disk: the answer
    // describes it, the generated id names it, and the stored bytes equal the sent ones.
    void directUploadStoresBytesUnderGeneratedId() {
        // Looks like the start of a multipart delimiter but carries another UUID. A parser that
        // stops at any CRLF and two dashes would cut the file here, after 300 KiB.
        const QByteArray boundaryLike =
            "\r\n--" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
        const QByteArray data = randomBytes(300 * 1024) + boundaryLike + randomBytes(1000);
        // Parent folder, quotes and a line break: the name must come back unchanged yet never
        // shape a path or break the part's header. The upper-case extension must be accepted too.
        const QString name = QStringLiteral("../Q3 \"final\"\r\nreport.PDF");
        const Reply r = postForm(
            QStringLiteral("api/v1/uploads"),
            {{"space_id", {}, {}, "space-7"}, {"file", encodeFilename(name), "application/pdf", data}});
        QCOMPARE(r.status, 201);
        QCOMPARE(r.message(), QStringLiteral("Upload successful"));
        const QJsonObject upload = r.json().value(QLatin1String("upload")).toObject();
        const QString id = upload.value(QLatin1String("id")).toString();
        QVERIFY(!QUuid::fromString(id).isNull());
        QCOMPARE(upload.value(QLatin1String("filename")).toString(), name);
        QCOMPARE(upload.value(QLatin1String("size")).toInteger(), data.size());
        // 307200 random bytes, 40 for the delimiter look-alike (4 + 36) and 1000 more make 308240;
        // divided by 1024 that is 301.0156, rounded to two decimals.
        QCOMPARE(upload.value(QLatin1String("size_formatted")).toString(), QStringLiteral("301.02 KB"));
        QCOMPARE(upload.value(QLatin1String("mime_type")).toString(), QStringLiteral("application/pdf"));
        QCOMPARE(upload.value(QLatin1String("status")).toString(), QStringLiteral("pending"));
        // True only for an explicit JSON null; a missing key would read as undefined and fail.
        QVERIFY(upload.value(QLatin1String("expires_at")).isNull());
        const QDateTime uploadedAt =
            QDateTime::fromString(upload.value(QLatin1String("uploaded_at")).toString(), Qt::ISODateWithMs);
        // Holds only if the text carries a UTC marker, as Qt reads an ISO time without a zone as
        // local time.
        QCOMPARE(uploadedAt.timeSpec(), Qt::UTC);
        QVERIFY(qAbs(uploadedAt.secsTo(QDateTime::currentDateTimeUtc())) < 60);

        // The client's file name is metadata only: the bytes sit under the generated id.
        QCOMPARE(storedUploads(), QStringList{id});
        QCOMPARE(m_service->storedFilePath(id), m_dir->filePath(QStringLiteral("uploads/") + id));
        QCOMPARE(readFile(m_service->storedFilePath(id)), data);
        // An unknown id gives an empty path, not a path to a file that does not exist.
        QVERIFY(m_service->storedFilePath(QStringLiteral("unknown")).isEmpty());
    }

    // Three forms that must be refused with 422 and the exact message a client would show, leaving
    // nothing in the upload folder.
    void directUploadValidation() {
        const Reply missing = postForm(QStringLiteral("api/v1/uploads"), {{"space_id", {}, {}, "s"}});
        QCOMPARE(missing.status, 422);
        QCOMPARE(missing.message(), QStringLiteral("The file field is required."));

        const Reply wrongType = postForm(QStringLiteral("api/v1/uploads"),
                                         {{"file", "setup.exe", "application/octet-stream", "MZ"}});
        QCOMPARE(wrongType.status, 422);
        QCOMPARE(wrongType.message(), QStringLiteral("The file must be a file of type: pdf, jpg, jpeg, png, "
                                                     "heic, tiff, tif, txt, doc, docx, rtf."));

        // One byte over the limit: also exercises a 100 MiB body end to end.
        m_service->setRecording(false);
        // The limit is 102400 * 1024 = 104857600 bytes. Recording is off so that the request log
        // does not hold on to a body of this size.
        const Reply tooBig = postForm(QStringLiteral("api/v1/uploads"),
                                      {{"file", "big.pdf", "application/pdf", QByteArray(104857601, 'x')}});
        QCOMPARE(tooBig.status, 422);
        QCOMPARE(tooBig.message(), QStringLiteral("The file may not be greater than 102400 kilobytes."));
        QVERIFY(storedUploads().isEmpty());
    }

    // Uploads a file in three chunks, out of order and with one repeat, then completes it and
    // compares the joined file with the source. Only an upload that puts chunks together by index,
    // not by arrival, passes.
    void chunkedRoundTrip() {
        const QByteArray data = randomBytes(150 * 1024 + 123);
        // 153723 bytes in chunks of 65536 make two full chunks and a last one of 22651, so three
        // in total.
        const qint64 chunkSize = 64 * 1024;
        const Reply init = initSession(QStringLiteral("scan.pdf"), data, chunkSize);
        QCOMPARE(init.status, 201);
        QCOMPARE(init.message(), QStringLiteral("Chunked upload session created"));
        const QJsonObject session = init.json().value(QLatin1String("session")).toObject();
        const QString id = session.value(QLatin1String("id")).toString();
        QCOMPARE(id, id.toLower());
        // QUuid::fromString also takes the form with braces, so their absence is checked
        // separately.
        QVERIFY(!QUuid::fromString(id).isNull() && !id.startsWith(QLatin1Char('{')));
        QCOMPARE(session.value(QLatin1String("chunk_size")).toInteger(), chunkSize);
        QCOMPARE(session.value(QLatin1String("total_chunks")).toInteger(), 3);
        const QDateTime expires =
            QDateTime::fromString(session.value(QLatin1String("expires_at")).toString(), Qt::ISODateWithMs);
        // Sessions live for 24 hours; the minute of slack covers the time between the server's
        // clock reading and this one.
        QVERIFY(qAbs(QDateTime::currentDateTimeUtc().addSecs(24 * 3600).secsTo(expires)) < 60);

        const Reply last = sendChunk(id, "2", data.mid(2 * chunkSize));
        QCOMPARE(last.status, 200);
        // Compared as text, so the key order counts; QJsonObject writes its keys sorted.
        QCOMPARE(last.body, QByteArray("{\"index\":2,\"message\":\"Chunk received\",\"received\":1}"));
        // Completing too early names the missing indexes and must leave the session open, as the
        // chunks below still go to the same id.
        const Reply early = complete(id);
        QCOMPARE(early.status, 422);
        QCOMPARE(early.message(), QStringLiteral("Missing chunks: 0, 1"));

        QCOMPARE(sendChunk(id, "0", data.left(chunkSize)).status, 200);
        const Reply again = sendChunk(id, "0", data.left(chunkSize)); // a retried chunk replaces itself
        // Counts distinct chunks, not requests: after 2, 0 and 0 again the number is 2.
        QCOMPARE(again.json().value(QLatin1String("received")).toInt(), 2);
        QCOMPARE(sendChunk(id, "1", data.mid(chunkSize, chunkSize))
                     .json()
                     .value(QLatin1String("received"))
                     .toInt(),
                 3);

        const Reply done = complete(id);
        QCOMPARE(done.status, 201);
        const QJsonObject upload = done.json().value(QLatin1String("upload")).toObject();
        QCOMPARE(upload.value(QLatin1String("filename")).toString(), QStringLiteral("scan.pdf"));
        QCOMPARE(upload.value(QLatin1String("mime_type")).toString(), QStringLiteral("application/pdf"));
        QCOMPARE(upload.value(QLatin1String("size")).toInteger(), data.size());
        QCOMPARE(readFile(m_service->storedFilePath(upload.value(QLatin1String("id")).toString())), data);
        // Completion must also clear away the chunks, or finished sessions would pile up on disk.
        QVERIFY(QDir(m_dir->filePath(QStringLiteral("chunks"))).isEmpty());

        // The session is consumed.
        QCOMPARE(complete(id).status, 404);
    }

    // Walks through the ways a chunked upload can fail: at the start of the session, at a single
    // chunk and at completion. None of them may leave a stored upload, which the last check
    // confirms for the whole test.
    void chunkedRejections() {
        const QByteArray data = randomBytes(10 * 1024);
        const Reply badInit = initSession(QStringLiteral("a.pdf"), data, 0);
        QCOMPARE(badInit.status, 422);
        QCOMPARE(
            post(QStringLiteral("api/v1/uploads/chunked/init"), "{\"filename\":\"a.pdf\",\"size\":\"10\"}")
                .status,
            422);
        // The declared size alone is enough for the refusal; no chunk has been sent yet.
        QCOMPARE(initSession(QStringLiteral("a.pdf"), QByteArray(104857601, 0), 1 << 20).message(),
                 QStringLiteral("The file may not be greater than 102400 kilobytes."));
        // Far too short for a SHA-256 in hex, so the session is refused at once instead of failing
        // at completion.
        QCOMPARE(initSession(QStringLiteral("a.pdf"), data, 1024, "ABC").status, 422);

        // Wrong checksum: every chunk accepted, completion refused.
        const QByteArray wrongSum = sha256Hex("something else");
        const QString id = initSession(QStringLiteral("a.pdf"), data, 4096, wrongSum)
                               .json()
                               .value(QLatin1String("session"))
                               .toObject()
                               .value(QLatin1String("id"))
                               .toString();
        QVERIFY(!id.isEmpty());
        // 10240 bytes in chunks of 4096 give indexes 0 to 2; mid() stops at the end of the data,
        // so the last chunk holds 2048 bytes.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(sendChunk(id, QByteArray::number(i), data.mid(i * 4096, 4096)).status, 200);
        const Reply mismatch = complete(id);
        QCOMPARE(mismatch.status, 422);
        QCOMPARE(mismatch.message(), QStringLiteral("Checksum mismatch."));

        // The first index past the end, a negative one, a word and an empty one all get the same
        // answer.
        for (const QByteArray &index : {QByteArray("3"), QByteArray("-1"), QByteArray("x"), QByteArray("")}) {
            const Reply r = sendChunk(id, index, "abc");
            QCOMPARE(r.status, 422);
            QCOMPARE(r.message(), QStringLiteral("Invalid chunk index."));
        }

        // A second token that is valid in itself: a session belongs to the token that opened it,
        // and for another token the answer is the same as for an id that does not exist.
        const QByteArray otherToken = "other-" + m_token;
        m_service->addToken(otherToken);
        for (const Reply &r :
             {sendChunk(id, "0", "abc", otherToken), complete(id, otherToken),
              sendChunk(QStringLiteral("00000000-0000-0000-0000-000000000000"), "0", "abc")}) {
            QCOMPARE(r.status, 404);
            QCOMPARE(r.message(), QStringLiteral("Upload session not found."));
        }

        // A short final chunk leaves the file short of the declared size.
        const QString shortId = initSession(QStringLiteral("b.pdf"), data, 8192)
                                    .json()
                                    .value(QLatin1String("session"))
                                    .toObject()
                                    .value(QLatin1String("id"))
                                    .toString();
        // Two chunks are expected, 8192 and 2048 bytes. The second brings only 100 and is still
        // accepted; the shortfall shows at completion, where 8292 bytes meet a declared 10240.
        QCOMPARE(sendChunk(shortId, "0", data.left(8192)).status, 200);
        QCOMPARE(sendChunk(shortId, "1", data.mid(8192, 100)).status, 200);
        QCOMPARE(complete(shortId).message(), QStringLiteral("Size mismatch."));
        QVERIFY(storedUploads().isEmpty());
    }

    // Lets the service report a chunk count that differs from the real one, so that a client can
    // be tested against a server that disagrees with its own arithmetic.
    void totalChunksOverride() {
        m_service->setTotalChunksOverride(7);
        const Reply init = initSession(QStringLiteral("a.txt"), "0123456789", 4);
        const QJsonObject session = init.json().value(QLatin1String("session")).toObject();
        QCOMPARE(session.value(QLatin1String("total_chunks")).toInt(), 7);
        // Only the reported count changes; the real number of chunks still bounds the index.
        const QString id = session.value(QLatin1String("id")).toString();
        // Ten bytes in chunks of 4 need three, so index 3 is out of range although the answer
        // spoke of seven.
        QCOMPARE(sendChunk(id, "3", "x").status, 422);
        m_service->setTotalChunksOverride(std::nullopt);
        QCOMPARE(initSession(QStringLiteral("a.txt"), "0123456789", 4)
                     .json()
                     .value(QLatin1String("session"))
                     .toObject()
                     .value(QLatin1String("total_chunks"))
                     .toInt(),
                 3);
    }

    // Shows how a status fault picks its requests: pathContains filters first, skip lets that many
    // matches through, then count matches get the prepared answer, and after that the service is
    // back to normal.
    void statusFault() {
        Fault fault;
        fault.kind = Fault::Kind::Status;
        fault.pathContains = "/chunked/init";
        fault.skip = 1;
        fault.count = 2;
        fault.status = 503;
        fault.body = "{\"message\":\"Down for maintenance.\"}";
        fault.headers = {{"Retry-After", "7"}};
        m_service->injectFault(fault);

        QCOMPARE(post(QStringLiteral("api/v1/nothing"), "{}").status, 404); // other paths are not counted
        QCOMPARE(initSession(QStringLiteral("a.pdf"), "x", 1).status, 201); // skipped
        // With skip 1 and count 2, the second and third matching requests fail and the fourth
        // succeeds again.
        for (int i = 0; i < 2; ++i) {
            const Reply r = initSession(QStringLiteral("a.pdf"), "x", 1);
            QCOMPARE(r.status, 503);
            QCOMPARE(r.message(), QStringLiteral("Down for maintenance."));
            QCOMPARE(r.header("Retry-After"), QByteArray("7"));
        }
        QCOMPARE(initSession(QStringLiteral("a.pdf"), "x", 1).status, 201);

        // Resets path, skip, count, body and headers to their defaults, so this fault hits the
        // next request whatever its path and answers with the built-in body.
        fault = {};
        fault.status = 500;
        m_service->injectFault(fault);
        const Reply defaultBody = initSession(QStringLiteral("a.pdf"), "x", 1);
        QCOMPARE(defaultBody.status, 500);
        QCOMPARE(defaultBody.body, QByteArray("{\"message\":\"Injected failure\"}"));

        // Faults stand for trouble on the way to the API, so they come before authentication.
        fault.status = 502;
        fault.count = 5;
        m_service->injectFault(fault);
        QNetworkRequest anonymous = request(QStringLiteral("api/v1/uploads"), {});
        // Without the fault this request would get 401, as it carries no token.
        QCOMPARE(finish(m_nam->post(anonymous, QByteArray())).status, 502);
        // One of the five failures is used up; the other four would hit the next request.
        m_service->clearFaults();
        QCOMPARE(initSession(QStringLiteral("a.pdf"), "x", 1).status, 201);
    }

    // A delay fault only postpones the normal answer. The second half checks that a client which
    // leaves early does no harm to the service.
    void delayFault() {
        Fault fault;
        fault.kind = Fault::Kind::Delay;
        fault.delayMs = 300;
        m_service->injectFault(fault);
        QElapsedTimer timer;
        timer.start();
        const Reply delayed = initSession(QStringLiteral("a.pdf"), "x", 1);
        // Only the lower bound is checked, since a loaded machine may take any time longer.
        QVERIFY2(timer.elapsed() >= 300, QByteArray::number(timer.elapsed()).constData());
        QCOMPARE(delayed.status, 201);

        // A client that gives up during the delay gets its own error; the server just drops the answer.
        fault.delayMs = 400;
        m_service->injectFault(fault);
        QNetworkRequest req = request(QStringLiteral("api/v1/uploads/chunked/init"), m_token);
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // The client stops after 100 ms, with about 300 ms of the delay left; the wait of 400 ms
        // below therefore outlasts the server's timer.
        req.setTransferTimeout(100);
        const Reply gaveUp = finish(m_nam->post(req, QByteArray("{}")));
        QCOMPARE(gaveUp.error, QNetworkReply::OperationCanceledError);
        QTest::qWait(400); // let the server's timer fire against the closed connection
        QCOMPARE(initSession(QStringLiteral("a.pdf"), "x", 1).status, 201);
    }

    // Cuts the connection while the form is still being uploaded, and checks that such a request
    // leaves neither a record nor a file.
    void closeMidRequestBodyFault() {
        // QNetworkAccessManager silently resends a request once after the connection drops, so a
        // client only sees the failure when two attempts in a row are cut.
        Fault fault;
        fault.kind = Fault::Kind::CloseMidRequestBody;
        fault.pathContains = "/api/v1/uploads";
        fault.count = 3; // outlasts Qt sending the request again on a fresh connection
        m_service->injectFault(fault);
        const Reply r = postForm(QStringLiteral("api/v1/uploads"),
                                 {{"file", "a.pdf", "application/pdf", randomBytes(4 * 1024 * 1024)}});
        // Depending on where the close meets Qt's writing of the body, Qt 6.4
        // reports a closed connection or an unknown network error (seen on a
        // loaded machine); either way no answer arrived.
        QVERIFY2(r.error == QNetworkReply::RemoteHostClosedError ||
                     r.error == QNetworkReply::UnknownNetworkError,
                 qPrintable(QString::number(r.error)));
        // No status line arrived, so the attribute is missing and finish() reads it as 0.
        QCOMPARE(r.status, 0);
        QVERIFY(m_service->requests().isEmpty()); // never completed, so never recorded
        QVERIFY(storedUploads().isEmpty());
        // How many of the three cuts Qt's attempts used up is not fixed; a leftover one would
        // break the upload that follows.
        m_service->clearFaults();
        QCOMPARE(
            postForm(QStringLiteral("api/v1/uploads"), {{"file", "a.pdf", "application/pdf", "ok"}}).status,
            201);
        QCOMPARE(m_service->requests().size(), 1);
    }

    // The reverse of the test above: the request is complete and carried out, but its answer is
    // cut. A client cannot tell from the failure that its file was stored.
    void closeMidResponseBodyFault() {
        Fault fault;
        fault.kind = Fault::Kind::CloseMidResponseBody;
        // Qt may send the request again on fresh connections when the close
        // beats the answer; the fault must outlast that.
        fault.count = 3;
        m_service->injectFault(fault);
        const Reply r =
            postForm(QStringLiteral("api/v1/uploads"), {{"file", "a.pdf", "application/pdf", "%PDF"}});
        // Qt 6.4 reports the cut either as a closed connection or, depending on
        // timing, as a finished reply holding the first half only; never the whole answer.
        QVERIFY2(r.error == QNetworkReply::RemoteHostClosedError ||
                     (r.error == QNetworkReply::NoError && QJsonDocument::fromJson(r.body).isNull()),
                 r.body.constData());
        // Each attempt was handled: the uploads exist although no answer fully arrived.
        QVERIFY(!m_service->requests().isEmpty());
        // Compares with the log instead of a fixed number, because how often Qt resends depends on
        // timing.
        QCOMPARE(storedUploads().size(), m_service->requests().size());
        m_service->clearFaults();
        m_service->clearRequests();
        QCOMPARE(
            postForm(QStringLiteral("api/v1/uploads"), {{"file", "b.pdf", "application/pdf", "%PDF"}}).status,
            201);
    }

    // Speaks HTTP by hand over one connection to reach framing that QNetworkAccessManager does not
    // produce on demand. The steps share the socket and pending, which keeps bytes read beyond the
    // current answer, so each answer must be taken in order before the next check.
    void rawFraming() {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_service->port());
        QVERIFY(socket.waitForConnected(5000));
        QByteArray pending;

        // Chunked request body announced with Expect: 100-continue, as curl sends large uploads.
        const QByteArray json =
            "{\"filename\":\"a.txt\",\"size\":3,\"mime_type\":\"text/plain\",\"checksum\":\"" +
            sha256Hex("abc") + "\",\"chunk_size\":2}";
        socket.write("POST /api/v1/uploads/chunked/init HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                     m_token +
                     "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nExpect: "
                     "100-continue\r\n\r\n");
        // The body is held back until the interim answer is in; its status line and the blank line
        // after it are 25 bytes.
        QVERIFY(QTest::qWaitFor(
            [&] {
                pending += socket.readAll();
                return pending.size() >= 25;
            },
            5000));
        QCOMPARE(pending.left(25), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
        // Leaves pending at the start of the final answer, where readRawResponse has to begin.
        pending.remove(0, 25);
        // The chunk size is hexadecimal, so 10 bytes are announced as "a", followed by an
        // extension the server must skip. The flush and the short wait make it likely that the
        // rest arrives in a separate read.
        socket.write(QByteArray::number(10, 16) + ";ext=1\r\n" + json.left(10) + "\r\n");
        socket.flush();
        QTest::qWait(20);
        // The zero-size chunk ends the body, but a trailer line follows; the request is over only
        // after the empty line.
        socket.write(QByteArray::number(json.size() - 10, 16) + "\r\n" + json.mid(10) +
                     "\r\n0\r\nX-Trailer: 1\r\n\r\n");
        const QByteArray created = readRawResponse(socket, pending);
        QVERIFY2(created.startsWith("HTTP/1.1 201 Created\r\n"), created.constData());
        // The record holds the joined body without chunk sizes, extension or trailer.
        QCOMPARE(m_service->requests().constLast().body, json);

        // 204 carries no body and no Content-Length, and the connection stays usable.
        Fault noContent;
        noContent.status = 204;
        m_service->injectFault(noContent);
        socket.write("POST /api/v1/uploads HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
        const QByteArray empty = readRawResponse(socket, pending);
        QVERIFY2(empty.startsWith("HTTP/1.1 204 No Content\r\n"), empty.constData());
        // As the answer has no length and no body, the next one must start right after the empty
        // line.
        QVERIFY(!empty.contains("Content-Length"));
        QVERIFY(empty.endsWith("\r\n\r\n"));

        // Pipelined: two requests in one write, answered in order.
        socket.write("POST /api/v1/none HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}"
                     "POST /api/v1/uploads HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
        // Neither request has a token, yet the first gets 404 and the second 401: the path is
        // looked up before the token is checked.
        QVERIFY(readRawResponse(socket, pending).startsWith("HTTP/1.1 404 Not Found\r\n"));
        QVERIFY(readRawResponse(socket, pending).startsWith("HTTP/1.1 401 Unauthorized\r\n"));

        // Garbage gets 400, then the connection ends.
        socket.write("NOT HTTP AT ALL\r\n\r\n");
        const QByteArray bad = readRawResponse(socket, pending);
        QVERIFY2(bad.startsWith("HTTP/1.1 400 Bad Request\r\n"), bad.constData());
        QVERIFY(bad.contains("Connection: close"));
        QVERIFY(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
        // The session request, the one answered by the fault and the pipelined pair; the malformed
        // line adds no record.
        QCOMPARE(m_service->requests().size(), 4);
    }

    // Pins down where the two closing faults cut, byte by byte, which a Qt client cannot observe
    // reliably.
    void rawFaultsCutAtTheMiddle() {
        const auto connectRaw = [this](QTcpSocket &socket) {
            socket.connectToHost(QHostAddress::LocalHost, m_service->port());
            return socket.waitForConnected(5000);
        };
        const auto closedByServer = [](QTcpSocket &socket, QByteArray *received) {
            return QTest::qWaitFor(
                [&] {
                    *received += socket.readAll();
                    // Reading comes before this check, so bytes that arrive together with the
                    // close are still collected.
                    return socket.state() == QAbstractSocket::UnconnectedState;
                },
                5000);
        };

        // The request survives until half of its declared body is in, then the connection drops.
        Fault cutRequest;
        cutRequest.kind = Fault::Kind::CloseMidRequestBody;
        m_service->injectFault(cutRequest);
        QTcpSocket first;
        QVERIFY(connectRaw(first));
        first.write("POST /api/v1/uploads HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" +
                    QByteArray(499, 'a'));
        QVERIFY(first.waitForBytesWritten(5000));
        QTest::qWait(50);
        // 499 of 1000 bytes are below the half, so the fault must not have acted yet; the next two
        // bring the total to 501 and trigger it.
        QCOMPARE(first.state(), QAbstractSocket::ConnectedState);
        first.write(QByteArray(2, 'a'));
        QByteArray nothing;
        QVERIFY(closedByServer(first, &nothing));
        // The server closes without sending even an error status.
        QVERIFY(nothing.isEmpty());

        // The answer announces its full length but only half of the body arrives.
        Fault cutResponse;
        cutResponse.kind = Fault::Kind::CloseMidResponseBody;
        m_service->injectFault(cutResponse);
        QTcpSocket second;
        QVERIFY(connectRaw(second));
        second.write("POST /api/v1/elsewhere HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
        QByteArray received;
        QVERIFY(closedByServer(second, &received));
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        QVERIFY(received.startsWith("HTTP/1.1 404 Not Found\r\n") && headEnd > 0);
        const QByteArray fullBody = "{\"message\":\"Not found.\"}";
        QVERIFY(
            received.left(headEnd).contains("\r\nContent-Length: " + QByteArray::number(fullBody.size())));
        // The full body is 24 bytes, so the head promises 24 and only the first 12 follow.
        QCOMPARE(received.mid(headEnd + 4), fullBody.left(fullBody.size() / 2));
    }

    // Runs the service as a separate process, the way a developer would start it, from the token
    // file to a clean stop.
    void executableStartsAndStops() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // 32 hex digits without dashes or braces, so the token fits on a line of its own and is
        // easy to search for in the output.
        const QByteArray token = QUuid::createUuid().toByteArray(QUuid::Id128);
        QFile tokenFile(dir.filePath(QStringLiteral("tokens")));
        QVERIFY(tokenFile.open(QIODevice::WriteOnly));
        // The comment and the blank line have to be skipped when the file is read.
        tokenFile.write("# tokens for the test\n\n" + token + "\n");
        tokenFile.close();

        QProcess process;
        // Port 0 lets the system choose a free port, so parallel runs do not collide; the real one
        // is known only from the line the service prints.
        process.start(QStringLiteral(DEVSERVICE_EXECUTABLE),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                       dir.filePath(QStringLiteral("data")), QStringLiteral("--token-file"),
                       tokenFile.fileName(), QStringLiteral("--record")});
        QVERIFY(process.waitForStarted(5000));
        QVERIFY(QTest::qWaitFor([&] { return process.canReadLine(); }, 10000));
        const QByteArray line = process.readLine();
        // The wording of this line is a contract for scripts that start the service and read the
        // address from it.
        const QRegularExpression lineRe(
            QStringLiteral("^devservice listening on (http://127\\.0\\.0\\.1:\\d+/)\n$"));
        const QRegularExpressionMatch m = lineRe.match(QString::fromUtf8(line));
        QVERIFY2(m.hasMatch(), line.constData());

        // The printed address ends in a slash, so resolving the relative path appends to it.
        QNetworkRequest req(
            QUrl(m.captured(1)).resolved(QUrl(QStringLiteral("api/v1/uploads/chunked/init"))));
        req.setRawHeader("Authorization", "Bearer " + token);
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QJsonObject init{{QStringLiteral("filename"), QStringLiteral("a.pdf")},
                               {QStringLiteral("size"), 1},
                               {QStringLiteral("mime_type"), QStringLiteral("application/pdf")},
                               {QStringLiteral("checksum"), QString::fromLatin1(sha256Hex("x"))},
                               {QStringLiteral("chunk_size"), 1}};
        QCOMPARE(finish(m_nam->post(req, QJsonDocument(init).toJson())).status, 201);

        process.terminate(); // SIGTERM
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // Both checks are needed: a process killed by the signal would not count as a normal exit,
        // and a normal exit could still report an error.
        QCOMPARE(process.exitCode(), 0);
        const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
        QVERIFY(output.contains("POST /api/v1/uploads/chunked/init"));
        // --record writes requests to the output, where the token must never appear.
        QVERIFY(!output.contains(token));
        // The test never creates the data folder, so the service has to make it along with its
        // subfolder.
        QVERIFY(QDir(dir.filePath(QStringLiteral("data/uploads"))).exists());
    }
};

// The service and client need an event loop but no display, so the test also runs on a machine
// without one. The include below brings in the moc output that a Q_OBJECT class in a .cpp file
// needs to link.
QTEST_GUILESS_MAIN(DevServiceTest)
#include "tst_devservice.moc"
