/*
 * Checks how the application's configuration builds and judges URLs, names its servers and
 * prepares API requests. Most tests are table driven: QtTest runs a function once for each row
 * that its _data partner adds and reports the row's name on failure. The expected URLs are written
 * relative to the base URL of the build, so the tests hold whichever acceptable base it was built
 * with. No request is sent here; the tests look only at returned values.
 */
#include "service/AppConfig.h"

#include <QTest>

using namespace dropvane;

class TestAppConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void baseURLIsAcceptable() {
        const QUrl base = AppConfig::baseURL();
        QVERIFY(AppConfig::isAcceptableBaseURL(base));
        // The next comparison relies on this slash, since it forms the API base by plain
        // concatenation.
        QVERIFY(base.toString().endsWith(QLatin1Char('/')));
        QCOMPARE(AppConfig::apiBaseURL().toString(), base.toString() + QStringLiteral("api/v1"));
    }

    // The rows pin down the rule: https is accepted for any host, plain http only for loopback,
    // and the path must be exactly "/". Credentials and a query are refused even over https.
    void acceptableBaseURLs_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("https") << "https://dropvane.app/" << true;
        QTest::newRow("https with port") << "https://example.org:8443/" << true;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8787/" << true;
        QTest::newRow("http other loopback v4") << "http://127.0.0.2/" << true;
        QTest::newRow("http localhost") << "http://localhost:9000/" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:9000/" << true;
        QTest::newRow("http remote") << "http://dropvane.app/" << false;
        QTest::newRow("http private address") << "http://192.168.1.10/" << false;
        // This is an ordinary DNS name that can resolve anywhere, so a check for the prefix "127."
        // would wrongly accept it.
        QTest::newRow("http name looking loopback") << "http://127.0.0.1.example.org/" << false;
        QTest::newRow("path other than /") << "https://dropvane.app/app/" << false;
        // Without the slash the URL's path is empty, not "/", and code that appends to the base
        // would lose its separator.
        QTest::newRow("no trailing slash") << "https://dropvane.app" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/" << false;
        QTest::newRow("credentials") << "https://user:pw@dropvane.app/" << false;
        QTest::newRow("query") << "https://dropvane.app/?a=b" << false;
    }
    void acceptableBaseURLs() {
        QFETCH(QString, url);
        QFETCH(bool, acceptable);
        QCOMPARE(AppConfig::isAcceptableBaseURL(QUrl(url)), acceptable);
    }

    // The path argument is plain text, not yet encoded. The first two rows show that one slash
    // joins the parts whether or not the base ends in one.
    void appendingPath_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("root") << "https://x.test/"
                              << "api/v1"
                              << "https://x.test/api/v1";
        QTest::newRow("no trailing slash") << "https://x.test/api/v1"
                                           << "uploads"
                                           << "https://x.test/api/v1/uploads";
        QTest::newRow("slash stays separator") << "https://x.test/api/v1"
                                               << "uploads/chunked/init"
                                               << "https://x.test/api/v1/uploads/chunked/init";
        QTest::newRow("space encoded") << "https://x.test/api/v1"
                                       << "uploads/chunked/a b/chunk"
                                       << "https://x.test/api/v1/uploads/chunked/a%20b/chunk";
        // Left as it is, the question mark would start a query, and "b/open" would drop out of the
        // path. The hash in the next row would start a fragment in the same way.
        QTest::newRow("question mark encoded") << "https://x.test/"
                                               << "spaces/a?b/open"
                                               << "https://x.test/spaces/a%3Fb/open";
        QTest::newRow("hash encoded") << "https://x.test/"
                                      << "spaces/a#b/open"
                                      << "https://x.test/spaces/a%23b/open";
        // A percent sign is data here, not the start of an escape: "50%" becomes "50%25", which
        // decodes back to "50%".
        QTest::newRow("percent kept literal") << "https://x.test/"
                                              << "spaces/50%/open"
                                              << "https://x.test/spaces/50%25/open";
        // The letter is encoded as its two UTF-8 bytes, C3 and BC.
        QTest::newRow("non-ASCII") << "https://x.test/" << QStringLiteral("spaces/k\u00fcche/open")
                                   << "https://x.test/spaces/k%C3%BCche/open";
    }
    void appendingPath() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // Compares the encoded form, because toString would show some escapes decoded, such as %20
        // as a space, and hide a difference.
        QCOMPARE(QString::fromUtf8(AppConfig::appendingPath(QUrl(base), path).toEncoded()), expected);
    }

    void apiURLs_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("pathAfterBase");
        QTest::newRow("uploads") << AppConfig::uploadsURL() << "api/v1/uploads";
        QTest::newRow("init") << AppConfig::chunkedInitURL() << "api/v1/uploads/chunked/init";
        QTest::newRow("chunk") << AppConfig::chunkURL(QStringLiteral("s-1"))
                               << "api/v1/uploads/chunked/s-1/chunk";
        QTest::newRow("complete") << AppConfig::chunkedCompleteURL(QStringLiteral("s-1"))
                                  << "api/v1/uploads/chunked/s-1/complete";
        // Ids go into the path as one more piece of plain text, so they need the same encoding as
        // in appendingPath.
        QTest::newRow("chunk with space in id")
            << AppConfig::chunkURL(QStringLiteral("a b")) << "api/v1/uploads/chunked/a%20b/chunk";
        QTest::newRow("user") << AppConfig::userURL() << "api/v1/user";
        QTest::newRow("spaces") << AppConfig::spacesURL() << "api/v1/spaces";
        QTest::newRow("logout") << AppConfig::logoutURL() << "api/v1/logout";
        QTest::newRow("inbox") << AppConfig::inboxURL() << "inbox";
        QTest::newRow("inbox with email")
            << AppConfig::inboxURL(std::nullopt, QStringLiteral("a@b.test")) << "inbox?email=a@b.test";
        // With a space id the inbox is reached through that space's open path, which already
        // carries "to=inbox". An email is then joined with an ampersand instead of a question
        // mark.
        QTest::newRow("space inbox") << AppConfig::inboxURL(QStringLiteral("7")) << "spaces/7/open?to=inbox";
        QTest::newRow("space inbox with email")
            << AppConfig::inboxURL(QStringLiteral("7"), QStringLiteral("a@b.test"))
            << "spaces/7/open?to=inbox&email=a@b.test";
        // A bare ampersand or equals sign would split the value into further parameters, and many
        // servers read a bare plus as a space. The at sign needs no escape in a query and stays
        // readable.
        QTest::newRow("email with plus and ampersand")
            << AppConfig::inboxURL(std::nullopt, QStringLiteral("a+b&c=d@x.test"))
            << "inbox?email=a%2Bb%26c%3Dd@x.test";
        QTest::newRow("space id with space")
            << AppConfig::inboxURL(QStringLiteral("a b")) << "spaces/a%20b/open?to=inbox";
        QTest::newRow("dashboard") << AppConfig::dashboardURL() << "dashboard";
        QTest::newRow("dashboard with email")
            << AppConfig::dashboardURL(QStringLiteral("a@b.test")) << "dashboard?email=a@b.test";
        QTest::newRow("sign in") << AppConfig::signInURL() << "auth/native?callback=dropvaneapp://callback";
        QTest::newRow("native apps") << AppConfig::nativeAppsURL() << "native-apps";
        QTest::newRow("release feed") << AppConfig::releaseFeedURL() << "releases/linux.json";
    }
    void apiURLs() {
        QFETCH(QUrl, url);
        QFETCH(QString, pathAfterBase);
        QCOMPARE(QString::fromUtf8(url.toEncoded()),
                 QString::fromUtf8(AppConfig::baseURL().toEncoded()) + pathAfterBase);
    }

    void servers() {
        QCOMPARE(AppConfig::rawValue(AppConfig::Server::local), QStringLiteral("local"));
        QCOMPARE(AppConfig::rawValue(AppConfig::Server::dev), QStringLiteral("dev"));
        QCOMPARE(AppConfig::rawValue(AppConfig::Server::live), QStringLiteral("live"));
        QCOMPARE(AppConfig::serverFromRawValue(QStringLiteral("live")), AppConfig::Server::live);
        // The lookup is case-sensitive and returns an empty optional for an unknown name.
        QVERIFY(!AppConfig::serverFromRawValue(QStringLiteral("Live")));
    }

    void serverOfABaseURL_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("server");
        QTest::newRow("live service") << "https://dropvane.app/" << "live";
        QTest::newRow("another https host") << "https://example.org/" << "live";
        QTest::newRow("loopback v4") << "http://127.0.0.1:8787/" << "local";
        QTest::newRow("loopback v4, other address") << "http://127.3.4.5/" << "local";
        QTest::newRow("loopback v6") << "http://[::1]:8787/" << "local";
        QTest::newRow("localhost") << "http://localhost:8787/" << "local";
        QTest::newRow("https on loopback") << "https://127.0.0.1/" << "local";
        QTest::newRow("a name that only starts like loopback") << "https://127.0.0.1.example.org/" << "live";
        QTest::newRow("localhost as a subdomain") << "https://localhost.example.org/" << "live";
    }
    void serverOfABaseURL() {
        QFETCH(QString, base);
        QFETCH(QString, server);
        QCOMPARE(AppConfig::rawValue(AppConfig::serverFor(QUrl(base))), server);
    }

    // Ties the build's server to its base URL, so the two cannot be set apart from each other
    // unnoticed.
    void thisBuildsServerFollowsItsBaseURL() {
        QCOMPARE(AppConfig::server(), AppConfig::serverFor(AppConfig::baseURL()));
    }

    void requestConventions() {
        const HttpRequest withBody =
            AppConfig::apiRequest(AppConfig::chunkedInitURL(), QStringLiteral("tok"),
                                  AppConfig::Timeout::chunkedInit, "application/json");
        QCOMPARE(withBody.rawHeader("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(withBody.rawHeader("Accept"), QByteArray("application/json"));
        QCOMPARE(withBody.rawHeader("Content-Type"), QByteArray("application/json"));
        QCOMPARE(withBody.idleTimeout, std::chrono::milliseconds(30000));
        // The count catches a header added by accident, which the checks by name above would miss.
        QCOMPARE(withBody.headers.size(), 3);

        // Leaving out the content type argument must leave out the header as well, so a request
        // without a body does not announce one. That leaves Authorization and Accept.
        const HttpRequest bodiless =
            AppConfig::apiRequest(AppConfig::logoutURL(), QStringLiteral("tok"), AppConfig::Timeout::logout);
        QVERIFY(!bodiless.hasRawHeader("Content-Type"));
        QCOMPARE(bodiless.headers.size(), 2);
        QCOMPARE(bodiless.idleTimeout, std::chrono::milliseconds(60000));
        // Redirects are never followed by the transport (tst_curltransport).
    }

    // Control characters are what makes a value invalid; spaces, accented letters and the euro
    // sign pass. Tab is refused along with the rest, although HTTP itself allows it inside a
    // value.
    void headerValues_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain token") << "1|aB3dEf-_.~+/=" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("space and non-ASCII") << "a b \u00e4\u20ac" << true;
        // A line break would end the header, and the text after it would be sent as a header of
        // its own.
        QTest::newRow("CR LF") << "a\r\nX-Evil: 1" << false;
        // Built from a QChar because a string literal would end at the NUL and test an empty value
        // instead.
        QTest::newRow("NUL") << QString(QChar(0)) << false;
        QTest::newRow("tab") << "a\tb" << false;
        QTest::newRow("DEL") << "a\x7f" << false;
        // U+0085 lies in the second control range, above DEL, so a check of the ASCII controls
        // alone would let it through.
        QTest::newRow("C1 NEL") << "a\u0085" << false;
    }
    void headerValues() {
        QFETCH(QString, value);
        QFETCH(bool, valid);
        QCOMPARE(AppConfig::isValidHeaderValue(value), valid);
    }
};

// The guiless main creates a QCoreApplication, so this test runs without a display.
QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_appconfig.moc"
