/*
 * Checks the multipart/form-data bodies for uploads, byte by byte. A body is built either in
 * memory from the data itself or as an HttpBody that refers to a range of an open file. The
 * in-memory form is compared with bytes written out by hand, and the streamed form is then read to
 * its end and compared with the in-memory one, so both must change together. Most tests use the
 * short boundary "B" to keep the expected bytes readable.
 */
#include "upload/Multipart.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>

using namespace dropvane;

class TestMultipart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The pattern fixes upper-case hex digits in groups of 8-4-4-4-12 without braces. The second
    // boundary only shows that each call gives a new one.
    void boundaryIsUpperCaseUuid() {
        const QRegularExpression form(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        const QString a = Multipart::newBoundary();
        const QString b = Multipart::newBoundary();
        QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != b);
    }

    void fileNameEncoding_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plain") << "scan.pdf" << QByteArray("scan.pdf");
        // A bare quote would end the quoted filename parameter early, and a bare CR or LF would
        // break the header line, so these three are percent-encoded.
        QTest::newRow("quote") << "a\"b.pdf" << QByteArray("a%22b.pdf");
        QTest::newRow("CR LF") << "a\r\nb.pdf" << QByteArray("a%0D%0Ab.pdf");
        // The expected bytes are UTF-8: ü is c3 bc and é is c3 a9. A hex escape in C++ runs on
        // over any hex digits after it, so an edit that puts a letter from a to f there needs a
        // split literal.
        QTest::newRow("non-ASCII unchanged") << QStringLiteral("K\u00fcndigung \u00e9t\u00e9.pdf")
                                             << QByteArray("K\xc3\xbcndigung \xc3\xa9t\xc3\xa9.pdf");
        // As the percent sign stays as it is, a"b.pdf and a%22b.pdf both give a%22b.pdf, and the
        // encoding cannot be reversed with certainty.
        QTest::newRow("percent unchanged") << "100%.pdf" << QByteArray("100%.pdf");
        QTest::newRow("semicolon unchanged") << "a;b=c.pdf" << QByteArray("a;b=c.pdf");
    }
    void fileNameEncoding() {
        QFETCH(QString, name);
        QFETCH(QByteArray, encoded);
        QCOMPARE(Multipart::encodeFileName(name), encoded);
    }

    void directBody_data() {
        QTest::addColumn<std::optional<QString>>("spaceId");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray filePart =
            "--B\r\n"
            "Content-Disposition: form-data; name=\"file\"; filename=\"a%22b.pdf\"\r\n"
            "Content-Type: application/pdf\r\n\r\n";
        // With no space id the space_id part is left out altogether, not sent empty.
        QTest::newRow("without space")
            << std::optional<QString>() << QByteArray("%PDF") << filePart + "%PDF\r\n--B--\r\n";
        // The space_id part comes before the file part.
        QTest::newRow("with space")
            << std::optional<QString>(QStringLiteral("42")) << QByteArray("%PDF")
            << "--B\r\nContent-Disposition: form-data; name=\"space_id\"\r\n\r\n42\r\n" + filePart +
                   "%PDF\r\n--B--\r\n";
        // Even with no data, the CRLF before the closing boundary stays: it belongs to the
        // delimiter, not to the file.
        QTest::newRow("empty file") << std::optional<QString>() << QByteArray() << filePart + "\r\n--B--\r\n";
        // The length 7 is needed because the data starts with a NUL, where a plain C string would
        // end. The data also holds CRLF and "--B", which must pass through unchanged.
        QTest::newRow("binary data kept") << std::optional<QString>() << QByteArray("\0\r\n--B\xff", 7)
                                          << filePart + QByteArray("\0\r\n--B\xff", 7) + "\r\n--B--\r\n";
    }
    void directBody() {
        QFETCH(std::optional<QString>, spaceId);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expected);
        QCOMPARE(Multipart::directBody(QStringLiteral("B"), spaceId, QStringLiteral("a\"b.pdf"),
                                       QStringLiteral("application/pdf"), data),
                 expected);
    }

    void chunkBody() {
        QCOMPARE(Multipart::chunkBody(QStringLiteral("B"), 0, "xyz"),
                 QByteArray("--B\r\nContent-Disposition: form-data; name=\"index\"\r\n\r\n0\r\n"
                            "--B\r\nContent-Disposition: form-data; name=\"chunk\"; filename=\"chunk_0\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\nxyz\r\n--B--\r\n"));
        // The index is written in decimal in two places, the index field and the chunk's file
        // name, and both must agree.
        QVERIFY(Multipart::chunkBody(QStringLiteral("B"), 17, "").contains("name=\"index\"\r\n\r\n17\r\n"));
        QVERIFY(Multipart::chunkBody(QStringLiteral("B"), 17, "").contains("filename=\"chunk_17\"\r\n"));
    }

    // The streamed bodies send exactly the in-memory bodies' bytes, the file's
    // range read from disk in place.
    void streamedBodiesMatchTheBytes() {
        QTemporaryDir dir;
        // 42 bytes in all. The text in the middle looks like a delimiter, to show that content is
        // not interpreted.
        const QByteArray content = "before|piece bytes\r\n--not a boundary|after";
        const QString path = dir.filePath(QStringLiteral("f.pdf"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(content) == content.size());
        // Closing flushes the buffered write, so the descriptor opened next sees the whole
        // content.
        out.close();
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const auto file = std::make_shared<const BodyFile>(fd, path);
        // Bytes 7 to 37, from "piece" up to and including "|a", so the range both starts and ends
        // inside the file.
        const QByteArray piece = content.mid(7, 31);

        const QString boundary = Multipart::newBoundary();
        const HttpBody chunk = Multipart::chunkBody(boundary, 12, HttpBody::FileRange{file, 7, 31});
        // The size must be right before anything is read, and cover the part headers and closing
        // boundary as well as the 31 bytes.
        QCOMPARE(chunk.size(), Multipart::chunkBody(boundary, 12, piece).size());
        QCOMPARE(HttpBodyReader::readAll(chunk), std::optional(Multipart::chunkBody(boundary, 12, piece)));

        const std::optional<QString> space = QStringLiteral("s1");
        const HttpBody direct =
            Multipart::directBody(boundary, space, QStringLiteral("f.pdf"), QStringLiteral("application/pdf"),
                                  HttpBody::FileRange{file, 0, content.size()});
        QCOMPARE(HttpBodyReader::readAll(direct),
                 std::optional(Multipart::directBody(boundary, space, QStringLiteral("f.pdf"),
                                                     QStringLiteral("application/pdf"), content)));

        // A range beyond the end of the file is never padded.
        const HttpBody beyond = Multipart::chunkBody(boundary, 0, HttpBody::FileRange{file, 40, 10});
        // The range asks for bytes 40 to 49 of a 42-byte file, so only two exist. Reading fails as
        // a whole instead of giving a short body that no longer fits its size.
        QCOMPARE(HttpBodyReader::readAll(beyond), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestMultipart)
#include "tst_multipart.moc"
