// Routing of the application's URLs, and the command line's arguments as URLs.
#include "app/UrlIntake.h"

#include <QTest>

using namespace dropvane;

class TestUrlIntake : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // isFile and isRefused both false is a third outcome: the URL is no file hand-over and is left
    // to other handling. The path column counts only where isFile is true.
    void route_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("isFile");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("isRefused");

        QTest::newRow("plain file") << "dropvaneapp://file?path=%2Fsrv%2Fdocs%2Freport.pdf" << true
                                    << "/srv/docs/report.pdf" << false;
        QTest::newRow("slashes kept as written")
            << "dropvaneapp://file?path=/srv/docs/report.pdf" << true << "/srv/docs/report.pdf" << false;
        // The path is decoded once, after the query has been split: %26 becomes "&" without
        // starting a new item, %23 becomes "#" without starting a fragment, and %25 becomes a
        // plain "%".
        QTest::newRow("space, number sign, ampersand, percent, non-ASCII")
            << "dropvaneapp://file?path=/tmp/My%20File%20%231%20%26%20co%20100%25/%C3%84rger%20%E6%96%87.pdf"
            << true << QString::fromUtf8("/tmp/My File #1 & co 100%/Ärger 文.pdf") << false;
        // Web forms write a space as "+", but here only %20 is one; otherwise a file named a+b.pdf
        // could not be found.
        QTest::newRow("plus stays a plus")
            << "dropvaneapp://file?path=/tmp/a+b.pdf" << true << "/tmp/a+b.pdf" << false;
        QTest::newRow("first path counts")
            << "dropvaneapp://file?path=/a.pdf&path=/b.pdf" << true << "/a.pdf" << false;
        QTest::newRow("path after another item") << "dropvaneapp://file?x=1&path=/a.pdf" << true << "/a.pdf" << false;
        QTest::newRow("folder") << "dropvaneapp://file?path=/srv/docs/Scans" << true << "/srv/docs/Scans" << false;
        // The host alone decides, so a differently named scheme is routed the same way.
        QTest::newRow("scheme not examined") << "other://file?path=/a.pdf" << true << "/a.pdf" << false;
        // Routing looks at the text only and does not ask the file system; UrlHandoff::plan
        // reports such a path as missing.
        QTest::newRow("path names nothing")
            << "dropvaneapp://file?path=/no/such.pdf" << true << "/no/such.pdf" << false;
        // QUrl would read a leading "//" as a host name and lower-case it; the
        // file system reads it as one slash.
        QTest::newRow("leading double slash")
            << "dropvaneapp://file?path=//SRV/Docs/a.pdf" << true << "/SRV/Docs/a.pdf" << false;
        // Leading slashes shrink to one but do not vanish, so "//" is still the root folder.
        // Slashes further inside are left alone.
        QTest::newRow("only slashes") << "dropvaneapp://file?path=//" << true << "/" << false;
        QTest::newRow("inner double slash kept")
            << "dropvaneapp://file?path=/srv//a.pdf" << true << "/srv//a.pdf" << false;
        // A path that is absent or empty makes the URL no hand-over at all. Refusal is kept for a
        // path that is there but unacceptable.
        QTest::newRow("no query") << "dropvaneapp://file" << false << "" << false;
        QTest::newRow("empty path") << "dropvaneapp://file?path=" << false << "" << false;
        QTest::newRow("path without value") << "dropvaneapp://file?path" << false << "" << false;
        QTest::newRow("no path item") << "dropvaneapp://file?name=/a.pdf" << false << "" << false;
        // The host is compared as written. QUrl would turn FILE into "file" and let this through,
        // which is why UrlIntake::rawHost exists.
        QTest::newRow("host in capitals") << "dropvaneapp://FILE?path=/a.pdf" << false << "" << false;
        QTest::newRow("callback") << "dropvaneapp://callback?token=abc" << false << "" << false;
        // Here "file" is the scheme and the host is empty, so the URL must not be taken for a
        // hand-over.
        QTest::newRow("file scheme without host") << "file:///srv/docs/report.pdf" << false << "" << false;
        // Without "//" there is no host, even though the word "file" stands where one would be
        // expected.
        QTest::newRow("no host") << "dropvaneapp:file?path=/a.pdf" << false << "" << false;
        // What a web page or another program may send: a path relative to
        // whatever folder the running copy happens to be in.
        QTest::newRow("dot") << "dropvaneapp://file?path=." << false << "" << true;
        QTest::newRow("relative folder") << "dropvaneapp://file?path=Documents" << false << "" << true;
        // The check has to run on the decoded text: %2F turns this into "../.ssh".
        QTest::newRow("parent") << "dropvaneapp://file?path=..%2F.ssh" << false << "" << true;
        // Only a shell expands "~". To the file system it is an ordinary name, so this path is
        // relative.
        QTest::newRow("tilde") << "dropvaneapp://file?path=~/a.pdf" << false << "" << true;
        QTest::newRow("encoded dot") << "dropvaneapp://file?path=%2E" << false << "" << true;
        // The system reads a path only up to a NUL; the text after it would
        // show a document's name on a private key.
        QTest::newRow("NUL")
            << "dropvaneapp://file?path=/docs/u/.ssh/id_ed25519%00/../../Documents/Invoice.pdf" << false << ""
            << true;
        // The refused characters are those below the space, here 0x01, 0x0A and 0x1F, and DEL,
        // 0x7F. The space itself, 0x20, is the first one allowed.
        QTest::newRow("control character") << "dropvaneapp://file?path=/a%01.pdf" << false << "" << true;
        QTest::newRow("line break") << "dropvaneapp://file?path=/a.pdf%0A/b" << false << "" << true;
        QTest::newRow("DEL") << "dropvaneapp://file?path=/a%7F.pdf" << false << "" << true;
        QTest::newRow("unit separator") << "dropvaneapp://file?path=/a%1F.pdf" << false << "" << true;
        QTest::newRow("space is fine") << "dropvaneapp://file?path=/a%20b.pdf" << true << "/a b.pdf" << false;
    }
    void route() {
        QFETCH(QString, url);
        QFETCH(bool, isFile);
        QFETCH(QString, path);
        QFETCH(bool, isRefused);
        const UrlRoute route = UrlIntake::route(url);
        QCOMPARE(route.kind == UrlRoute::Kind::fileHandoff, isFile);
        QCOMPARE(route.kind == UrlRoute::Kind::refused, isRefused);
        // The URL is inspected only for a hand-over; the other two outcomes promise nothing about
        // fileURL.
        if (isFile) {
            QVERIFY(route.fileURL.isLocalFile());
            QCOMPARE(route.fileURL.toLocalFile(), path);
        }
    }

    void rawHost_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::newRow("lower") << "dropvaneapp://file?path=x"
                               << "file";
        QTest::newRow("case kept") << "dropvaneapp://FiLe/x"
                                   << "FiLe";
        // Both neighbours are cut away: the user up to "@" and the port from ":" on.
        QTest::newRow("user and port") << "a://me@file:99/x"
                                       << "file";
        // With no slash after the host, "#" has to end it as well.
        QTest::newRow("fragment ends it") << "a://file#x"
                                          << "file";
        QTest::newRow("none") << "file:///x"
                              << "";
        // An "@" means a user name only after "//", so "b" is not a host here.
        QTest::newRow("no authority") << "mailto:a@b"
                                      << "";
        // The colons inside the brackets belong to the address. Only the one after "]" starts the
        // port, and the brackets stay in the result.
        QTest::newRow("ipv6") << "a://[::1]:80/"
                              << "[::1]";
    }
    void rawHost() {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QCOMPARE(UrlIntake::rawHost(url), host);
    }

    void routable_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("routable");
        QTest::newRow("app url") << "dropvaneapp://callback?token=x" << true;
        QTest::newRow("file url") << "file:///tmp/a.pdf" << true;
        QTest::newRow("empty") << "" << false;
        // Words without a scheme give a relative URL, which has nowhere to be routed.
        QTest::newRow("relative") << "just words" << false;
        // "zz" is not a pair of hexadecimal digits, so the text is rejected instead of being
        // repaired.
        QTest::newRow("broken percent") << "dropvaneapp://file?path=%zz" << false;
    }
    void routable() {
        QFETCH(QString, url);
        QFETCH(bool, routable);
        QCOMPARE(UrlIntake::isRoutable(url), routable);
    }

    void arguments() {
        // The last argument is the folder against which relative paths are resolved. Its space
        // shows that the result is encoded.
        const QStringList urls = UrlIntake::urlsFromArguments(
            {"dropvaneapp://file?path=%2Fa.pdf", "relative/b.pdf", "/abs/c.pdf", "", "file:///d.pdf"},
            "/work dir");
        // Five arguments give four URLs, since the empty one is dropped. Arguments that are URLs
        // already pass unchanged, with %2F still encoded, while plain paths become file URLs,
        // relative or not.
        QCOMPARE(urls, (QStringList{"dropvaneapp://file?path=%2Fa.pdf", "file:///work%20dir/relative/b.pdf",
                                    "file:///abs/c.pdf", "file:///d.pdf"}));
    }
};

QTEST_GUILESS_MAIN(TestUrlIntake)
#include "tst_urlintake.moc"
