/*
 * Checks the parser for multipart/form-data bodies against requests put together by hand. Small
 * helpers build parts around one shared boundary, and each data row joins them into a body and
 * lists the parts expected back, or marks the body as malformed. A single test function then
 * parses each body and compares the parts field by field. Separate tests cover reading the
 * boundary from a Content-Type header and decoding file names.
 */
#include "MultipartParser.h"

#include <QTest>

using devservice::MultipartParser::boundaryFromContentType;
using devservice::MultipartParser::decodeFilename;
using devservice::MultipartParser::parse;

namespace {

// The bare value as it stands in the Content-Type header; the helpers add the leading "--" of a
// delimiter line.
const QByteArray Boundary = "0f8e2a9c-5b7d-4e31-9a6c-2d4b8f1e7c35";

// The final CRLF counts as the start of the next delimiter, not as part of the value, so another
// part or closing() must follow.
QByteArray fieldPart(const QByteArray &name, const QByteArray &value) {
    return "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
           "\r\n";
}

// The file name goes in unescaped, so a row decides exactly which bytes the parser sees.
QByteArray filePart(const QByteArray &name, const QByteArray &rawFilename, const QByteArray &type,
                    const QByteArray &data) {
    return "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
           rawFilename + "\"\r\nContent-Type: " + type + "\r\n\r\n" + data + "\r\n";
}

QByteArray closing() {
    return "--" + Boundary + "--\r\n";
}

} // namespace

class MultipartParserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The list columns run parallel: entry i of each describes part i. Malformed bodies have empty
    // lists.
    void parse_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<QStringList>("filenames"); // "-" for a plain field
        QTest::addColumn<QByteArrayList>("contentTypes");
        QTest::addColumn<QByteArrayList>("contents");

        const QByteArray pdf = "%PDF-1.7\n\x00\x01\x02\xff binary";
        QTest::newRow("normal") << fieldPart("space_id", "sp_42") +
                                       filePart("file", "scan.pdf", "application/pdf", pdf) + closing()
                                << true << QByteArrayList{"space_id", "file"} << QStringList{"-", "scan.pdf"}
                                << QByteArrayList{"", "application/pdf"} << QByteArrayList{"sp_42", pdf};

        // %22 and %0D%0A are decoded to a quote and a line break, while %41 and the backslash stay
        // as they are.
        QTest::newRow("encoded filename")
            << filePart("file", "Q3 %22final%22%0D%0Av2 %41 C:\\tmp.pdf", "application/pdf", "x") + closing()
            << true << QByteArrayList{"file"}
            << QStringList{QStringLiteral("Q3 \"final\"\r\nv2 %41 C:\\tmp.pdf")}
            << QByteArrayList{"application/pdf"} << QByteArrayList{"x"};

        QTest::newRow("utf-8 filename")
            << filePart("file", "R\xc3\xa9sum\xc3\xa9.txt", "text/plain", "") + closing() << true
            << QByteArrayList{"file"} << QStringList{QStringLiteral("Résumé.txt")}
            << QByteArrayList{"text/plain"} << QByteArrayList{""};

        // A part with an empty value is still reported and keeps its place before "index".
        QTest::newRow("empty part") << fieldPart("space_id", "") + fieldPart("index", "7") + closing() << true
                                    << QByteArrayList{"space_id", "index"} << QStringList{"-", "-"}
                                    << QByteArrayList{"", ""} << QByteArrayList{"", "7"};

        // Delimiter look-alikes inside content: without the leading CRLF, or followed by something
        // other than "--" or CRLF, they are data.
        const QByteArray tricky = "x--" + Boundary + "\r\n" + "abc\r\n--" + Boundary + "X\r\n" + "\r\n--" +
                                  Boundary.left(10) + QByteArray("\0\r\n\r\n", 5) + "x--" + Boundary + "--";
        // Holds four near misses, and the content must come back byte for byte. It also contains a
        // blank line, which must not be taken for the end of the headers.
        QTest::newRow("boundary-like content")
            << filePart("chunk", "chunk_0", "application/octet-stream", tricky) + closing() << true
            << QByteArrayList{"chunk"} << QStringList{"chunk_0"} << QByteArrayList{"application/octet-stream"}
            << QByteArrayList{tricky};

        // Text before the first delimiter and after the closing one is dropped, blanks may follow
        // the boundary, and the name needs no quotes.
        QTest::newRow("preamble and padding")
            << "ignored preamble\r\n--" + Boundary +
                   " \t\r\nContent-Disposition: form-data; name=index\r\n\r\n3\r\n--" + Boundary +
                   "--\r\nepilogue"
            << true << QByteArrayList{"index"} << QStringList{"-"} << QByteArrayList{""}
            << QByteArrayList{"3"};

        const QByteArrayList none;
        // Cutting the last two bytes removes the CRLF, so the body ends right after the value "1".
        QTest::newRow("no closing boundary")
            << fieldPart("index", "1").chopped(2) << false << none << QStringList{} << none << none;
        QTest::newRow("no opening boundary")
            << QByteArray("just some text") << false << none << QStringList{} << none << none;
        QTest::newRow("part without name")
            << "--" + Boundary + "\r\nContent-Disposition: form-data\r\n\r\nx\r\n" + closing() << false
            << none << QStringList{} << none << none;
        QTest::newRow("header without colon")
            << "--" + Boundary + "\r\nContent-Disposition form-data; name=\"a\"\r\n\r\nx\r\n" + closing()
            << false << none << QStringList{} << none << none;
        // The delimiter follows the header line directly, without the blank line that ends the
        // headers.
        QTest::newRow("unterminated headers")
            << "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n" + closing() << false
            << none << QStringList{} << none << none;
    }

    void parse() {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QByteArrayList, names);
        QFETCH(QStringList, filenames);
        QFETCH(QByteArrayList, contentTypes);
        QFETCH(QByteArrayList, contents);

        // The leading :: is needed because this slot has the same name and would hide the parser's
        // function. `body` must outlive the result, whose parts point into it.
        const devservice::MultipartResult result = ::parse(body, Boundary);
        QCOMPARE(result.ok(), ok);
        // A failure must carry a message and no parts, so a caller can't go on with half a form.
        if (!ok) {
            QVERIFY(!result.error.isEmpty());
            QVERIFY(result.parts.isEmpty());
            return;
        }
        // Ends the test on a mismatch, so the loop can't index past the parsed parts.
        QCOMPARE(result.parts.size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            const devservice::MultipartPart &p = result.parts[i];
            QCOMPARE(p.name, names[i]);
            // "-" stands for an absent file name, which keeps it apart from one that is present
            // but empty.
            QCOMPARE(p.filename.value_or(QStringLiteral("-")), filenames[i]);
            QCOMPARE(p.contentType, contentTypes[i]);
            QCOMPARE(p.data.toByteArray(), contents[i]);
            // Contents are views into the body, not copies.
            QVERIFY(p.data.isEmpty() ||
                    (p.data.data() >= body.constData() && p.data.data() < body.constEnd()));
        }
    }

    void boundaryFromContentType_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("boundary");
        QTest::newRow("bare") << QByteArray("multipart/form-data; boundary=" + Boundary) << Boundary;
        // The media type and parameter name match in any case, the quotes are removed, and the
        // blank and apostrophe inside them are kept.
        QTest::newRow("quoted, odd case")
            << QByteArray("Multipart/Form-Data;BOUNDARY=\"a b'c\"; charset=utf-8") << QByteArray("a b'c");
        QTest::newRow("not multipart") << QByteArray("application/json; boundary=x") << QByteArray();
        QTest::newRow("no boundary") << QByteArray("multipart/form-data") << QByteArray();
        // 71 characters is one more than MIME allows for a boundary. An empty result means there
        // is no usable one.
        QTest::newRow("too long") << QByteArray("multipart/form-data; boundary=" + QByteArray(71, 'a'))
                                  << QByteArray();
    }

    void boundaryFromContentType() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, boundary);
        QCOMPARE(::boundaryFromContentType(contentType), boundary);
    }

    void decodeFilenameOnlyDecodesThreeEscapes() {
        // Only the uppercase forms count: %0D is decoded, but the final %0d stays as text, as do
        // %20 and %25.
        QCOMPARE(decodeFilename("%22%0D%0A%20%25%0d"), QStringLiteral("\"\r\n%20%25%0d"));
        // An escape cut off at the end of the name is kept as it is.
        QCOMPARE(decodeFilename("%2"), QStringLiteral("%2"));
    }
};

QTEST_GUILESS_MAIN(MultipartParserTest)
#include "tst_multipartparser.moc"
