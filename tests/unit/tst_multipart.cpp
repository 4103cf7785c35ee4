#include "upload/Multipart.h"

#include <QRegularExpression>
#include <QTest>

using namespace dropvane;

class TestMultipart : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
        QTest::newRow("quote") << "a\"b.pdf" << QByteArray("a%22b.pdf");
        QTest::newRow("CR LF") << "a\r\nb.pdf" << QByteArray("a%0D%0Ab.pdf");
        QTest::newRow("non-ASCII unchanged") << QStringLiteral("K\u00fcndigung \u00e9t\u00e9.pdf")
                                             << QByteArray("K\xc3\xbcndigung \xc3\xa9t\xc3\xa9.pdf");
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
        QTest::newRow("without space")
            << std::optional<QString>() << QByteArray("%PDF") << filePart + "%PDF\r\n--B--\r\n";
        QTest::newRow("with space")
            << std::optional<QString>(QStringLiteral("42")) << QByteArray("%PDF")
            << "--B\r\nContent-Disposition: form-data; name=\"space_id\"\r\n\r\n42\r\n" + filePart +
                   "%PDF\r\n--B--\r\n";
        QTest::newRow("empty file") << std::optional<QString>() << QByteArray() << filePart + "\r\n--B--\r\n";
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
        QVERIFY(Multipart::chunkBody(QStringLiteral("B"), 17, "").contains("name=\"index\"\r\n\r\n17\r\n"));
        QVERIFY(Multipart::chunkBody(QStringLiteral("B"), 17, "").contains("filename=\"chunk_17\"\r\n"));
    }

    void framedPieceMatchesChunkBodyUnderEveryBoundary() {
        const QByteArray piece = "piece bytes\r\n--not a boundary";
        Multipart::FramedPiece framed(12, 1000);
        std::copy(piece.begin(), piece.end(), framed.pieceData());
        framed.setPieceSize(piece.size());
        const QString first = Multipart::newBoundary();
        const QByteArray firstBody = framed.body(first);
        const QString second = Multipart::newBoundary();
        QCOMPARE(framed.body(second), Multipart::chunkBody(second, 12, piece));
        // A body handed out earlier keeps its own boundary.
        QCOMPARE(firstBody, Multipart::chunkBody(first, 12, piece));
    }
};

QTEST_GUILESS_MAIN(TestMultipart)
#include "tst_multipart.moc"
