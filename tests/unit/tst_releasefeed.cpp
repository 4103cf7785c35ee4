/*
 * Checks the way from an update server's answer to what the user is told. Version texts are parsed
 * and compared, the feed's JSON is decoded with its release page judged against the build's base
 * URL, and an HTTP result becomes an outcome with a release or a failure text. A release is then
 * turned into a notification. The tests call these steps directly with answers built by hand
 * instead of fetched ones. Where a function has a partner ending in _data, that partner fills the
 * table and the function runs once per row.
 */
#include "platform/Error.h"
#include "platform/HttpTransport.h"
#include "service/AppConfig.h"
#include "update/ReleaseFeed.h"
#include "update/UpdateChecker.h"

#include <QTest>

using namespace dropvane;
using Outcome = UpdateCheckResult::Outcome;

// No raw string literals in this class: moc 6.4 reads a "//" inside one as a comment.
class TestReleaseFeed : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The whole text has to be numbers joined by single dots, with no trimming and no sign, prefix
    // or suffix. Nine digits in a component pass and ten do not: 999999999 fits a 32-bit int,
    // 9999999999 does not.
    void parseVersion_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("components"); // empty: malformed
        QTest::newRow("three") << "0.2.0" << QList<int>{0, 2, 0};
        QTest::newRow("one") << "7" << QList<int>{7};
        QTest::newRow("four") << "1.2.3.4" << QList<int>{1, 2, 3, 4};
        QTest::newRow("leading zero") << "1.02" << QList<int>{1, 2};
        QTest::newRow("nine digits") << "999999999.0" << QList<int>{999999999, 0};
        QTest::newRow("ten digits") << "9999999999.0" << QList<int>{};
        QTest::newRow("empty") << "" << QList<int>{};
        QTest::newRow("trailing dot") << "1." << QList<int>{};
        QTest::newRow("leading dot") << ".1" << QList<int>{};
        QTest::newRow("double dot") << "1..2" << QList<int>{};
        QTest::newRow("v prefix") << "v1.2" << QList<int>{};
        QTest::newRow("pre-release suffix") << "1.2.0-beta" << QList<int>{};
        QTest::newRow("space") << "1.2 " << QList<int>{};
        QTest::newRow("sign") << "+1.2" << QList<int>{};
        QTest::newRow("negative") << "1.-2" << QList<int>{};
        // U+0662 is a decimal digit to Unicode, so a check with QChar::isDigit would let it
        // through; only ASCII digits count here.
        QTest::newRow("arabic-indic digits") << QStringLiteral("1.\u0662") << QList<int>{};
    }
    void parseVersion() {
        QFETCH(QString, text);
        QFETCH(QList<int>, components);
        // The namespace is spelled out because the test slot of the same name hides the free
        // function inside this class. The same holds for isNewerVersion below.
        const std::optional<QList<int>> parsed = dropvane::parseVersion(text);
        // A well-formed version has at least one component, so the empty list is free to mark
        // refusal.
        if (components.isEmpty()) {
            QVERIFY(!parsed);
        } else {
            QCOMPARE(parsed, std::optional<QList<int>>(components));
        }
    }

    void isNewerVersion_data() {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch") << "0.1.1"
                               << "0.1.0" << true;
        QTest::newRow("minor") << "0.2.0"
                               << "0.1.9" << true;
        // As text, "0.10.0" would sort before "0.9.1" because '1' comes before '9'; as numbers, 10
        // is greater than 9. The next row swaps the two sides.
        QTest::newRow("numeric, not text") << "0.10.0"
                                           << "0.9.1" << true;
        QTest::newRow("numeric, not text, reversed") << "0.9.1"
                                                     << "0.10.0" << false;
        QTest::newRow("same") << "0.1.0"
                              << "0.1.0" << false;
        QTest::newRow("older") << "0.0.9"
                               << "0.1.0" << false;
        QTest::newRow("missing components are zero") << "1.2"
                                                     << "1.2.0" << false;
        QTest::newRow("extra component") << "1.2.0.1"
                                         << "1.2" << true;
        QTest::newRow("major wins") << "2.0"
                                    << "1.99.99" << true;
        // "010" has to be read as decimal 10. Read as octal it would be 8, and the candidate would
        // look older than 1.9.
        QTest::newRow("leading zeros") << "1.010"
                                       << "1.9" << true;
        // A version that does not parse, on either side, gives false rather than an error. Even
        // 9.9 is not newer than "dev", so a build with such a version is offered no update.
        QTest::newRow("malformed candidate") << "1.3-beta"
                                             << "1.2" << false;
        QTest::newRow("empty candidate") << ""
                                         << "1.2" << false;
        QTest::newRow("malformed current") << "9.9"
                                           << "dev" << false;
    }
    void isNewerVersion() {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(dropvane::isNewerVersion(candidate, current), newer);
    }

    // The base column is the address the build itself talks to. It matters for the page: an http
    // address is accepted only in the row whose base is on loopback too.
    void decode_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("notes");
        QTest::newRow("complete") << QByteArray("{\"version\":\"0.2.0\",\"release_page\":\"https://x.test/r/"
                                                "0.2.0\",\"notes\":\"Faster.\"}")
                                  << "https://dropvane.app/"
                                  << "0.2.0"
                                  << "https://x.test/r/0.2.0"
                                  << "Faster.";
        // Notes are optional, and a feed without them decodes to an empty text, as does one with
        // null in the next row. The extra key holds an array to show that unknown values may have
        // any type.
        QTest::newRow("unknown keys ignored, development build")
            << QByteArray(
                   "{\"version\":\"1\",\"release_page\":\"http://127.0.0.1:8787/native-apps\",\"x\":[1]}")
            << "http://127.0.0.1:8787/"
            << "1"
            << "http://127.0.0.1:8787/native-apps"
            << "";
        QTest::newRow("null notes")
            << QByteArray("{\"version\":\"1\",\"release_page\":\"https://x.test/\",\"notes\":null}")
            << "https://dropvane.app/"
            << "1"
            << "https://x.test/"
            << "";
    }
    void decode() {
        QFETCH(QByteArray, body);
        QFETCH(QString, base);
        QFETCH(QString, version);
        QFETCH(QString, page);
        QFETCH(QString, notes);
        const ReleaseInfo info = ReleaseInfo::decode(body, QUrl(base));
        QCOMPARE(info.version, version);
        QCOMPARE(info.releasePage, QUrl(page));
        QCOMPARE(info.notes, notes);
    }

    // Version and page are required strings, and the version must also parse as numbers. Notes may
    // be absent or null, but a value of another type spoils the whole feed instead of being
    // skipped.
    void decodeRefuses_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("notes not a string")
            << QByteArray("{\"version\":\"1\",\"release_page\":\"https://x.test/\",\"notes\":5}");
        QTest::newRow("version missing") << QByteArray("{\"release_page\":\"https://x.test/\"}");
        QTest::newRow("version a number")
            << QByteArray("{\"version\":2,\"release_page\":\"https://x.test/\"}");
        QTest::newRow("version not numeric")
            << QByteArray("{\"version\":\"2.0-rc1\",\"release_page\":\"https://x.test/\"}");
        QTest::newRow("page missing") << QByteArray("{\"version\":\"2\"}");
        QTest::newRow("page null") << QByteArray("{\"version\":\"2\",\"release_page\":null}");
        // The page has to be absolute; it is not resolved against the base URL, although a base is
        // at hand.
        QTest::newRow("page relative") << QByteArray("{\"version\":\"2\",\"release_page\":\"/native-apps\"}");
        QTest::newRow("page javascript")
            << QByteArray("{\"version\":\"2\",\"release_page\":\"javascript:alert(1)\"}");
        QTest::newRow("page file") << QByteArray(
            "{\"version\":\"2\",\"release_page\":\"file:///etc/passwd\"}");
        QTest::newRow("page without host")
            << QByteArray("{\"version\":\"2\",\"release_page\":\"https:///x\"}");
        QTest::newRow("not JSON") << QByteArray("<html>");
        // The top level must be an object itself; an array holding one is refused.
        QTest::newRow("array") << QByteArray("[{\"version\":\"2\"}]");
        QTest::newRow("empty") << QByteArray();
    }
    void decodeRefuses() {
        // Both bases must give the same verdict, so the rows leave out plain http pages, whose
        // fate depends on the base. Those are covered by plainHttpPageIsRefusedByALiveBuild.
        QFETCH(QByteArray, body);
        // Refused whatever the build: a live one and a development one on loopback.
        QVERIFY_THROWS_EXCEPTION(DecodingError, ReleaseInfo::decode(body, QUrl("https://dropvane.app/")));
        QVERIFY_THROWS_EXCEPTION(DecodingError, ReleaseInfo::decode(body, QUrl("http://127.0.0.1:8787/")));
    }

    // The body is the same in both calls and only the base changes, which pins the decision on the
    // base and not on the feed's content.
    void plainHttpPageIsRefusedByALiveBuild() {
        const QByteArray body("{\"version\":\"2\",\"release_page\":\"http://127.0.0.1:8787/native-apps\"}");
        QVERIFY_THROWS_EXCEPTION(DecodingError, ReleaseInfo::decode(body, QUrl("https://dropvane.app/")));
        QCOMPARE(ReleaseInfo::decode(body, QUrl("http://127.0.0.1:8787/")).releasePage,
                 QUrl("http://127.0.0.1:8787/native-apps"));
    }

    // An https page with a host is accepted for either kind of build, wherever it points. An http
    // page needs loopback on both sides, the page's host and the build's base. Other schemes are
    // refused even on loopback.
    void offerableReleasePage_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("offerable");
        const QString live = QStringLiteral("https://dropvane.app/");
        const QString dev = QStringLiteral("http://127.0.0.1:8787/");
        QTest::newRow("https, live build") << "https://dropvane.app/releases/0.2.0" << live << true;
        QTest::newRow("https elsewhere, live build") << "https://x.test/r" << live << true;
        QTest::newRow("https, development build") << "https://x.test/r" << dev << true;
        QTest::newRow("http, live build") << "http://dropvane.app/releases/0.2.0" << live << false;
        QTest::newRow("http loopback, live build") << "http://127.0.0.1:8787/native-apps" << live << false;
        QTest::newRow("http localhost, live build") << "http://localhost/r" << live << false;
        QTest::newRow("http loopback, development build")
            << "http://127.0.0.1:8787/native-apps" << dev << true;
        QTest::newRow("http other loopback address, development build")
            << "http://127.0.0.2/r" << dev << true;
        QTest::newRow("http localhost, development build") << "http://localhost:8787/r" << dev << true;
        QTest::newRow("http IPv6 loopback, IPv6 development build") << "http://[::1]:8787/r"
                                                                    << "http://[::1]:8787/" << true;
        QTest::newRow("http elsewhere, development build") << "http://x.test/r" << dev << false;
        QTest::newRow("http private address, development build") << "http://192.168.1.5/r" << dev << false;
        QTest::newRow("http name starting like loopback, development build")
            << "http://127.0.0.1.x.test/r" << dev << false;
        QTest::newRow("http localhost subdomain, development build")
            << "http://localhost.x.test/r" << dev << false;
        // Page and base need not name the same host or port; it is enough that both are loopback.
        QTest::newRow("http loopback, build on localhost") << "http://127.0.0.1/r"
                                                           << "http://localhost:8787/" << true;
        QTest::newRow("ftp loopback, development build") << "ftp://127.0.0.1/r" << dev << false;
        QTest::newRow("https without host") << "https:///r" << live << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << dev << false;
        QTest::newRow("file") << "file:///etc/passwd" << dev << false;
        QTest::newRow("relative") << "/native-apps" << dev << false;
    }
    void offerableReleasePage() {
        QFETCH(QString, page);
        QFETCH(QString, base);
        QFETCH(bool, offerable);
        // StrictMode keeps QUrl from repairing a malformed page address before it is judged; the
        // default mode would try to.
        QCOMPARE(isOfferableReleasePage(QUrl(page, QUrl::StrictMode), QUrl(base)), offerable);
    }

    // Each row is one finished request as the transport reports it, judged for a build of version
    // 0.1.0. A transportError of 0 goes with the rows where the transport itself did not fail.
    void evaluate_data() {
        QTest::addColumn<int>("transportError"); // TransportFailure
        QTest::addColumn<int>("status");         // 0: no HTTP status
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("text"); // the failure, or the release's version
        const QByteArray feed020 =
            "{\"version\":\"0.2.0\",\"release_page\":\"https://x.test/r\",\"notes\":\"n\"}";
        const QString unreachable = QStringLiteral(
            "Dropvane couldn't reach the update server. Check your internet connection and try again.");
        const QString unreadable = QStringLiteral(
            "The update information from the server could not be read. Please try again later.");
        QTest::newRow("newer") << 0 << 200 << feed020 << int(Outcome::newer) << "0.2.0";
        QTest::newRow("same") << 0 << 200
                              << QByteArray("{\"version\":\"0.1.0\",\"release_page\":\"https://x.test/\"}")
                              << int(Outcome::upToDate) << "0.1.0";
        // A feed behind the running version counts as up to date, so a downgrade is not offered.
        // The release is still filled in, which lets the text column check its version.
        QTest::newRow("older") << 0 << 200
                               << QByteArray("{\"version\":\"0.0.9\",\"release_page\":\"https://x.test/\"}")
                               << int(Outcome::upToDate) << "0.0.9";
        QTest::newRow("malformed") << 0 << 200 << QByteArray("{\"version\":") << int(Outcome::failed)
                                   << unreadable;
        QTest::newRow("not found")
            << 0 << 404 << QByteArray("{\"message\":\"Not found.\"}") << int(Outcome::failed)
            << "The update server answered with an error (HTTP status 404). Please try "
               "again later.";
        QTest::newRow("server error") << 0 << 503 << QByteArray() << int(Outcome::failed)
                                      << "The update server answered with an error (HTTP status 503). Please "
                                         "try again later.";
        // The redirect arrives with its own status and is reported as an error, like 404 and 503.
        QTest::newRow("redirect") << 0 << 302 << QByteArray() << int(Outcome::failed)
                                  << "The update server answered with an error (HTTP status 302). Please try "
                                     "again later.";
        // A 204 gets the wording for unreadable content, not the one that names a status.
        QTest::newRow("no content") << 0 << 204 << QByteArray() << int(Outcome::failed) << unreadable;
        // The body here is the valid feed of the first row, so the missing HTTP status alone
        // causes the failure.
        QTest::newRow("not HTTP") << 0 << 0 << feed020 << int(Outcome::failed) << unreadable;
        QTest::newRow("refused") << int(TransportFailure::refused) << 0 << QByteArray()
                                 << int(Outcome::failed) << unreachable;
        QTest::newRow("host not found")
            << int(TransportFailure::other) << 0 << QByteArray() << int(Outcome::failed) << unreachable;
        // A timeout has its own wording; the other two transport failures share the advice to
        // check the connection.
        QTest::newRow("timeout") << int(TransportFailure::timedOut) << 0 << QByteArray()
                                 << int(Outcome::failed)
                                 << "The update server did not answer in time. Please try again later.";
    }
    void evaluate() {
        QFETCH(int, transportError);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        QFETCH(QString, text);
        HttpResult answer;
        answer.transportError = TransportFailure(transportError);
        // Set in every row, successes included. As the failure text is compared in full, any of
        // these words reaching the user would fail the row.
        answer.transportDescription = QStringLiteral("Qt's own words");
        // For 0 the field is left as HttpResult initialises it, which is how an answer without
        // HTTP status looks; assigning 0 would be a different case.
        if (status != 0) {
            answer.status = status;
        }
        answer.body = body;
        const UpdateCheckResult result = UpdateChecker::evaluate(answer, QStringLiteral("0.1.0"));
        QCOMPARE(int(result.outcome), outcome);
        // The running version is reported with failures too, not only beside a release.
        QCOMPARE(result.currentVersion, QStringLiteral("0.1.0"));
        if (result.outcome == Outcome::failed) {
            QCOMPARE(result.failure, text);
        } else {
            QCOMPARE(result.release.version, text);
            QVERIFY(result.failure.isEmpty());
        }
    }

    // The number of headers is compared as well as the Accept value, so anything added to the
    // request fails here and has to be a deliberate change.
    void feedRequest() {
        // Redirects are never followed by the transport (tst_curltransport).
        const HttpRequest request = UpdateChecker::feedRequest();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.url, AppConfig::releaseFeedURL());
        QCOMPARE(request.headers.size(), 1);
        QCOMPARE(request.rawHeader("Accept"), QByteArray("application/json"));
        QVERIFY(!request.body);
        QCOMPARE(request.idleTimeout, std::chrono::milliseconds(30000));
    }

    void notification() {
        // The query holds "&" and "%20" to show that the address stays encoded on its way into the
        // notification. QUrl's default toString() would turn "%20" into a space, and the text
        // would no longer match.
        const ReleaseInfo release{QStringLiteral("0.2.0"), QUrl(QStringLiteral("https://x.test/r?a=1&b=%20")),
                                  QStringLiteral("notes")};
        const NotificationRequest first = UpdateChecker::notificationFor(release, QStringLiteral("0.1.0"));
        QCOMPARE(first.title, QStringLiteral("Dropvane 0.2.0 is available"));
        QCOMPARE(first.body, QStringLiteral("You have version 0.1.0. Click to open the release page."));
        QCOMPARE(first.url, QStringLiteral("https://x.test/r?a=1&b=%20"));
        // QUuid::fromString gives a null id for text it cannot parse, so this checks the form. The
        // second call has the same arguments but must yield another identifier, so it cannot be
        // derived from release and version.
        QVERIFY(!QUuid::fromString(first.identifier).isNull());
        QVERIFY(UpdateChecker::notificationFor(release, QStringLiteral("0.1.0")).identifier !=
                first.identifier);
    }
};

QTEST_GUILESS_MAIN(TestReleaseFeed)
#include "tst_releasefeed.moc"
