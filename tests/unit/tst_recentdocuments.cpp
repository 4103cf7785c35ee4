// The desktop's recent-document lists lose every record of the application's
// own URLs, and keep everything else as it was.
#include "platform/RecentDocuments.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace dropvane;

namespace {

// Written in lower case; the rows with capitals show that the match ignores case.
const QString scheme = QStringLiteral("dropvaneapp");

// This layout spreads the root element over several lines, unlike kioFile below. Results are
// compared byte for byte, so a rewrite that reformatted the XML would fail with either one.
const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<xbel version=\"1.0\"\n"
                        "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
                        "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
                        ">\n";
const QByteArray tail = "</xbel>";

// A bookmark as GLib and KIO write one, two spaces in.
QByteArray bookmark(const QByteArray &href) {
    // The href goes in as it is, so a caller must pass it already escaped for XML. The
    // application's name and command appear in every record made here, documents included, so only
    // the href can decide which record goes. The text starts with its indent and ends with its
    // newline, so leaving out a whole call gives the exact expected file.
    return "  <bookmark href=\"" + href +
           "\" added=\"2024-05-02T09:00:00.000000Z\" modified=\"2024-05-02T09:00:00.000000Z\" "
           "visited=\"2024-05-02T09:00:00.000000Z\">\n"
           "    <info>\n"
           "      <metadata owner=\"http://freedesktop.org\">\n"
           "        <mime:mime-type type=\"application/octet-stream\"/>\n"
           "        <bookmark:applications>\n"
           "          <bookmark:application name=\"app.dropvane.DropvaneApp\" exec=\"dropvane %u\" "
           "modified=\"2024-05-02T09:00:00.000000Z\" count=\"1\"/>\n"
           "        </bookmark:applications>\n"
           "      </metadata>\n"
           "    </info>\n"
           "  </bookmark>\n";
}

const QByteArray callback = "dropvaneapp://callback?token=SECRET-TOKEN-0001";
// The percent escapes are the UTF-8 bytes of an accented name. They must come back as written,
// neither decoded nor encoded again.
const QByteArray report = "file:///docs/ada/Report%20%C3%A9t%C3%A9.pdf";

// KIO's file, byte for byte as kde-open5 left it after opening a callback.
const QByteArray kioFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
    "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <bookmark href=\"dropvaneapp://callback?token=SECRET-TOKEN-0001\" "
    "added=\"2024-05-02T17:20:36.744000Z\" "
    "modified=\"2024-05-02T17:20:36.744000Z\" visited=\"2024-05-02T17:20:36.744000Z\">\n"
    "    <info>\n"
    "      <metadata owner=\"http://freedesktop.org\">\n"
    "        <mime:mime-type type=\"application/octet-stream\"/>\n"
    "        <bookmark:applications>\n"
    "          <bookmark:application name=\"app.dropvane.DropvaneApp\" exec=\"/usr/bin/dropvane %u %u\" "
    "modified=\"2024-05-02T17:20:36.744000Z\" count=\"1\"/>\n"
    "        </bookmark:applications>\n"
    "      </metadata>\n"
    "    </info>\n"
    "  </bookmark>\n"
    "</xbel>\n";
// The same header and root as kioFile: the record goes together with its indent and line break,
// and an emptied list remains a valid document instead of being deleted.
const QByteArray kioEmptied =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
    "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "</xbel>\n";

// A file that can't be opened reads as empty, so a comparison with non-empty contents also fails
// when the file has gone.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check in here returns from this helper only; the calling test carries on, with the
// failure already recorded.
void write(const QString &path, const QByteArray &contents, mode_t mode) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
    file.close();
    // The mode is set explicitly because the one a new file gets depends on the process's umask.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The mask drops the file type bits, so a regular file's 0100644 gives 0644. A failed stat gives
// 0, which matches neither of the modes tested.
mode_t modeOf(const QString &path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

// The tests work at two levels. The table-driven ones call the matching and editing functions on
// text in memory: one URL, a whole XBEL list, or one KDE link file. The last three run
// forgetScheme on a temporary directory in place of the user's own and check what is left on disk.
// There, std::nullopt is the result of a run without an error, while from withoutScheme it means
// the list could not be edited.
class TestRecentDocuments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hasScheme_data();
    void hasScheme();
    void withoutScheme_data();
    void withoutScheme();
    void linkHasScheme_data();
    void linkHasScheme();
    void forgetsBookmarksKeepingTheRestAndTheMode_data();
    void forgetsBookmarksKeepingTheRestAndTheMode();
    void forgetsKdeLinks();
    void leavesAMissingListMissing();
};

void TestRecentDocuments::hasScheme_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("expected");
    QTest::newRow("callback") << QStringLiteral("dropvaneapp://callback?token=x") << true;
    QTest::newRow("file hand-over") << QStringLiteral("dropvaneapp://file?path=%2Fa.pdf") << true;
    QTest::newRow("scheme in capitals") << QStringLiteral("DropvaneApp://callback?token=x") << true;
    // The colon is what completes a scheme; nothing needs to follow it.
    QTest::newRow("scheme alone") << QStringLiteral("dropvaneapp:") << true;
    QTest::newRow("longer scheme") << QStringLiteral("dropvaneapps://callback") << false;
    // The match is tied to the start of the URL, so a document or page that only mentions the
    // scheme is kept.
    QTest::newRow("inside another URL")
        << QStringLiteral("https://x.test/?next=dropvaneapp://callback") << false;
    QTest::newRow("name without colon") << QStringLiteral("dropvaneapp") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestRecentDocuments::hasScheme() {
    QFETCH(QString, url);
    QFETCH(bool, expected);
    QCOMPARE(RecentDocuments::hasScheme(url, scheme), expected);
}

void TestRecentDocuments::withoutScheme_data() {
    QTest::addColumn<QByteArray>("xbel");
    QTest::addColumn<QByteArray>("expected");
    // True where the function must give no result at all; the expected bytes are then not looked
    // at.
    QTest::addColumn<bool>("isLeftAlone");

    QTest::newRow("KIO's record of a callback") << kioFile << kioEmptied << false;
    QTest::newRow("between documents")
        << head + bookmark(report) + bookmark(callback) + bookmark("https://x.test/a") + tail
        << head + bookmark(report) + bookmark("https://x.test/a") + tail << false;
    QTest::newRow("several, the scheme in capitals")
        << head + bookmark(callback) + bookmark(report) + bookmark("DROPVANEAPP://file?path=%2Fa.pdf") + tail
        << head + bookmark(report) + tail << false;
    // The ampersand is escaped as XML requires, and the record is still matched and removed whole.
    QTest::newRow("escaped query") << head + bookmark("dropvaneapp://callback?token=a&amp;error=b") +
                                          bookmark(report) + tail
                                   << head + bookmark(report) + tail << false;
    // The extra two spaces put the record's first tag four spaces in. All four go with it, so the
    // folder's closing tag keeps its own indent, and the emptied folder stays.
    QTest::newRow("inside a folder") << head + "  <folder>\n  " + bookmark(callback) + "  </folder>\n" + tail
                                     << head + "  <folder>\n  </folder>\n" + tail << false;
    // With no white space around the record, the cut must run exactly from its opening tag to its
    // closing one, leaving both neighbours joined.
    QTest::newRow("on one line with others")
        << QByteArray("<xbel version=\"1.0\"><bookmark href=\"file:///a\"/><bookmark href=\"") + callback +
               "\"><info/></bookmark><bookmark href=\"file:///b\"/></xbel>"
        << QByteArray(
               "<xbel version=\"1.0\"><bookmark href=\"file:///a\"/><bookmark href=\"file:///b\"/></xbel>")
        << false;
    // Nothing to remove is still a success: the result holds the input unchanged, not nullopt.
    QTest::newRow("only other documents")
        << head + bookmark(report) + tail << head + bookmark(report) + tail << false;
    QTest::newRow("the scheme elsewhere in a URL")
        << head + bookmark("https://x.test/?next=dropvaneapp://callback") + tail
        << head + bookmark("https://x.test/?next=dropvaneapp://callback") + tail << false;
    // Dropping 20 bytes takes the last line and most of the info element's closing tag, so the
    // text ends in the middle of a tag. The record to remove is in there, but an incomplete list
    // is not edited.
    QTest::newRow("cut short") << head + bookmark(callback).chopped(20) << QByteArray() << true;
    // The byte e9 followed by a full stop is not valid UTF-8. One such name makes the whole list
    // untouchable, even with a matching record after it.
    QTest::newRow("not UTF-8") << head + bookmark("file:///caf\xe9.pdf") + bookmark(callback) + tail
                               << QByteArray() << true;
    QTest::newRow("not XML") << QByteArray("dropvaneapp://callback?token=x\n") << QByteArray() << true;
}

void TestRecentDocuments::withoutScheme() {
    QFETCH(QByteArray, xbel);
    QFETCH(QByteArray, expected);
    QFETCH(bool, isLeftAlone);
    const std::optional<QByteArray> result = RecentDocuments::withoutScheme(xbel, scheme);
    QCOMPARE(!result, isLeftAlone);
    // The optional may only be read when it holds a value, which the rows left alone do not have.
    if (result) {
        QCOMPARE(*result, expected);
    }
}

void TestRecentDocuments::linkHasScheme_data() {
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<bool>("expected");
    // KDE can write the key with the suffix [$e], its mark for a value with expansion; it has to
    // count as the URL key just like the plain form below.
    QTest::newRow("KIO's link to a callback")
        << QByteArray(
               "[Desktop Entry]\nIcon=application-octet-stream\nName=\nType=Link\n"
               "URL[$e]=dropvaneapp://callback?token=SECRET\nX-KDE-LastOpenedWith=app.dropvane.DropvaneApp\n")
        << true;
    QTest::newRow("plain key") << QByteArray("[Desktop Entry]\nType=Link\nURL=dropvaneapp://file?path=%2Fa\n")
                               << true;
    // White space around the equals sign is not part of the key or the value, and capitals match
    // here too.
    QTest::newRow("spaces around") << QByteArray("[Desktop Entry]\nURL = DropvaneApp://callback\n") << true;
    QTest::newRow("a document") << QByteArray("[Desktop Entry]\nType=Link\nURL[$e]=file:///docs/ada/a.pdf\n")
                                << false;
    // Only the URL key decides. A document whose name happens to look like one of our URLs keeps
    // its link.
    QTest::newRow("the scheme in another key")
        << QByteArray("[Desktop Entry]\nURL=file:///a\nName=dropvaneapp://callback\n") << false;
    // The key must match in full, not just by its first letters.
    QTest::newRow("a longer key") << QByteArray("[Desktop Entry]\nURLs=dropvaneapp://callback\n") << false;
}

void TestRecentDocuments::linkHasScheme() {
    QFETCH(QByteArray, link);
    QFETCH(bool, expected);
    QCOMPARE(RecentDocuments::linkHasScheme(link, scheme), expected);
}

// Two modes are needed: with one alone, a rewritten file could have the right mode just by
// default. A private list must not become readable by others.
void TestRecentDocuments::forgetsBookmarksKeepingTheRestAndTheMode_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("as KIO leaves it") << 0644;
    QTest::newRow("private") << 0600;
}

