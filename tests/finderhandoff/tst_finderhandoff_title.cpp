// The menu title the extension reads from the settings the application shares,
// including titles written by the application's real session store.
#include "FakeHttpTransport.h"
#include "FileHandoff.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "service/KeychainManager.h"
#include "session/SessionStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;
using dropvane::finderhandoff::FileHandoff;

namespace {

// Checks the menu title that FileHandoff::menuTitle() returns against settings files placed in a
// temporary configuration directory. XDG_CONFIG_HOME joins the two sides: it is set to a fresh
// directory before each test, and the helpers here build the same file path from that directory.
// Some cases write raw bytes to try the reader on odd input, while others let UserDefaults or a
// SessionStore over fake services produce the file. The default title is expected when the file
// yields no usable string, and also when one account with one space leaves nothing to choose.
const QString defaultTitle = QStringLiteral("Add to Dropvane");

QByteArray userJson(int id, const QString &name, const QString &email) {
    return QJsonDocument(QJsonObject{{"user", QJsonObject{{"id", id}, {"name", name}, {"email", email}}}})
        .toJson();
}

// The first space is the active one, found by comparing ids, so a repeat of the first id would be
// active too. An empty list gives an empty array, since first() is only reached inside the loop.
QByteArray spacesJson(const QList<QPair<QString, QString>> &spaces) {
    QJsonArray array;
    for (const auto &[id, name] : spaces) {
        array.append(QJsonObject{{"id", id},
                                 {"name", name},
                                 {"type", "t"},
                                 {"can_upload", true},
                                 {"active", id == spaces.first().first}});
    }
    return QJsonDocument(QJsonObject{{"spaces", array}}).toJson();
}

} // namespace

