// The extension's URL encoding, enablement rule and hand-over parameters,
// checked against the application's own parser of its URLs.
#include "FileHandoff.h"
#include "Notice.h"
#include "session/AppUrlQuery.h"

#include <QTest>

#include <cctype>
#include <cstring>

using dropvane::AppUrlQuery;
using dropvane::finderhandoff::FileHandoff;
using dropvane::finderhandoff::HandOverResult;
using dropvane::finderhandoff::Notices;

namespace {

// The rows of fileURL_data() hold only the encoded path; fileURL() puts this prefix in front
// before comparing.
const QString urlPrefix = QStringLiteral("dropvaneapp://file?path=");

// Converts through UTF-8, because FileHandoff works on bytes. One QString character may become
// several: "ü" turns into C3 BC, which the encoder then writes as %C3%BC.
std::string bytes(const QString &text) {
    return text.toUtf8().toStdString();
}

} // namespace

// Qt Test runs a slot once for each row of the matching _data() slot. The column names and types
// there must agree with the QFETCH lines, or the run aborts at the fetch.
class TestFinderHandoffLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileURL_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain") << "/users/a/Scan.pdf"
                               << "/users/a/Scan.pdf";
        QTest::newRow("unreserved kept") << "/a-b.c_d~e/AZaz09"
                                         << "/a-b.c_d~e/AZaz09";
        QTest::newRow("sub-delimiters kept") << "/docs/!$'()*,;.pdf"
                                             << "/docs/!$'()*,;.pdf";
        QTest::newRow("spaces") << "/docs/my file .pdf"
                                << "/docs/my%20file%20.pdf";
        // An unescaped "#" would start the URL's fragment, and the path would end at "/docs/".
        QTest::newRow("hash") << "/docs/#1.pdf"
                              << "/docs/%231.pdf";
        // "&" separates query items, so left bare it would cut the path at "/docs/a" and add a
        // second item. The item count in fileURL() would then be 2.
        QTest::newRow("ampersand") << "/docs/a&b.pdf"
                                   << "/docs/a%26b.pdf";
        QTest::newRow("percent") << "/docs/50%.pdf"
                                 << "/docs/50%25.pdf";
        // The percent sign is escaped even when it already looks like an escape. Left alone, "%41"
        // would be read back as "A"; as "%2541" it decodes to "%41" again.
        QTest::newRow("percent and hex digits") << "/docs/%41%zz.pdf"
                                                << "/docs/%2541%25zz.pdf";
        // The plus stays bare, so the parser must not read it as a space, as form decoding would.
        // The read-back in fileURL() checks that.
        QTest::newRow("plus") << "/docs/a+b.pdf"
                              << "/docs/a+b.pdf";
        QTest::newRow("question mark") << "/docs/why?.pdf"
                                       << "/docs/why?.pdf";
        // The query becomes "path=/docs/a=b.pdf", so the parser has to split at the first "=" and
        // leave later ones in the value.
        QTest::newRow("equals") << "/docs/a=b.pdf"
                                << "/docs/a=b.pdf";
        QTest::newRow("colon") << "/docs/10:30.pdf"
                               << "/docs/10:30.pdf";
        QTest::newRow("at") << "/docs/a@b.pdf"
                            << "/docs/a@b.pdf";
        QTest::newRow("other ASCII") << "/docs/a\"<>[]^`{|}b.pdf"
                                     << "/docs/a%22%3C%3E%5B%5D%5E%60%7B%7C%7Db.pdf";
        QTest::newRow("non-ASCII") << QStringLiteral("/docs/K\u00fcche.pdf") << "/docs/K%C3%BCche.pdf";
        // One code point outside the BMP is two UTF-16 units in the QString but four UTF-8 bytes,
        // F0 9F 93 84, hence four escapes rather than six.
        QTest::newRow("outside the BMP")
            << QStringLiteral("/docs/\U0001F4C4.pdf") << "/docs/%F0%9F%93%84.pdf";
        QTest::newRow("newline") << "/docs/a\nb.pdf"
                                 << "/docs/a%0Ab.pdf";
        QTest::newRow("everything at once") << QStringLiteral("/t m/#&%+?=:@/\u00c4\u00d6\u00dc \u00df\n.pdf")
                                            << "/t%20m/%23%26%25+?=:@/%C3%84%C3%96%C3%9C%20%C3%9F%0A.pdf";
    }
    void fileURL() {
        QFETCH(QString, path);
        QFETCH(QString, encoded);
        const QString url = QString::fromStdString(FileHandoff::fileURL(bytes(path)));
        QCOMPARE(url, urlPrefix + encoded);

        // The application reads it back as the very same path.
        const qsizetype question = url.indexOf(QLatin1Char('?'));
        // The first "?" is the one in the prefix, so a question mark in the file name, as in
        // "why?.pdf", stays part of the query handed to the parser.
        QVERIFY(question > 0);
        const AppUrlQuery query = AppUrlQuery::parse(url.mid(question + 1));
        // Comparing with an optional tells a missing "path" item apart from one that is present
        // but empty.
        QCOMPARE(query.value(QStringLiteral("path")), std::optional<QString>(path));
        QCOMPARE(query.items().size(), 1);
    }

    // Encodes the bytes 1 to 127 as one string and decodes it with Qt's own decoder. Zero is not
    // in the range, and bytes above 127 are covered by two samples at the end.
    void everyByteRoundTrips() {
        std::string all;
        for (int byte = 1; byte < 128; ++byte) {
            all.push_back(static_cast<char>(byte));
        }
        const std::string encoded = FileHandoff::percentEncoded(all);
        for (const char c : encoded) {
            // The cast matters because std::isalnum is undefined for a negative char. "%" is in
            // the accepted set because each escape begins with it; the decoding below checks that
            // the escapes are right.
            QVERIFY2(std::isalnum(static_cast<unsigned char>(c)) ||
                         std::strchr("-._~!$'()*+,;=:/?@%", c) != nullptr,
                     "only the kept characters and escapes in the output");
        }
        // fromPercentEncoding() leaves "+" as it is, so the bare plus in the output compares equal
        // to the input.
        QCOMPARE(QByteArray::fromPercentEncoding(QByteArray::fromStdString(encoded)),
                 QByteArray::fromStdString(all));
        // These two bytes are not valid UTF-8. Encoding goes byte by byte and must not need
        // readable text, since a Linux file name may hold such bytes.
        QCOMPARE(FileHandoff::percentEncoded("\xff\x80"), std::string("%FF%80"));
    }

    void constants() {
        QCOMPARE(FileHandoff::productName, std::string_view("Dropvane"));
        QStringList extensions;
        for (std::string_view e : FileHandoff::allowedExtensions) {
            extensions.append(QString::fromUtf8(e.data(), e.size()));
        }
        // The comparison includes the order, so reordering the list fails here as much as adding
        // an entry does. The extra parentheses keep the macro from splitting its arguments at the
        // commas inside the braces.
        QCOMPARE(extensions, (QStringList{"pdf", "jpg", "jpeg", "png", "heic", "tiff", "tif", "txt", "doc",
                                          "docx", "rtf"}));
    }

    void extensionOf_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("simple") << "a.pdf"
                                << "pdf";
        QTest::newRow("capitals") << "PHOTO.JPG"
                                  << "jpg";
        QTest::newRow("mixed case") << "Scan.HeIc"
                                    << "heic";
        QTest::newRow("last dot counts") << "report.pdf.zip"
                                         << "zip";
        // A name without a dot and a name ending in one both give an empty extension, so neither
        // can match an allowed type.
        QTest::newRow("no dot") << "README"
                                << "";
        QTest::newRow("trailing dot") << "letter."
                                      << "";
        // A leading dot counts like any other: ".pdf" has the extension "pdf" and is not treated
        // as a hidden file without one.
        QTest::newRow("leading dot only") << ".pdf"
                                          << "pdf";
        QTest::newRow("non-ASCII stem") << QStringLiteral("K\u00fcche.Txt") << "txt";
    }
    void extensionOf() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QCOMPARE(QString::fromStdString(FileHandoff::extensionOf(bytes(name))), extension);
    }

    // The second member of an item is true in the rows for files and false in those for folders.
    // One file with an allowed extension enables the whole selection, whatever else is in it and
    // in whichever order.
    void enablement_data() {
        using Items = std::vector<FileHandoff::Item>;
        QTest::addColumn<Items>("items");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("nothing") << Items{} << false;
        QTest::newRow("one pdf") << Items{{"a.pdf", true}} << true;
        QTest::newRow("pdf and mp4") << Items{{"a.pdf", true}, {"clip.mp4", true}} << true;
        QTest::newRow("mp4 and pdf") << Items{{"clip.mp4", true}, {"a.pdf", true}} << true;
        QTest::newRow("only mp4") << Items{{"clip.mp4", true}} << false;
        QTest::newRow("capital JPG") << Items{{"PHOTO.JPG", true}} << true;
        QTest::newRow("every allowed type")
            << Items{{"a.jpeg", true}, {"a.png", true}, {"a.tiff", true}, {"a.tif", true},
                     {"a.txt", true},  {"a.doc", true}, {"a.docx", true}, {"a.rtf", true}}
            << true;
        QTest::newRow("folders alone") << Items{{"Folder", false}, {"Other", false}} << false;
        QTest::newRow("folder named like a pdf") << Items{{"Album.pdf", false}} << false;
        QTest::newRow("folder and pdf") << Items{{"Folder", false}, {"a.pdf", true}} << true;
        // The name is "pdf" without a dot, so the extension is empty and the item does not count.
        QTest::newRow("no extension") << Items{{"pdf", true}} << false;
        // Extensions must match as a whole: "pdfx" merely starts with an allowed one, and "tx" is
        // merely the start of one.
        QTest::newRow("extension as prefix") << Items{{"a.pdfx", true}, {"a.tx", true}} << false;
    }
    void enablement() {
        QFETCH(std::vector<FileHandoff::Item>, items);
        QFETCH(bool, enabled);
        QCOMPARE(FileHandoff::isEnabled(items), enabled);
    }

    // What one hand-over call carries: the action and the usable paths, in order.
    void activateActionParameters_data() {
        // Input paths are byte arrays because a file name need not be UTF-8. The carried ones are
        // strings, since a D-Bus string must be valid UTF-8.
        QTest::addColumn<QList<QByteArray>>("paths");
        QTest::addColumn<QStringList>("carried");
        QTest::addColumn<int>("skipped");
        // The literal is split after \xbc because a hex escape takes every hex digit that follows;
        // joined, the "c" of "che" would be read as part of it.
        QTest::newRow("in order, untouched")
            << QList<QByteArray>{"/b/2.pdf",
                                 "/a/K\xc3\xbc"
                                 "che & Bad #1 (100%).pdf",
                                 "/new\nline.rtf"}
            << QStringList{"/b/2.pdf", "/a/K\u00fcche & Bad #1 (100%).pdf", "/new\nline.rtf"} << 0;
        QTest::newRow("not UTF-8 left out")
            << QList<QByteArray>{"/a/caf\xe9.pdf", "/a/b.pdf"} << QStringList{"/a/b.pdf"} << 1;
        // Both "a.pdf" and the empty path lack a leading slash, so two are skipped and only
        // "/c.pdf" is carried.
        QTest::newRow("relative and empty left out")
            << QList<QByteArray>{"a.pdf", "", "/c.pdf"} << QStringList{"/c.pdf"} << 2;
        QTest::newRow("nothing usable") << QList<QByteArray>{"x.pdf"} << QStringList{} << 1;
    }
    void activateActionParameters() {
        QFETCH(QList<QByteArray>, paths);
        QFETCH(QStringList, carried);
        QFETCH(int, skipped);
        std::vector<std::string> input;
        for (const QByteArray &path : paths) {
            input.emplace_back(path.constData(), std::size_t(path.size()));
        }
        // No row expects 99, so the check below fails if the call leaves the count unset instead
        // of writing 0.
        std::size_t left = 99;
        // A newly built GVariant usually has a floating reference. Sinking it makes this function
        // the owner, matched by the unref at the end.
        GVariant *parameters = g_variant_ref_sink(FileHandoff::activateActionParameters(input, left));
        QCOMPARE(int(left), skipped);
        // This is the argument signature of ActivateAction in org.freedesktop.Application: action
        // name, array of parameters, platform data.
        QCOMPARE(QString::fromUtf8(g_variant_get_type_string(parameters)), QStringLiteral("(sava{sv})"));
        const char *action = nullptr;
        GVariant *values = nullptr;
        GVariant *platformData = nullptr;
        // "&s" lends a pointer into parameters, so action must not be freed and is valid only
        // while parameters lives. Each "@" gives a new reference that has to be released.
        g_variant_get(parameters, "(&s@av@a{sv})", &action, &values, &platformData);
        QCOMPARE(QString::fromUtf8(action), QStringLiteral("add-files"));
        QCOMPARE(g_variant_n_children(platformData), gsize(0));
        // The whole selection is one action parameter, a single variant holding a string array,
        // not one parameter for each path.
        QCOMPARE(g_variant_n_children(values), gsize(1));
        GVariant *list = g_variant_get_child_value(values, 0);
        GVariant *strings = g_variant_get_variant(list);
        QCOMPARE(QString::fromUtf8(g_variant_get_type_string(strings)), QStringLiteral("as"));
        gsize count = 0;
        // Only the array is allocated here; the strings still belong to the variant. That is why
        // g_free() is used and not g_strfreev(), and why the variant is released after the texts
        // are copied.
        const gchar **texts = g_variant_get_strv(strings, &count);
        QStringList got;
        for (gsize i = 0; i < count; ++i) {
            got.append(QString::fromUtf8(texts[i]));
        }
        g_free(texts);
        QCOMPARE(got, carried);
        g_variant_unref(strings);
        g_variant_unref(list);
        g_variant_unref(values);
        g_variant_unref(platformData);
        g_variant_unref(parameters);
    }

    void refusalNotice_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<bool>>("folders");
        QTest::addColumn<QString>("summary");
        QTest::newRow("one file")
            << QStringList{QStringLiteral("x.csv")} << QList<bool>{false}
            << QStringLiteral("Dropvane can't send \u201cx.csv\u201d: not a file type Dropvane reads");
        // The allowed extension does not help a folder: "Album.pdf" is refused for being a folder,
        // not for its type.
        QTest::newRow("one folder") << QStringList{QStringLiteral("Album.pdf")} << QList<bool>{true}
                                    << QStringLiteral(
                                           "Dropvane can't send \u201cAlbum.pdf\u201d: a folder, not a file "
                                           "Dropvane reads");
        // Only the first name is quoted and the rest are counted: three names give "and 2 other
        // files", and the reason turns plural as well.
        QTest::newRow("three files")
            << QStringList{QStringLiteral("a.csv"), QStringLiteral("b.md"), QStringLiteral("c.c")}
            << QList<bool>{false, false, false}
            << QStringLiteral(
                   "Dropvane can't send \u201ca.csv\u201d and 2 other files: not file types Dropvane reads");
        QTest::newRow("a name that is not UTF-8")
            << QStringList{QStringLiteral("bad\uFFFD.csv")} << QList<bool>{false}
            << QStringLiteral(
                   "Dropvane can't send \u201cbad\uFFFD.csv\u201d: not a file type Dropvane reads");
    }
    void refusalNotice() {
        QFETCH(QStringList, names);
        QFETCH(QList<bool>, folders);
        QFETCH(QString, summary);
        std::vector<FileHandoff::Item> items;
        for (qsizetype i = 0; i < names.size(); ++i) {
            std::string name = bytes(names[i]);
            // The replacement character stands for a byte that is not UTF-8.
            if (const auto at = name.find("\xEF\xBF\xBD"); at != std::string::npos) {
                name.replace(at, 3, "\xFF");
            }
            // The third member is set for folders here; the enablement rows leave it at its
            // default.
            items.push_back({name, !folders[i], folders[i]});
        }
        const auto notice = Notices::refused(items);
        QCOMPARE(QString::fromStdString(notice.summary), summary);
        QCOMPARE(QString::fromStdString(notice.body),
                 QStringLiteral(
                     "Supported files: PDF, JPG, PNG, HEIC (iPhone photos), TIFF, Word, RTF and text."));
    }

    void failureNotices() {
        QCOMPARE(QString::fromStdString(Notices::failed(HandOverResult::notReached).body),
                 QStringLiteral("Dropvane could not be reached or started (is it installed?)."));
        // One of one takes the singular "file", two of five the plural "files".
        QCOMPARE(QString::fromStdString(Notices::leftOut(1, 1).summary),
                 QStringLiteral("Dropvane left out 1 of 1 file"));
        QCOMPARE(QString::fromStdString(Notices::leftOut(2, 5).summary),
                 QStringLiteral("Dropvane left out 2 of 5 files"));
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestFinderHandoffLogic)
#include "tst_finderhandoff_logic.moc"