void TestRecentDocuments::forgetsBookmarksKeepingTheRestAndTheMode() {
    QFETCH(int, mode);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString path = home.filePath(QStringLiteral("recently-used.xbel"));
    // One record to keep and one to remove, so the list really has to be rewritten for the checks
    // below to pass.
    write(path, head + bookmark(report) + bookmark(callback) + tail, mode_t(mode));

    // The list is given the directory, and finds recently-used.xbel in it by name.
    XdgRecentDocumentList list(home.path());
    QCOMPARE(list.forgetScheme(scheme), std::nullopt);
    QCOMPARE(readAll(path), head + bookmark(report) + tail);
    QCOMPARE(modeOf(path), mode_t(mode));
    // Nothing of ours beside it: neither the lock nor a temporary copy.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"recently-used.xbel"});
}

// KDE keeps one small file per document, so here forgetting means deleting whole files, not
// editing one. There is no recently-used.xbel in this directory, and its absence must not stop the
// links from being handled.
void TestRecentDocuments::forgetsKdeLinks() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("RecentDocuments")));
    const QString links = home.filePath(QStringLiteral("RecentDocuments"));
    const QByteArray document = "[Desktop Entry]\nType=Link\nURL[$e]=file:///docs/ada/a.pdf\n";
    write(links + "/unnamed.desktop", "[Desktop Entry]\nType=Link\nURL[$e]=" + callback + "\n", 0644);
    // The brackets are part of the file's name and would be special in a wildcard pattern; this
    // link must go as well.
    write(links + "/unnamed[2].desktop", "[Desktop Entry]\nType=Link\nURL[$e]=dropvaneapp://file?path=%2Fa\n",
          0644);
    write(links + "/a.pdf.desktop", document, 0644);

    XdgRecentDocumentList list(home.path());
    QCOMPARE(list.forgetScheme(scheme), std::nullopt);
    QCOMPARE(QDir(links).entryList(QDir::Files | QDir::Hidden), QStringList{"a.pdf.desktop"});
    // The kept link is checked by its contents too, since its name alone would not show a rewrite.
    QCOMPARE(readAll(links + "/a.pdf.desktop"), document);
}

// With neither the XBEL file nor the links directory there, forgetting is a success with nothing
// to do.
void TestRecentDocuments::leavesAMissingListMissing() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    XdgRecentDocumentList list(home.path());
    QCOMPARE(list.forgetScheme(scheme), std::nullopt);
    // Directories and hidden entries are listed too, so a created folder, lock or empty list would
    // show up. Without NoDotAndDotDot the entries "." and ".." would be in the result.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// Only files and text are involved, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestRecentDocuments)
#include "tst_recentdocuments.moc"
