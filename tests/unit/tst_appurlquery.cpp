/*
 * Checks how AppUrlQuery splits a query string into ordered name and value items, looks a value up
 * by name, and reports repeated names. The rows fix the edge cases: missing against empty values,
 * percent-decoding, and empty items.
 */
#include "session/AppUrlQuery.h"

#include <QTest>

using namespace dropvane;
using Items = QList<AppUrlQuery::Item>;

class TestAppUrlQuery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<Items>("items");
        QTest::newRow("empty") << "" << Items{};
        QTest::newRow("one") << "token=abc" << Items{{"token", QString("abc")}};
        QTest::newRow("split at first =") << "a=b=c" << Items{{"a", QString("b=c")}};
        // A name without "=" yields no value at all, kept distinct from "token=", whose value is
        // an empty string.
        QTest::newRow("no = means no value") << "token" << Items{{"token", std::nullopt}};
        QTest::newRow("empty value") << "token=" << Items{{"token", QString("")}};
        // A plus is not turned into a space, unlike in form encoding; only percent sequences are
        // decoded.
        QTest::newRow("plus stays plus") << "error=a+b" << Items{{"error", QString("a+b")}};
        QTest::newRow("percent-decoded")
            << "error=Access%20denied%3A%20%C3%A9" << Items{{"error", QString("Access denied: \u00e9")}};
        QTest::newRow("encoded name") << "to%6Ben=x" << Items{{"token", QString("x")}};
        // Splitting comes before decoding, so an encoded "&" or "=" ends up inside the value
        // instead of starting a new item.
        QTest::newRow("encoded & and =") << "path=%2Fa%26b%3Dc" << Items{{"path", QString("/a&b=c")}};
        QTest::newRow("several, in order")
            << "a=1&b&c=3" << Items{{"a", QString("1")}, {"b", std::nullopt}, {"c", QString("3")}};
        QTest::newRow("empty items kept")
            << "a=1&&b=2" << Items{{"a", QString("1")}, {"", std::nullopt}, {"b", QString("2")}};
    }
    void parse() {
        QFETCH(QString, query);
        QFETCH(Items, items);
        QCOMPARE(AppUrlQuery::parse(query).items(), items);
    }

    // value() gives nullopt both for a missing name and for one whose first item has no value; the
    // later "bare=late" is not used as a fallback.
    void firstItemOfANameCounts() {
        const AppUrlQuery q = AppUrlQuery::parse(QStringLiteral("token=one&token=two&bare&bare=late"));
        QCOMPARE(q.value(QStringLiteral("token")), std::optional<QString>(QStringLiteral("one")));
        QCOMPARE(q.value(QStringLiteral("bare")), std::optional<QString>()); // first has no value
        QCOMPARE(q.value(QStringLiteral("missing")), std::optional<QString>());
    }

    void repeatedNames_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("repeated");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("distinct") << "token=a&error=b&state=c" << false;
        QTest::newRow("same value, other names") << "a=x&b=x" << false;
        QTest::newRow("two tokens") << "token=a&token=b" << true;
        QTest::newRow("the same token twice") << "token=a&token=a" << true;
        QTest::newRow("two errors") << "error=x&error=y" << true;
        QTest::newRow("one without a value") << "token&token=a" << true;
        // Names are compared after decoding: "tok%65n" is "token", so it counts as a repeat.
        QTest::newRow("encoded name") << "tok%65n=a&token=b" << true;
        QTest::newRow("names differ in case") << "token=a&Token=b" << false;
        // The two trailing separators leave two items, both with the empty name, and these count
        // as a repeat too.
        QTest::newRow("two empty items") << "a=1&&" << true;
    }
    void repeatedNames() {
        QFETCH(QString, query);
        QFETCH(bool, repeated);
        QCOMPARE(AppUrlQuery::parse(query).hasRepeatedName(), repeated);
    }
};

QTEST_GUILESS_MAIN(TestAppUrlQuery)
#include "tst_appurlquery.moc"