// QtTest runs each private slot as a test, with init() and cleanup() around it.
// unusableFile_data() is matched to unusableFile() by name and supplies its rows.
class TestFinderHandoffTitle : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_config; // plays $XDG_CONFIG_HOME
    QString m_settingsDir;                   // $XDG_CONFIG_HOME/dropvane

    QString title() const { return QString::fromStdString(FileHandoff::menuTitle()); }
    QString settingsFile() const {
        return m_settingsDir + QLatin1Char('/') + UserDefaults::sharedSuite + QStringLiteral(".json");
    }
    // A failed check here returns from this helper only, so the calling test is marked failed but
    // carries on. The file is flushed and closed when it goes out of scope, before the caller
    // reads the title.
    void writeSettings(const QByteArray &contents) {
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(contents), contents.size());
    }
    // Lets the fake network's queued answers and the work after them run.
    static void settle() {
        // Handling one event may post the next, so a single pass is not enough. The number of
        // rounds is fixed and no condition is awaited.
        for (int round = 0; round < 50; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

private Q_SLOTS:
    // Runs before each data row as well, so no row sees a file left by another.
    void init() {
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        m_settingsDir = m_config->filePath(QStringLiteral("dropvane"));
        // QFile does not create parent directories, so writeSettings() depends on this one.
        QVERIFY(QDir().mkpath(m_settingsDir));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    }
    // Runs after a failed test too, so the variable never points at a directory from an earlier
    // test.
    void cleanup() { qunsetenv("XDG_CONFIG_HOME"); }

    void readsTheApplicationsSettingsFile() {
        QCOMPARE(QString::fromStdString(FileHandoff::settingsFilePath()), settingsFile());
        // The literal pins the name itself, because settingsFile() follows sharedSuite whatever it
        // holds.
        QCOMPARE(QFileInfo(settingsFile()).fileName(),
                 QStringLiteral("K7QX2M9WRB.app.dropvane.dropvaneapp.json"));
    }

    void defaultsToHomeConfig() {
        QTemporaryDir home;
        const QByteArray savedHome = qgetenv("HOME");
        // Takes back the value init() set, otherwise the fallback to HOME would not be reached.
        qunsetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        const QString path = QString::fromStdString(FileHandoff::settingsFilePath());
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral(".config/dropvane"))));
        UserDefaults(UserDefaults::sharedSuite, home.filePath(QStringLiteral(".config/dropvane")))
            .setString(QStringLiteral("finderMenuTitle"), QStringLiteral("Add to Dropvane (home)"));
        const QString read = title();
        // HOME is restored before the comparisons, because a failing QCOMPARE returns at once and
        // would leave the changed value to later tests. That is why path and title were captured
        // first.
        qputenv("HOME", savedHome);
        QCOMPARE(path, home.filePath(QStringLiteral(".config/dropvane/")) + UserDefaults::sharedSuite +
                           QStringLiteral(".json"));
        QCOMPARE(read, QStringLiteral("Add to Dropvane (home)"));
    }

    void noFile() {
        QVERIFY(!QFile::exists(settingsFile()));
        QCOMPARE(title(), defaultTitle);
    }

    void unusableFile_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("finderMenuTitle=Add to Dropvane (x)");
        // The title string is complete but the closing braces are missing, so a reader that merely
        // searched for the key would wrongly find it.
        QTest::newRow("truncated") << QByteArray(
            R"j({"finderMenuTitle": {"type": "string", "value": "Add to Dropvane (a@b.org)")j");
        // The explicit length is needed because the data starts with a zero byte, where a plain C
        // string would end.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\x01", 5);
        QTest::newRow("invalid UTF-8")
            << QByteArray("{\"finderMenuTitle\": {\"type\": \"string\", \"value\": \"Add \xff\xfe\"}}");
        QTest::newRow("array root") << QByteArray(R"j([{"finderMenuTitle": "Add to Dropvane (x)"}])j");
        QTest::newRow("no key") << QByteArray(R"j({"other": {"type": "string", "value": "Add to X"}})j");
        QTest::newRow("untyped string")
            << QByteArray(R"j({"finderMenuTitle": "Add to Dropvane (a@b.org)"})j");
        QTest::newRow("no value") << QByteArray(R"j({"finderMenuTitle": {"type": "string"}})j");
        QTest::newRow("null value") << QByteArray(
            R"j({"finderMenuTitle": {"type": "string", "value": null}})j");
        QTest::newRow("number value")
            << QByteArray(R"j({"finderMenuTitle": {"type": "integer", "value": 3}})j");
        // This row and the next cover both mismatches: the declared type and the JSON type of the
        // value must each be a string.
        QTest::newRow("number marked string")
            << QByteArray(R"j({"finderMenuTitle": {"type": "string", "value": 3}})j");
        QTest::newRow("string marked data")
            << QByteArray(R"j({"finderMenuTitle": {"type": "data", "value": "QWRkIHRv"}})j");
        QTest::newRow("object value")
            << QByteArray(R"j({"finderMenuTitle": {"type": "string", "value": {"text": "Add"}}})j");
        QTest::newRow("empty title") << QByteArray(
            R"j({"finderMenuTitle": {"type": "string", "value": ""}})j");
    }
    void unusableFile() {
        QFETCH(QByteArray, contents);
        writeSettings(contents);
        QCOMPARE(title(), defaultTitle);
    }

    void directoryInsteadOfFile() {
        // Creates a directory under the file's own name, so the path exists but cannot be read as
        // a file.
        QVERIFY(QDir().mkpath(settingsFile()));
        QCOMPARE(title(), defaultTitle);
    }

    void storedTitleWithEscapes() {
        writeSettings(
            R"j({"a": 1, "finderMenuTitle": {"type": "string", )j"
            "\"value\": \"Add to Dropvane \\u0028a@b.org \\u2013 \\\"Home\\\"\\u0029\"}, \"z\": [true]}");
        QCOMPARE(title(), QStringLiteral("Add to Dropvane (a@b.org \u2013 \"Home\")"));
    }

    void titleWrittenByTheSessionStore() {
        UserDefaults standard(UserDefaults::standardSuite, m_settingsDir);
        UserDefaults shared(UserDefaults::sharedSuite, m_settingsDir);
        InMemorySecretStore secrets;
        KeychainManager keychain(secrets);
        FakeHttpTransport network;
        RecordingWorkspace workspace;
        ManualClock clock;
        // Answers, accounts and tokens are all in place before the store is built, because it
        // restores the session on construction.
        network.answer("GET", QStringLiteral("/api/v1/user"),
                       FakeAnswer::json(200, userJson(1, QStringLiteral("A"), QStringLiteral("a@b.org"))));
        network.answer("GET", QStringLiteral("/api/v1/spaces"),
                       FakeAnswer::json(200, spacesJson({{"s1", "Household"}, {"s2", "Caf\u00e9 & Co"}})));
        // Two accounts: with a choice to make, the title names where files go.
        standard.setData(QStringLiteral("accounts"),
                         Account::encodeList({{1, QStringLiteral("A"), QStringLiteral("a@b.org")},
                                              {2, QStringLiteral("B"), QStringLiteral("b@c.org")}}));
        standard.setInteger(QStringLiteral("currentAccount"), 1);
        keychain.save(QStringLiteral("token-1"), SessionStore::tokenKey(1));
        keychain.save(QStringLiteral("token-2"), SessionStore::tokenKey(2));

        // Declared last, so it is destroyed before the objects it was given.
        SessionStore store(SessionStore::Dependencies{keychain, standard, shared, network, workspace, clock});
        store.setDiagnosticSink([](const QString &) {});
        // Restoring publishes the account before the service has answered.
        QCOMPARE(title(), QStringLiteral("Add to Dropvane (a@b.org)"));

        settle();
        QCOMPARE(title(), QStringLiteral("Add to Dropvane (a@b.org \u2013 Household)"));

        // Read anew on every call: a change is seen without a restart.
        store.selectSpace(QStringLiteral("s2"));
        // There is no settle() before this check, so selectSpace() has to publish the new title
        // before it returns.
        QCOMPARE(title(), QStringLiteral("Add to Dropvane (a@b.org \u2013 Caf\u00e9 & Co)"));

        store.removeAccount(2);
        settle();
        // One account with two spaces still leaves a choice.
        QCOMPARE(title(), QStringLiteral("Add to Dropvane (a@b.org \u2013 Caf\u00e9 & Co)"));
    }

    void singleChoiceTitleFromTheSessionStore() {
        UserDefaults standard(UserDefaults::standardSuite, m_settingsDir);
        UserDefaults shared(UserDefaults::sharedSuite, m_settingsDir);
        InMemorySecretStore secrets;
        KeychainManager keychain(secrets);
        FakeHttpTransport network;
        RecordingWorkspace workspace;
        ManualClock clock;
        network.answer("GET", QStringLiteral("/api/v1/user"),
                       FakeAnswer::json(200, userJson(1, QStringLiteral("A"), QStringLiteral("a@b.org"))));
        network.answer("GET", QStringLiteral("/api/v1/spaces"),
                       FakeAnswer::json(200, spacesJson({{"s1", "Household"}})));
        standard.setData(QStringLiteral("accounts"),
                         Account::encodeList({{1, QStringLiteral("A"), QStringLiteral("a@b.org")}}));
        keychain.save(QStringLiteral("token-1"), SessionStore::tokenKey(1));

        SessionStore store(SessionStore::Dependencies{keychain, standard, shared, network, workspace, clock});
        store.setDiagnosticSink([](const QString &) {});
        settle();
        // Shows that the store did write the shared file, so the default title below is not just
        // the missing file case of noFile().
        QVERIFY(QFile::exists(settingsFile()));
        QCOMPARE(title(), defaultTitle);
    }
};

// Provides the QCoreApplication whose events settle() processes, without needing a display.
QTEST_GUILESS_MAIN(TestFinderHandoffTitle)
#include "tst_finderhandoff_title.moc"
