/*
 * Pins down which files are accepted for upload, judged by their extension, and the limits on
 * size. One table gives a path with the extension, verdict and MIME type expected of it, and one
 * test puts each row through the three functions. The allowed set and the limits are compared with
 * fixed values, so a change to them must be made here too. No file is created: the paths are only
 * turned into URLs.
 */
#include "upload/FileAcceptance.h"

#include <QTest>

using namespace dropvane;

class TestFileAcceptance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Compared as a set, so order is free, but an extension added or dropped fails. Each of the
    // eleven also has an accepted row in the table below.
    void theElevenExtensions() {
        const QSet<QString> expected{"pdf", "jpg", "jpeg", "png",  "heic", "tiff",
                                     "tif", "txt", "doc",  "docx", "rtf"};
        QCOMPARE(allowedExtensions(), expected);
    }

    void acceptance_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("type");
        QTest::newRow("upper-case pdf") << "/d/Scan.PDF"
                                        << "PDF" << true << "application/pdf";
        QTest::newRow("JPG") << "/d/photo.JPG"
                             << "JPG" << true << "image/jpeg";
        QTest::newRow("jpeg") << "/d/photo.jpeg"
                              << "jpeg" << true << "image/jpeg";
        QTest::newRow("tif") << "/d/page.tif"
                             << "tif" << true << "image/tiff";
        QTest::newRow("tiff") << "/d/page.tiff"
                              << "tiff" << true << "image/tiff";
        QTest::newRow("png") << "/d/a.png"
                             << "png" << true << "image/png";
        QTest::newRow("heic") << "/d/a.HEIC"
                              << "HEIC" << true << "image/heic";
        QTest::newRow("txt") << "/d/a.txt"
                             << "txt" << true << "text/plain";
        QTest::newRow("doc") << "/d/a.doc"
                             << "doc" << true << "application/msword";
        QTest::newRow("docx") << "/d/a.docx"
                              << "docx" << true
                              << "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
        QTest::newRow("rtf") << "/d/a.rtf"
                             << "rtf" << true << "application/rtf";
        QTest::newRow("zip refused") << "/d/archive.ZIP"
                                     << "ZIP" << false << "application/octet-stream";
        // Without an extension the result is an empty string, which is refused and gets the
        // generic type.
        QTest::newRow("no extension") << "/d/README"
                                      << "" << false << "application/octet-stream";
        QTest::newRow("trailing dot") << "/d/file."
                                      << "" << false << "application/octet-stream";
        QTest::newRow("last dot counts") << "/d/a.pdf.zip"
                                         << "zip" << false << "application/octet-stream";
        // Only the last path component counts: the dot in "d.pdf" belongs to the folder, so "file"
        // has no extension.
        QTest::newRow("dot in folder only") << "/d.pdf/file"
                                            << "" << false << "application/octet-stream";
        QTest::newRow("hidden pdf") << "/d/.pdf"
                                    << "pdf" << true << "application/pdf";
        QTest::newRow("space in name") << "/d/my scan.pdf"
                                       << "pdf" << true << "application/pdf";
    }
    void acceptance() {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        QFETCH(bool, accepted);
        QFETCH(QString, type);
        const QUrl url = QUrl::fromLocalFile(path);
        QCOMPARE(fileExtension(url), extension);
        QCOMPARE(isAcceptedFile(url), accepted);
        // Takes the row's expected extension, in its original case, so "PDF" must map without
        // being lowered first.
        QCOMPARE(mimeType(extension), type);
    }

    void limits() {
        QCOMPARE(FileLimits::maxFileSize, qint64(100) * 1024 * 1024);
        // In 5 MiB chunks, 20 MiB makes 4 pieces and the 100 MiB maximum makes 20.
        QCOMPARE(FileLimits::chunkedUploadThreshold, qint64(20) * 1024 * 1024);
        QCOMPARE(FileLimits::chunkSize, 5 * 1024 * 1024);
    }
};

QTEST_GUILESS_MAIN(TestFileAcceptance)
#include "tst_fileacceptance.moc"
