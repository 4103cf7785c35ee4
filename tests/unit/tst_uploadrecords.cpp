/*
 * Checks the plain-data side of uploading: decoding server replies, turning HTTP statuses and
 * transport failures into errors with user-facing words, and deciding which session ids are
 * acceptable. Nothing goes over a network; each test calls a static function with a literal input
 * and compares the result. Most tests are tables, where a slot ending in _data fills named columns
 * and its partner fetches them by the same names. The exact message texts are part of what is
 * checked, so rewording one means changing its rows here too.
 */
#include "upload/UploadManager.h"
#include "upload/UploadRecords.h"

#include <QTest>

using namespace dropvane;

Q_DECLARE_METATYPE(UploadError::Kind)
Q_DECLARE_METATYPE(dropvane::TransportFailure)

namespace {
// Left open on purpose: the upload object has no closing brace, so a test can append optional
// fields first. Whoever uses it must close both this object and the outer one, hence the "}}" at
// the end of the bodies built from it.
const QByteArray validInfo = R"({"id":"u1","filename":"a.pdf","size":12,"size_formatted":"12 B",)"
                             R"("mime_type":"application/pdf","status":"pending")";
}

// QTest runs each private slot as a test, except that a slot named X_data runs before X and
// supplies its rows. Renaming one of a pair without the other breaks the link.
class TestUploadRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An unknown key such as "extra" is ignored, a time stays the string that was sent, and a null
    // optional field decodes to an empty optional.
    void uploadResponse() {
        const UploadResponse r =
            UploadResponse::decode(R"({"message":"ok","extra":[1],"upload":)" + validInfo +
                                   R"(,"uploaded_at":"2026-01-01T00:00:00Z","expires_at":null}})");
        QCOMPARE(r.message, QStringLiteral("ok"));
        QCOMPARE(r.upload.id, QStringLiteral("u1"));
        QCOMPARE(r.upload.size, 12);
        QCOMPARE(r.upload.sizeFormatted, QStringLiteral("12 B"));
        QCOMPARE(r.upload.uploadedAt, std::optional<QString>(QStringLiteral("2026-01-01T00:00:00Z")));
        QCOMPARE(r.upload.expiresAt, std::optional<QString>());
    }

    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Read through a
    // double it would become 9007199254740992, so this fails if decoding ever takes that path.
    void largeSizeKeepsAllDigits() {
        const UploadResponse r = UploadResponse::decode(
            R"({"message":"ok","upload":{"id":"u","filename":"f","size":9007199254740993,"size_formatted":"",)"
            R"("mime_type":"m","status":"s"}})");
        QCOMPARE(r.upload.size, Q_INT64_C(9007199254740993));
    }

    // Every row must throw DecodingError instead of yielding a record with default values in it.
    void strictDecoding_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("<html>");
        QTest::newRow("empty body") << QByteArray();
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("missing upload") << QByteArray(R"({"message":"ok"})");
        // Null is accepted for an optional field, as uploadResponse shows, but not for a required
        // one.
        QTest::newRow("null message") << QByteArray(R"({"message":null,"upload":)" + validInfo + "}}");
        // No conversion between types: "12" is not taken as 12, nor is 1.5 in the next row cut
        // down to 1.
        QTest::newRow("size as string")
            << QByteArray(R"({"message":"ok","upload":{"id":"u1","filename":"a",)"
                          R"("size":"12","size_formatted":"","mime_type":"m","status":"s"}})");
        QTest::newRow("size with fraction")
            << QByteArray(R"({"message":"ok","upload":{"id":"u1","filename":"a",)"
                          R"("size":1.5,"size_formatted":"","mime_type":"m","status":"s"}})");
        QTest::newRow("id as number")
            << QByteArray(R"({"message":"ok","upload":{"id":1,"filename":"a",)"
                          R"("size":1,"size_formatted":"","mime_type":"m","status":"s"}})");
        // An optional field may be absent or null, but if it holds a value, that value must have
        // the right type.
        QTest::newRow("optional of wrong type")
            << QByteArray(R"({"message":"ok","upload":)" + validInfo + R"(,"uploaded_at":5}})");
    }
    void strictDecoding() {
        QFETCH(QByteArray, body);
        QVERIFY_THROWS_EXCEPTION(DecodingError, UploadResponse::decode(body));
    }

    // Decoding checks presence and type, not range: a total of -3 comes through unchanged, while
    // leaving total_chunks out throws. Code using the count cannot assume it is positive.
    void chunkedSession() {
        const ChunkedSessionResponse r = ChunkedSessionResponse::decode(
            R"({"message":"m","session":{"id":"s1","chunk_size":1,"total_chunks":-3,"expires_at":"x"}})");
        QCOMPARE(r.session.id, QStringLiteral("s1"));
        QCOMPARE(r.session.totalChunks, -3);
        QVERIFY_THROWS_EXCEPTION(
            DecodingError, ChunkedSessionResponse::decode(
                               R"({"message":"m","session":{"id":"s1","chunk_size":1,"expires_at":"x"}})"));
    }

    void validateResponse_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("message");
        // Success is 200 to 299 inclusive, so 199 and 300 are the rows just outside. The message
        // column is not read when a row succeeds.
        QTest::newRow("200") << 200 << QByteArray() << true << QString();
        QTest::newRow("201") << 201 << QByteArray() << true << QString();
        QTest::newRow("299") << 299 << QByteArray() << true << QString();
        QTest::newRow("300") << 300 << QByteArray() << false << "Server error (300)";
        // The server's own message is ignored for 401 but shown for 422, which falls back to fixed
        // words when the body has no usable message.
        QTest::newRow("401") << 401 << QByteArray(R"({"message":"x"})") << false
                             << "Session expired - please sign in again";
        QTest::newRow("422 with message")
            << 422 << QByteArray(R"({"message":"Name taken"})") << false << "Name taken";
        QTest::newRow("422 without body") << 422 << QByteArray() << false << "Invalid request";
        QTest::newRow("422 with other shape")
            << 422 << QByteArray(R"({"errors":{}})") << false << "Invalid request";
        QTest::newRow("404") << 404 << QByteArray() << false << "Server error (404)";
        QTest::newRow("500") << 500 << QByteArray() << false << "Server error (500)";
        QTest::newRow("199") << 199 << QByteArray() << false << "Server error (199)";
    }
    void validateResponse() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, succeeds);
        QFETCH(QString, message);
        // Success is returning without a throw, so both paths check the flag: a missing error
        // fails in the try block, an unexpected one in the catch.
        try {
            UploadManager::validateResponse({status, body});
            QVERIFY(succeeds);
        } catch (const UploadError &error) {
            QVERIFY(!succeeds);
            QCOMPARE(error.description(), message);
        }
    }

    // The words for each failure, and whether the service may have stored the
    // upload: only when the connection of a request that may not repeat (the
    // direct upload, `complete`) was lost after it was made.
    void transportErrors_data() {
        QTest::addColumn<TransportFailure>("error");
        QTest::addColumn<bool>("mayRepeat");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("mayBeStored");
        using E = TransportFailure;
        // This row and the next differ only in mayRepeat, and that alone flips mayBeStored. With
        // no route the answer is false even for a request that may not repeat.
        QTest::newRow("closed or reset, storing")
            << E::connectionLost << false << "No internet connection" << true;
        QTest::newRow("closed or reset, init or piece")
            << E::connectionLost << true << "No internet connection" << false;
        QTest::newRow("no route, storing") << E::noRoute << false << "No internet connection" << false;
        QTest::newRow("no route") << E::noRoute << true << "No internet connection" << false;
        QTest::newRow("answer too large")
            << E::answerTooLarge << false << "Invalid response from server" << false;
        QTest::newRow("idle timeout") << E::timedOut << false << "Upload timed out - try again" << false;
        // Only this failure and "other" carry the transport's description into the message; the
        // rest have fixed words.
        QTest::newRow("refused") << E::refused << false << "Network error: the description" << false;
        QTest::newRow("host not found, TLS, protocol")
            << E::other << false << "Network error: the description" << false;
        QTest::newRow("file ended early") << E::bodyEndedEarly << false << "Could not read file" << false;
    }
    void transportErrors() {
        QFETCH(TransportFailure, error);
        QFETCH(bool, mayRepeat);
        QFETCH(QString, message);
        QFETCH(bool, mayBeStored);
        HttpRequest request;
        request.mayRepeat = mayRepeat;
        const auto mapped = UploadManager::transportError(error, QStringLiteral("the description"), request);
        // Must come before the dereferences below: QVERIFY leaves the test on failure, so an empty
        // optional is never read.
        QVERIFY(mapped.has_value());
        QCOMPARE(mapped->description(), message);
        QCOMPARE(mapped->mayBeStored(), mayBeStored);
    }

    // A session id goes into URLs that carry the token: one plain segment only.
    void plainSessionIds_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("plain");
        QTest::newRow("letters and digits") << QStringLiteral("s1AZ09") << true;
        QTest::newRow("dash, underscore, dot") << QStringLiteral("a-b_c.d") << true;
        QTest::newRow("dots within") << QStringLiteral("...") << true;
        QTest::newRow("one character") << QStringLiteral("x") << true;
        // The length limit is inclusive: 128 passes and 129 does not.
        QTest::newRow("128 characters") << QString(128, u'a') << true;
        QTest::newRow("129 characters") << QString(129, u'a') << false;
        QTest::newRow("empty") << QString() << false;
        // One or two dots alone are path steps that URL resolution removes, whereas three dots are
        // an ordinary segment name.
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("climbs") << QStringLiteral("../../../../logout") << false;
        QTest::newRow("slash") << QStringLiteral("a/b") << false;
        QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
        // This is ".." in percent-encoded form; it is refused because the percent sign is not an
        // accepted character.
        QTest::newRow("percent") << QStringLiteral("%2e%2e") << false;
        QTest::newRow("query") << QStringLiteral("x?y") << false;
        QTest::newRow("fragment") << QStringLiteral("x#y") << false;
        QTest::newRow("space") << QStringLiteral("a b") << false;
        // A string of length one holding U+0000, so it tests the character check and not the empty
        // case.
        QTest::newRow("NUL") << QString(QChar(0)) << false;
        // Letters means ASCII letters: a Unicode-aware letter test would let this one through.
        QTest::newRow("not ASCII") << QStringLiteral("caf\u00e9") << false;
        // U+FF0E turns into a plain dot under compatibility normalization, which would make this
        // "..".
        QTest::newRow("fullwidth dot") << QStringLiteral("\uff0e\uff0e") << false;
    }
    void plainSessionIds() {
        QFETCH(QString, id);
        QFETCH(bool, plain);
        QCOMPARE(ChunkedSession::isPlainId(id), plain);
    }

    void messages() {
        QCOMPARE(UploadError::invalidFileType().description(), QStringLiteral("File type not supported"));
        QCOMPARE(UploadError::invalidResponse().description(),
                 QStringLiteral("Invalid response from server"));
        QCOMPARE(UploadError::fileTooLarge().description(), QStringLiteral("File too large (max 100MB)"));
        QCOMPARE(UploadError::fileReadError().description(), QStringLiteral("Could not read file"));
        QCOMPARE(UploadError::fileChanged().description(),
                 QStringLiteral("The file changed while it was being sent."));
        QCOMPARE(UploadError::networkError(QStringLiteral("x")).description(),
                 QStringLiteral("Network error: x"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestUploadRecords)
#include "tst_uploadrecords.moc"
