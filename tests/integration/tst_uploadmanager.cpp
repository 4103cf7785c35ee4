// The upload engine against the real devservice over loopback.
#include "DevService.h"
#include "HttpServer.h"
#include "LoopbackTransport.h"
#include "TestSupport.h"
#include "UploadManagerFixture.h"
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

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using devservice::Fault;
using devservice::RecordedRequest;

// Drives the upload manager end to end and checks three views of each upload: the outcome the
// caller gets, the requests the transport was asked to send, and the bytes the service recorded.
// Functions ending in _data supply rows that Qt Test feeds to the function of the same name.
// Service faults are injected before the upload starts, and retry waits run on a manual clock, so
// tests step through them without real delay. The request counts compared here rely on the logs
// being empty when a test row begins.
class TestUploadManager : public UploadManagerFixture {
    Q_OBJECT

private Q_SLOTS:
    // encodedName is how the file name must look inside the Content-Disposition header, which
    // differs from fileName only where a character would break the quoted value.
    void directBodyBytes_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("encodedName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<std::optional<QString>>("spaceId");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("plain, no space") << "scan.pdf" << QByteArray("scan.pdf") << QByteArray("%PDF-1.7\n")
                                         << std::optional<QString>() << QByteArray("application/pdf");
        QTest::newRow("with space id")
            << "scan.pdf" << QByteArray("scan.pdf") << QByteArray("%PDF-1.7\n")
            << std::optional<QString>(QStringLiteral("sp_42")) << QByteArray("application/pdf");
        // The quote, CR and LF are percent-encoded as %22, %0D and %0A, because raw they would end
        // the quoted file name or the header line. Non-ASCII letters stay as plain UTF-8 bytes, so
        // u-umlaut is C3 BC. The upper-case .JPG must still map to image/jpeg.
        QTest::newRow("quote, CR, LF, non-ASCII")
            << QStringLiteral("K\u00fcndigung \"M\u00e4rz\"\r\nneu.JPG")
            << QByteArray("K\xc3\xbcndigung %22M\xc3\xa4rz%22%0D%0Aneu.JPG")
            << QByteArray("\xff\xd8\xff\xe0", 4) << std::optional<QString>(QStringLiteral("7"))
            << QByteArray("image/jpeg");
        // An empty file is a valid upload: the file part keeps its headers and blank line and
        // simply has no bytes before the closing CRLF and boundary.
        QTest::newRow("empty file") << "empty.txt" << QByteArray("empty.txt") << QByteArray()
                                    << std::optional<QString>() << QByteArray("text/plain");
    }
    // Uploads one small file and compares the whole request body byte for byte. The boundary is
    // taken from the recorded request first, since it differs on each run, and the expected body
    // is then built around it.
    void directBodyBytes() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, encodedName);
        QFETCH(QByteArray, content);
        QFETCH(std::optional<QString>, spaceId);
        QFETCH(QByteArray, type);

        const auto outcome = upload(writeFile(*m_files, fileName, content), spaceId);
        QVERIFY2(!outcome.failed(), qPrintable(outcome.errorDescription));
        // The answer must carry the original name, with its quote and line break, so the
        // percent-encoding in the header has to be undone on the way.
        QCOMPARE(outcome.value->upload.filename, fileName);
        QCOMPARE(outcome.value->upload.size, content.size());
        QCOMPARE(outcome.value->upload.mimeType, QString::fromLatin1(type));
        QCOMPARE(storedBytes(outcome.value->upload.id), content);

        QCOMPARE(requests().size(), 1);
        const RecordedRequest r = requests().first();
        const QByteArray b = boundaryOf(r);
        // The boundary is a UUID in upper case without braces, in groups of 8, 4, 4, 4 and 12 hex
        // digits. Lower-case digits or surrounding braces would fail here.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                     .match(QString::fromLatin1(b))
                     .hasMatch(),
                 b.constData());
        QByteArray expected;
        // The space_id part exists only when a space was given, and it comes before the file part.
        // Without a space there is no empty part in its place.
        if (spaceId) {
            expected += "--" + b + "\r\nContent-Disposition: form-data; name=\"space_id\"\r\n\r\n" +
                        spaceId->toUtf8() + "\r\n";
        }
        expected += "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                    encodedName + "\"\r\nContent-Type: " + type + "\r\n\r\n" + content + "\r\n--" + b +
                    "--\r\n";
        QCOMPARE(r.body, expected);
    }

    // Sends one small direct upload and one chunked upload, then checks URL, timeout and headers
    // of each request in order. Between them they cover the four kinds of request: direct, init,
    // chunk and complete.
    void requestConventionsOfAllFourRequests() {
        const QByteArray content = patternBytes(21 * MiB);
        const QString big = writeFile(*m_files, "big.pdf", content);
        QVERIFY(!upload(writeFile(*m_files, "small.pdf", "x")).failed());
        QVERIFY(!upload(big, QStringLiteral("s1")).failed());

        const QList<RecordedRequest> rs = requests();
        const auto &sent = m_network->sent();
        // One direct request, one init, five chunks and one complete. 21 MiB in 5 MiB pieces makes
        // four full pieces and a last one of 1 MiB.
        QCOMPARE(rs.size(), 1 + 1 + 5 + 1);
        QCOMPARE(sent.size(), rs.size());
        // The session id is picked by the service at init, so it is read back from the first chunk
        // request, which is at index 2. Dropping the last path segment leaves the session path,
        // whose own last segment is the id.
        const QString sessionPath = QString::fromLatin1(rs[2].target).section(QLatin1Char('/'), 0, -2);

        struct Expected {
            QUrl url;
            int timeoutMs;
            QByteArray contentTypePrefix; // empty: no Content-Type at all
        };
        const QString sessionId = sessionPath.section(QLatin1Char('/'), -1);
        // Order matters: row i is compared with request i in both logs. Requests that carry file
        // bytes get 120 s, init 30 s and complete 60 s.
        const QList<Expected> expected{
            {AppConfig::uploadsURL(), 120000, "multipart/form-data; boundary="},
            {AppConfig::chunkedInitURL(), 30000, "application/json"},
            {AppConfig::chunkURL(sessionId), 120000, "multipart/form-data; boundary="},
            {AppConfig::chunkURL(sessionId), 120000, "multipart/form-data; boundary="},
            {AppConfig::chunkURL(sessionId), 120000, "multipart/form-data; boundary="},
            {AppConfig::chunkURL(sessionId), 120000, "multipart/form-data; boundary="},
            {AppConfig::chunkURL(sessionId), 120000, "multipart/form-data; boundary="},
            {AppConfig::chunkedCompleteURL(sessionId), 60000, {}},
        };
        QSet<QByteArray> boundaries;
        for (int i = 0; i < rs.size(); ++i) {
            const RecordedRequest &r = rs[i];
            // The sent log shows what the manager handed to the transport, and rs shows what
            // arrived over the socket. Checking both separates a wrong request from one altered on
            // the way.
            QCOMPARE(sent[i].verb, QByteArray("POST"));
            QCOMPARE(sent[i].request.url, expected[i].url);
            QCOMPARE(sent[i].request.idleTimeout, std::chrono::milliseconds(expected[i].timeoutMs));
            QCOMPARE(r.method, QByteArray("POST"));
            QCOMPARE(r.target, expected[i].url.path(QUrl::FullyEncoded).toLatin1());
            QCOMPARE(r.header("Authorization"), "Bearer " + token);
            QCOMPARE(r.header("Accept"), QByteArray("application/json"));
            // The complete request has neither a body nor a Content-Type header, so the header
            // must be absent and not just empty.
            if (expected[i].contentTypePrefix.isEmpty()) {
                QVERIFY(!r.hasHeader("Content-Type"));
                QVERIFY(r.body.isEmpty());
            } else {
                QVERIFY(r.header("Content-Type").startsWith(expected[i].contentTypePrefix));
            }
            if (r.header("Content-Type").startsWith("multipart")) {
                boundaries.insert(boundaryOf(r));
            }
        }
        QCOMPARE(boundaries.size(), 6); // a fresh boundary for every multipart request

        const QJsonObject init = QJsonDocument::fromJson(rs[1].body).object();
        // The exact field count catches extra fields as well as missing ones. The sixth field is
        // space_id, which is there only because this upload names a space.
        QCOMPARE(init.size(), 6);
        QCOMPARE(init.value("filename").toString(), QStringLiteral("big.pdf"));
        QCOMPARE(init.value("size").toInteger(), 21 * MiB);
        QCOMPARE(init.value("mime_type").toString(), QStringLiteral("application/pdf"));
        QCOMPARE(init.value("checksum").toString(), sha256Of(content));
        QCOMPARE(init.value("chunk_size").toInteger(), 5242880);
        QCOMPARE(init.value("space_id").toString(), QStringLiteral("s1"));
    }

    // Checks the body of each chunk and that the service puts the pieces together into the
    // original file. The size is 4 x 5242880 + 1, so the fifth piece is a single byte, which shows
    // up an off-by-one at the end of the file.
    void chunkBodiesAndRoundTrip() {
        const QByteArray content = patternBytes(20971521, 9);
        const auto outcome = upload(writeFile(*m_files, "scan.tif", content));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.errorDescription));
        QCOMPARE(storedBytes(outcome.value->upload.id), content);
        QCOMPARE(outcome.value->upload.mimeType, QStringLiteral("image/tiff"));

        const QJsonObject init =
            QJsonDocument::fromJson(m_service->requestsTo("/init").first().body).object();
        // Without a space the key is left out altogether; a null or empty value would fail here.
        QVERIFY(!init.contains("space_id"));
        const QList<RecordedRequest> chunks = m_service->requestsTo("/chunk");
        QCOMPARE(chunks.size(), 5);
        for (int i = 0; i < 5; ++i) {
            // mid() stops at the end of the data: for i = 4 the offset is 20971520 and only one
            // byte is left.
            const QByteArray piece = content.mid(qint64(i) * 5242880, 5242880);
            QCOMPARE(piece.size(), i < 4 ? 5242880 : 1);
            QVERIFY2(chunks[i].body == expectedChunkBody(boundaryOf(chunks[i]), i, piece),
                     qPrintable(QStringLiteral("chunk %1").arg(i)));
        }
    }

    // Pins both limits from each side. 20 MiB itself still goes direct and one byte more goes
    // chunked; 100 MiB itself is still accepted, as exactly 20 full pieces, and one byte more is
    // refused.
    void sizeBoundaries_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("directRequests");
        QTest::addColumn<int>("chunkRequests");
        QTest::addColumn<QString>("error");
        QTest::newRow("20 MiB goes direct") << qint64(20971520) << 1 << 0 << QString();
        QTest::newRow("20 MiB + 1 goes chunked") << qint64(20971521) << 0 << 5 << QString();
        QTest::newRow("100 MiB goes chunked") << qint64(104857600) << 0 << 20 << QString();
        QTest::newRow("100 MiB + 1 is refused")
            << qint64(104857601) << 0 << 0 << "File too large (max 100MB)";
        QTest::newRow("empty goes direct") << qint64(0) << 1 << 0 << QString();
    }
    void sizeBoundaries() {
        QFETCH(qint64, size);
        QFETCH(int, directRequests);
        QFETCH(int, chunkRequests);
        QFETCH(QString, error);
        const auto outcome = upload(writeSparseFile(*m_files, "sparse.pdf", size));
        QCOMPARE(outcome.errorDescription, error);
        QCOMPARE(m_service->requestsTo("/api/v1/uploads").size(), directRequests);
        QCOMPARE(m_service->requestsTo("/chunk").size(), chunkRequests);
        // A file over the limit must be turned down from its size alone, so neither the service
        // nor the transport may have seen a request.
        if (!error.isEmpty()) {
            QVERIFY(requests().isEmpty());
            QVERIFY(m_network->sent().isEmpty());
        } else {
            QCOMPARE(outcome.value->upload.size, size);
        }
    }

    // Maps service answers to the text the user sees. A 422 passes on the service's own message if
    // the body holds one and falls back to a fixed text if not; other error codes are reported by
    // number, apart from 401.
    void statusAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("401") << 401 << QByteArray(R"({"message":"Unauthenticated."})")
                             << "Session expired - please sign in again";
        QTest::newRow("422 with message")
            << 422 << QByteArray(R"({"message":"The space is archived."})") << "The space is archived.";
        QTest::newRow("422 without valid body")
            << 422 << QByteArray("<h1>Unprocessable</h1>") << "Invalid request";
        QTest::newRow("500") << 500 << QByteArray() << "Server error (500)";
        QTest::newRow("404") << 404 << QByteArray() << "Server error (404)";
        QTest::newRow("201 with valid body")
            << 201
            << QByteArray(R"({"message":"Stored","upload":{"id":"u9","filename":"a.pdf","size":3,)"
                          R"("size_formatted":"3 B","mime_type":"application/pdf","status":"pending"}})")
            << QString();
        // The word decoder is a marker that statusAnswers() tests for, not an error text. 204
        // counts as success, so the empty body reaches the decoder and fails there.
        QTest::newRow("204 with empty body") << 204 << QByteArray() << "decoder";
    }
    void statusAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        Fault fault;
        fault.kind = Fault::Kind::Status;
        fault.status = status;
        // The 500 and 404 rows have no body of their own and get an empty JSON object. Only the
        // 204 row is really sent with an empty body, which its case depends on.
        fault.body = body.isEmpty() && status != 204 ? QByteArray("{}") : body;
        m_service->injectFault(fault);
        const auto outcome = upload(writeFile(*m_files, "a.pdf", "abc"));
        if (error.isEmpty()) {
            QVERIFY2(!outcome.failed(), qPrintable(outcome.errorDescription));
            QCOMPARE(outcome.value->message, QStringLiteral("Stored"));
            QCOMPARE(outcome.value->upload.id, QStringLiteral("u9"));
        } else if (error == QLatin1String("decoder")) {
            QVERIFY(outcome.failed());
            // A body that cannot be decoded is a failure without an uploadError, unlike the
            // failures the manager raises itself. The text is only searched for the name of the
            // type, since the rest of the wording is not fixed here.
            QVERIFY(!outcome.uploadError);
            QVERIFY2(outcome.errorDescription.contains(QLatin1String("UploadResponse")),
                     qPrintable(outcome.errorDescription));
        } else {
            QCOMPARE(outcome.errorDescription, error);
        }
    }

    // A redirect is an answer like any other: it is the server error, and the
    // bearer token never goes to the place it points at.
    void redirectsAreServerErrorsAndKeepTheToken_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("redirected");
        QTest::newRow("301 of a direct upload") << 301 << qint64(3) << QByteArray("/uploads");
        QTest::newRow("307 of a direct upload") << 307 << qint64(3) << QByteArray("/uploads");
        QTest::newRow("308 of a chunked init") << 308 << 21 * MiB << QByteArray("/init");
        QTest::newRow("302 of a piece") << 302 << 21 * MiB << QByteArray("/chunk");
        QTest::newRow("303 of a complete") << 303 << 21 * MiB << QByteArray("/complete");
    }
    // The second server would answer with a valid success, so a followed redirect would turn the
    // expected error into a stored upload and be noticed in the outcome as well as in that
    // server's log.
    void redirectsAreServerErrorsAndKeepTheToken() {
        QFETCH(int, status);
        QFETCH(qint64, size);
        QFETCH(QByteArray, redirected);
        // Another origin, which answers every request as if it had stored it.
        devservice::HttpServer elsewhere([](const RecordedRequest &) {
            return devservice::HttpResponse{
                201,
                R"({"message":"Stored","upload":{"id":"u9","filename":"a.pdf","size":3,)"
                R"("size_formatted":"3 B","mime_type":"application/pdf","status":"pending"}})",
                {}};
        });
        QVERIFY(elsewhere.listen());
        Fault fault;
        fault.kind = Fault::Kind::Status;
        fault.status = status;
        fault.pathContains = redirected;
        // The fault lasts for as many requests as a piece may be tried, so a retry meets the
        // redirect again and does not slip through to a normal answer.
        fault.count = UploadManager::maxChunkAttempts;
        fault.headers = {{"Location", "http://127.0.0.1:" + QByteArray::number(elsewhere.port()) + "/take"}};
        m_service->injectFault(fault);
        // Retry waits of pieces pass at once.
        connect(m_clock.get(), &ManualClock::timerScheduled, this, [this] {
            // The advance is queued so that it runs from the event loop, after the code that
            // scheduled the wait has returned. Advancing directly inside the signal could fire the
            // timer while it is still being set up.
            QMetaObject::invokeMethod(
                this, [this] { m_clock->advance(m_clock->nextDelay()); }, Qt::QueuedConnection);
        });
        const auto outcome = upload(writeFile(*m_files, "a.pdf", patternBytes(size)));
        QCOMPARE(outcome.errorDescription, QStringLiteral("Server error (%1)").arg(status));
        // This loop comes before the count check so that a leaked token is reported as such, with
        // the header shown, and not just as an unexpected request.
        for (const RecordedRequest &r : elsewhere.requests()) {
            QVERIFY2(!r.header("Authorization").contains(token), r.header("Authorization").constData());
        }
        QCOMPARE(elsewhere.requests().size(), 0);
    }

    void chunkFailingEveryAttempt() {
        // Piece 1 fails three times with different statuses; the third one's is reported.
        // (Each fault lets the init and piece 0 pass.)
        for (int status : {500, 502, 503}) {
            Fault fault;
            fault.pathContains = "/chunked/";
            fault.skip = 2;
            fault.status = status;
            m_service->injectFault(fault);
        }
        // The task is started without waiting for it, because the test has to move the clock
        // between attempts. The upload goes on only while the event loop runs, which the QTRY
        // macros and outcomeOf() see to.
        auto task = m_manager->upload(QUrl::fromLocalFile(writeSparseFile(*m_files, "big.pdf", 21 * MiB)),
                                      QString::fromLatin1(token), std::nullopt);
        // A pending timer is the sign that the failed answer has arrived and the wait has begun.
        // Two chunk requests have been made by then: piece 0, which passed, and the first try of
        // piece 1.
        QTRY_COMPARE(m_clock->pendingCount(), 1);
        QCOMPARE(m_clock->nextDelay(), 1000ms);
        QCOMPARE(m_service->requestsTo("/chunk").size(), 2);
        // At 999 ms the retry must not have gone out yet; the next millisecond completes the 1000
        // ms wait and releases it.
        m_clock->advance(999ms);
        QCOMPARE(m_service->requestsTo("/chunk").size(), 2);
        m_clock->advance(1ms);
        QTRY_COMPARE(m_clock->pendingCount(), 1);
        // The wait doubles from 1000 to 2000 ms after the second failure.
        QCOMPARE(m_clock->nextDelay(), 2000ms);
        QCOMPARE(m_service->requestsTo("/chunk").size(), 3);
        m_clock->advance(2000ms);
        const auto outcome = outcomeOf(std::move(task));
        QCOMPARE(outcome.errorDescription, QStringLiteral("Server error (503)"));
        // 1000 + 2000 ms and no more: there is no wait after the third failure. The four chunk
        // requests are piece 0 once and piece 1 three times, and complete is never sent.
        QCOMPARE(m_clock->now(), 3000ms);
        QCOMPARE(m_service->requestsTo("/chunk").size(), 4);
        QVERIFY(m_service->requestsTo("/complete").isEmpty());
    }

    // A piece that fails once is sent again after one wait, and the upload then runs on to the
    // end. The clock is moved only once, so a delay before a later piece would leave the upload
    // hanging.
    void chunkRetrySucceedsThenNextPieceFollowsAtOnce() {
        Fault fault;
        fault.pathContains = "/chunked/";
        fault.skip = 1; // the init
        fault.status = 502;
        m_service->injectFault(fault);
        const QByteArray content = patternBytes(21 * MiB, 3);
        auto task = m_manager->upload(QUrl::fromLocalFile(writeFile(*m_files, "big.pdf", content)),
                                      QString::fromLatin1(token), std::nullopt);
        QTRY_COMPARE(m_clock->pendingCount(), 1);
        m_clock->advance(1000ms);
        const auto outcome = outcomeOf(std::move(task));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.errorDescription));
        QCOMPARE(m_clock->now(), 1000ms);
        const QList<RecordedRequest> chunks = m_service->requestsTo("/chunk");
        // Five pieces plus one repeat of piece 0. The repeat at index 1 must carry the same index
        // and bytes as the first try but a boundary of its own.
        QCOMPARE(chunks.size(), 6);
        QVERIFY(boundaryOf(chunks[0]) != boundaryOf(chunks[1]));
        QCOMPARE(chunks[1].body, expectedChunkBody(boundaryOf(chunks[1]), 0, content.left(5242880)));
        QCOMPARE(storedBytes(outcome.value->upload.id), content);
    }

    // Each row stops the upload at a different stage. 18 MiB stays under the direct limit, while
    // 25 MiB makes five pieces, so a stop in the second piece leaves plenty unsent.
    void stopEndsTheUploadAtOnce_data() {
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("cutShort"); // suffix of the request whose body was cut; "" none
        QTest::addColumn<int>("piecesReceived");  // whole /chunk requests the service got
        QTest::addColumn<bool>("initSent");
        QTest::newRow("direct, mid body")
            << int(StopAt::firstBytes) << 18 * MiB << QByteArray("/uploads") << 0 << false;
        QTest::newRow("chunked, while hashing")
            << int(StopAt::hashing) << 25 * MiB << QByteArray() << 0 << false;
        QTest::newRow("chunked, second piece")
            << int(StopAt::secondPiece) << 25 * MiB << QByteArray("/chunk") << 1 << true;
        QTest::newRow("chunked, waiting to retry")
            << int(StopAt::retryWait) << 25 * MiB << QByteArray() << 1 << true;
    }
    // The stop is triggered from inside the upload's own callbacks, so it lands at the wanted
    // stage without depending on timing. Afterwards the outcome, the service's log and the
    // progress reports must all show that the upload ended there.
    void stopEndsTheUploadAtOnce() {
        QFETCH(int, stopAt);
        QFETCH(qint64, size);
        QFETCH(QByteArray, cutShort);
        QFETCH(int, piecesReceived);
        QFETCH(bool, initSent);

        // Piece 0 gets a 503 and goes into its retry wait. It arrived whole, which is why that row
        // expects one piece received and no request cut short.
        if (StopAt(stopAt) == StopAt::retryWait) {
            Fault fault;
            fault.pathContains = "/chunked/";
            fault.skip = 1; // the init
            fault.status = 503;
            m_service->injectFault(fault);
        }
        UploadControl control;
        control.stop = std::make_shared<StopSignal>();
        QList<UploadProgress> seen;
        control.progress = [&](const UploadProgress &p) {
            seen.append(p);
            // The comparison with chunkSize is strict: at exactly 5 MiB only the first piece is
            // done, and only a count beyond that shows that bytes of the second piece are on their
            // way.
            const bool now = (StopAt(stopAt) == StopAt::firstBytes && p.sent > 0) ||
                             (StopAt(stopAt) == StopAt::hashing && p.hashing) ||
                             (StopAt(stopAt) == StopAt::secondPiece && p.sent > UploadManager::chunkSize);
            if (now) {
                control.stop->stop();
            }
        };
        // The retry's wait is on the manual clock: only the stop can end it.
        QMetaObject::Connection onWait =
            connect(m_clock.get(), &ManualClock::timerScheduled, this, [&] { control.stop->stop(); });
        const auto outcome =
            outcomeOf(m_manager->upload(QUrl::fromLocalFile(writeSparseFile(*m_files, "big.pdf", size)),
                                        QString::fromLatin1(token), std::nullopt, control));
        // The lambda holds a reference to the local control, so it must be disconnected before
        // this function returns; a timer scheduled later would otherwise reach a dead object.
        disconnect(onWait);
        QVERIFY(control.stop->isStopped());
        QVERIFY(outcome.uploadError);
        // Stopping is an error kind of its own, so a caller can tell it from a failed upload
        // without comparing texts.
        QCOMPARE(outcome.uploadError->kind(), UploadError::Kind::stopped);
        QCOMPARE(outcome.errorDescription, QStringLiteral("Stopped"));
        QCOMPARE(m_clock->now(), 0ms);

        // The service saw the connection end in the middle of the body.
        if (cutShort.isEmpty()) {
            QTest::qWait(50); // a close would be seen by now
            QCOMPARE(m_service->requestsCutShort().size(), 0);
        } else {
            QTRY_COMPARE(m_service->requestsCutShort().size(), 1);
            const devservice::CutShortRequest cut = m_service->requestsCutShort().first();
            QVERIFY2(cut.target.endsWith(cutShort), cut.target.constData());
            // The body is larger than the file bytes it carries because of the multipart framing,
            // so fewer bytes than the piece or the file itself prove that the request was not sent
            // in full.
            QVERIFY(cut.bodyBytesReceived < (cutShort == "/chunk" ? UploadManager::chunkSize : size));
        }
        // A request that was cut short is not counted among the whole ones. In the second-piece
        // row only piece 0 counts, and in the direct row the check on /uploads below finds
        // nothing.
        QCOMPARE(m_service->requestsTo("/chunk").size(), piecesReceived);
        QCOMPARE(m_service->requestsTo("/init").size(), initSent ? 1 : 0);
        QVERIFY(m_service->requestsTo("/complete").isEmpty());
        QVERIFY(m_service->requestsTo("/uploads").isEmpty());
        QVERIFY(m_service->storedUploads().isEmpty());
        // Nothing more comes after the stop.
        const qsizetype reports = seen.size();
        // The list of reports is compared again after the event loop has run for a while, so a
        // late report still queued at the time of the stop would show up.
        QTest::qWait(50);
        QCOMPARE(seen.size(), reports);
    }

    void progressCountsTheFileBytes_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("chunked");
        QTest::newRow("direct") << 6 * MiB << false;
        QTest::newRow("chunked, five pieces") << 23 * MiB << true;
    }
    // Progress counts bytes of the file, not of the requests: multipart framing would push the
    // count past the size. A chunked upload has one count across its pieces, so it must not start
    // again at 0 for the next one.
    void progressCountsTheFileBytes() {
        QFETCH(qint64, size);
        QFETCH(bool, chunked);
        UploadControl control;
        QList<UploadProgress> seen;
        control.progress = [&](const UploadProgress &p) { seen.append(p); };
        const auto outcome =
            outcomeOf(m_manager->upload(QUrl::fromLocalFile(writeSparseFile(*m_files, "doc.pdf", size)),
                                        QString::fromLatin1(token), std::nullopt, control));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.errorDescription));
        QVERIFY(seen.size() >= 3);
        // The checksum first, as a wait of its own; then 0 of the size.
        QCOMPARE(seen.first().hashing, chunked);
        QCOMPARE(seen.at(chunked ? 1 : 0), (UploadProgress{0, size, false}));
        QCOMPARE(seen.last(), (UploadProgress{size, size, false}));
        qint64 previous = 0;
        // Starting at index 1 for a chunked upload skips the hashing report. As no later report
        // may be a hashing one, exactly one is allowed. Equal counts in a row are fine, but the
        // count may not fall.
        for (qsizetype i = chunked ? 1 : 0; i < seen.size(); ++i) {
            QCOMPARE(seen[i].total, size);
            QVERIFY(!seen[i].hashing);
            QVERIFY2(seen[i].sent >= previous, qPrintable(QString::number(i)));
            previous = seen[i].sent;
        }
        if (chunked) {
            // Each piece's end is seen: the count runs over all of them.
            for (qint64 end : {5 * MiB, 10 * MiB, 15 * MiB, 20 * MiB}) {
                QVERIFY(std::any_of(seen.begin(), seen.end(),
                                    [&](const UploadProgress &p) { return p.sent == end; }));
            }
        }
    }

    // A 401 on a piece is final, unlike a 5xx: repeating it with the same token would not help.
    // One chunk request, no pending timer and an unmoved clock show that no retry was planned.
    void chunkUnauthorizedEndsAtOnce() {
        Fault fault;
        fault.pathContains = "/chunked/";
        fault.skip = 1;
        fault.status = 401;
        m_service->injectFault(fault);
        const auto outcome = upload(writeSparseFile(*m_files, "big.pdf", 21 * MiB));
        QCOMPARE(outcome.errorDescription, QStringLiteral("Session expired - please sign in again"));
        QCOMPARE(m_clock->pendingCount(), 0);
        QCOMPARE(m_clock->now(), 0ms);
        QCOMPARE(m_service->requestsTo("/chunk").size(), 1);
    }

    // A 422 on a piece is not retried either, and the service's message reaches the user
    // unchanged.
    void chunkValidationFailureEndsAtOnce() {
        Fault fault;
        fault.pathContains = "/chunked/";
        fault.skip = 1;
        fault.status = 422;
        fault.body = R"({"message":"Invalid chunk index."})";
        m_service->injectFault(fault);
        const auto outcome = upload(writeSparseFile(*m_files, "big.pdf", 21 * MiB));
        QCOMPARE(outcome.errorDescription, QStringLiteral("Invalid chunk index."));
        QCOMPARE(m_service->requestsTo("/chunk").size(), 1);
    }

    // The manager follows the number of pieces the service announces at init and does not work out
    // its own. The file here really has five pieces, so each row announces a number that does not
    // fit.
    void announcedChunkCounts_data() {
        QTest::addColumn<qint64>("totalChunks");
        QTest::addColumn<int>("chunkRequests");
        QTest::addColumn<bool>("completes");
        QTest::addColumn<QString>("error");
        // The devservice refuses to complete a file without its pieces.
        QTest::newRow("zero: complete follows init") << qint64(0) << 0 << true << "Missing chunks";
        // The five real pieces are sent; the sixth would start past the end of the file, so the
        // read yields nothing and the upload fails before complete.
        QTest::newRow("beyond the end of the file") << qint64(6) << 5 << false << "Could not read file";
        // A negative count is rejected right after init, before a piece is read or sent.
        QTest::newRow("negative") << qint64(-1) << 0 << false << "Invalid response from server";
    }
    void announcedChunkCounts() {
        QFETCH(qint64, totalChunks);
        QFETCH(int, chunkRequests);
        QFETCH(bool, completes);
        QFETCH(QString, error);
        m_service->setTotalChunksOverride(totalChunks);
        const auto outcome = upload(writeSparseFile(*m_files, "big.pdf", 20971521));
        QVERIFY2(outcome.errorDescription.startsWith(error), qPrintable(outcome.errorDescription));
        QCOMPARE(m_service->requestsTo("/chunk").size(), chunkRequests);
        QCOMPARE(m_service->requestsTo("/complete").size(), completes ? 1 : 0);
        if (completes) {
            // With zero pieces the request before complete must be the init itself, so nothing was
            // sent between the two.
            QVERIFY(requests().at(requests().size() - 2).target.endsWith("/init"));
        }
    }

    // The offline check comes before the checks on the file: missing.zip has an unsupported type
    // and does not exist, yet the answer is still about the connection. Once the monitor reports
    // online again, the same manager uploads without being set up anew.
    void offlineGateSendsNothing() {
        QVERIFY(m_manager->isOnline());
        const QString path = writeFile(*m_files, "a.pdf", "abc");
        m_monitor->send(false);
        QVERIFY(!m_manager->isOnline());
        QCOMPARE(upload(path).errorDescription, QStringLiteral("No internet connection"));
        QCOMPARE(upload(m_files->filePath("missing.zip")).errorDescription,
                 QStringLiteral("No internet connection"));
        QVERIFY(requests().isEmpty());
        QVERIFY(m_network->sent().isEmpty());
        m_monitor->send(true);
        QVERIFY(!upload(path).failed());
    }

    // The type is judged by the extension, regardless of case, so archive.ZIP is refused like a
    // lower-case one. gone.pdf passes that check and fails only when the file is opened, with a
    // message that gives its name but not its path.
    void refusedBeforeAnyRequest_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("error");
        QTest::newRow("zip") << "archive.ZIP" << true << "File type not supported";
        QTest::newRow("no extension") << "README" << true << "File type not supported";
        QTest::newRow("missing file")
            << "gone.pdf" << false << "The file \"gone.pdf\" could not be read: No such file or directory";
    }
    void refusedBeforeAnyRequest() {
        QFETCH(QString, name);
        QFETCH(bool, create);
        QFETCH(QString, error);
        const QString path = create ? writeFile(*m_files, name, "x") : m_files->filePath(name);
        QCOMPARE(upload(path).errorDescription, error);
        QVERIFY(m_network->sent().isEmpty());
    }

    // The checksum depends on the content alone: a different name and type must not change it. It
    // is also compared with a separately computed SHA-256, since two equal but wrong values would
    // pass the first check.
    void sameContentSameChecksum() {
        const QByteArray content = patternBytes(21 * MiB, 5);
        QVERIFY(!upload(writeFile(*m_files, "one.pdf", content)).failed());
        QVERIFY(!upload(writeFile(*m_files, "two.PNG", content)).failed());
        const QList<RecordedRequest> inits = m_service->requestsTo("/init");
        QCOMPARE(inits.size(), 2);
        const QString a = QJsonDocument::fromJson(inits[0].body).object().value("checksum").toString();
        const QString b = QJsonDocument::fromJson(inits[1].body).object().value("checksum").toString();
        QCOMPARE(a, b);
        QCOMPARE(a, sha256Of(content));
    }

    void transportFailures_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("closed while sending the body")
            << int(Fault::Kind::CloseMidRequestBody) << "No internet connection";
        QTest::newRow("closed while receiving the answer")
            << int(Fault::Kind::CloseMidResponseBody) << "No internet connection";
        QTest::newRow("idle timeout") << int(Fault::Kind::Delay) << "Upload timed out - try again";
    }
    void transportFailures() {
        QFETCH(int, kind);
        QFETCH(QString, error);
        Fault fault;
        fault.kind = Fault::Kind(kind);
        // 1500 ms is well beyond the 200 ms timeout set below, so the client gives up long before
        // the delayed answer comes.
        fault.delayMs = 1500;
        // Room for resends: the transport must not make any, and a resend
        // would meet the fault again.
        fault.count = 5;
        m_service->injectFault(fault);
        m_network->setTimeoutOverride(200); // the client's idle timeout, shortened for the test
        const auto outcome = upload(writeFile(*m_files, "a.pdf", patternBytes(2 * MiB)));
        if (fault.kind == Fault::Kind::CloseMidResponseBody && outcome.errorDescription != error) {
            // Depending on timing Qt 6.4 may instead finish the reply with the
            // half answer it got, which then fails to decode; never a success.
            QVERIFY2(
                outcome.errorDescription.startsWith(QLatin1String("The server's answer could not be read")),
                qPrintable(outcome.errorDescription));
        } else {
            QCOMPARE(outcome.errorDescription, error);
        }
        // The override shortens only the wait that takes effect. The recorded request still shows
        // the 120 s the manager asked for, so the real setting is checked too.
        QCOMPARE(m_network->sent().first().request.idleTimeout, std::chrono::milliseconds(120000));
    }

    // The address is taken while the service is still up, then the service is closed, so the
    // client connects to a port where nobody listens. A refused connection shows that the network
    // works, so it is reported with its cause and not as being offline.
    void connectionRefused() {
        const QUrl closed = m_service->baseUrl();
        m_service->close();
        m_network->setTarget(closed);
        const auto outcome = upload(writeFile(*m_files, "a.pdf", "abc"));
        QCOMPARE(outcome.errorDescription, QStringLiteral("Network error: Connection refused"));
    }

    // The upload runs in a separate probe program, because the namespace applies to a whole
    // process and this one still needs its loopback service. The probe prints the error text it
    // got.
    void noRouteToTheService() {
        // A private network namespace has no usable route, not even loopback.
        const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/noroute_probe");
        QProcess process;
        process.start(QStringLiteral("unshare"), {QStringLiteral("--net"), probe});
        QVERIFY(process.waitForFinished(30000));
        const QByteArray err = process.readAllStandardError();
        // Creating a namespace needs rights that many machines do not give, so that case skips the
        // test. A probe that fails for another reason does not match these texts and goes on to
        // the comparison, which then fails.
        if (process.exitCode() != 0 && (err.contains("unshare") || err.contains("Operation not permitted"))) {
            QSKIP("cannot create a network namespace here");
        }
        QCOMPARE(process.readAllStandardOutput().trimmed(), QByteArray("No internet connection"));
    }
};

// Runs the tests with a QCoreApplication, which gives the event loop that the network code and
// QTRY need without requiring a display. The moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestUploadManager)
#include "tst_uploadmanager.moc"
