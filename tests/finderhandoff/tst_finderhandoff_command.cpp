// The built dropvane-handoff command, run as the static file-manager menus
// run it, with a URL handler registered the freedesktop way in private folders.
#include "PrivateHandler.h"
#include "session/AppUrlQuery.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using dropvane::AppUrlQuery;
using dropvane::test::PrivateHandler;

namespace {

// What the hand-off URL keeps unencoded besides letters, digits and - . _ ~.
const QByteArray partKept = "!$'()*+,;=:/?@";

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

QString expectedURL(const QString &path) {
    return QStringLiteral("dropvaneapp://file?path=") +
           QString::fromLatin1(QFile::encodeName(path).toPercentEncoding(partKept));
}

} // namespace

class TestHandoffCommand : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    PrivateHandler m_handler{m_root.filePath(QStringLiteral("handler"))};
    QString m_files;
    int m_testNumber = 0;
    QString m_log;

    QString filePath(const QString &name) const { return m_files + QLatin1Char('/') + name; }

    Run run(const QStringList &arguments, const QProcessEnvironment &environment,
            const QString &workingDirectory = {}) {
        QProcess process;
        process.setProcessEnvironment(environment);
        if (!workingDirectory.isEmpty()) {
            process.setWorkingDirectory(workingDirectory);
        }
        process.start(QStringLiteral(DROPVANE_HANDOFF_COMMAND), arguments);
        Run result;
        if (!process.waitForFinished(20'000) || process.exitStatus() != QProcess::NormalExit) {
            return result;
        }
        result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    Run handOver(const QStringList &arguments, const QString &workingDirectory = {}) {
        return run(arguments, m_handler.environment(m_log), workingDirectory);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        QVERIFY(m_handler.isValid());
        m_files = m_root.filePath(QStringLiteral("files"));
        QVERIFY(QDir().mkpath(m_files + QStringLiteral("/Folder")));
        QVERIFY(QDir().mkpath(m_files + QStringLiteral("/Album.pdf")));
        for (const QString &name :
             {QStringLiteral("Report.pdf"), QStringLiteral("clip.mp4"), QStringLiteral("PHOTO.JPG"),
              QStringLiteral("K\u00fcche & Bad #1 (100%).pdf"), QStringLiteral("a+b=c?.txt"),
              QStringLiteral("new\nline.rtf")}) {
            QFile file(filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("content") > 0);
        }
    }
    void init() { m_log = m_root.filePath(QStringLiteral("handler-%1.log").arg(++m_testNumber)); }

    void handsEachItemOverInOrder() {
        const QStringList paths{filePath(QStringLiteral("K\u00fcche & Bad #1 (100%).pdf")),
                                filePath(QStringLiteral("clip.mp4")),
                                filePath(QStringLiteral("a+b=c?.txt")),
                                filePath(QStringLiteral("new\nline.rtf")),
                                filePath(QStringLiteral("Folder")),
                                filePath(QStringLiteral("PHOTO.JPG"))};
        // As file managers pass them: absolute, relative to the working folder, or as a file URL.
        QStringList arguments{paths[0],
                              QStringLiteral("clip.mp4"),
                              QStringLiteral("./a+b=c?.txt"),
                              paths[3],
                              QUrl::fromLocalFile(paths[4]).toString(QUrl::FullyEncoded),
                              paths[5]};
        const pid_t before = PrivateHandler::freshProcessId();
        const Run result = handOver(arguments, m_files);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.err, QString());

        QVERIFY(QTest::qWaitFor(
            [&] { return PrivateHandler::receivedURLs(m_log, before).size() >= paths.size(); }, 10'000));
        const QStringList urls = PrivateHandler::receivedURLs(m_log, before);
        QStringList decoded;
        QStringList expected;
        for (const QString &url : urls) {
            QVERIFY2(url.startsWith(QStringLiteral("dropvaneapp://file?path=/")), qPrintable(url));
            // The application's own parser reads each path back whole.
            const AppUrlQuery query = AppUrlQuery::parse(url.mid(url.indexOf(QLatin1Char('?')) + 1));
            decoded.append(query.value(QStringLiteral("path")).value_or(QStringLiteral("<no path>")));
        }
        for (const QString &path : paths) {
            expected.append(expectedURL(path));
        }
        QCOMPARE(decoded, paths);
        QCOMPARE(urls, expected);
    }

    void nothingAcceptedHandsNothingOver_data() {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("a film") << QStringList{QStringLiteral("clip.mp4")};
        QTest::newRow("folders only") << QStringList{QStringLiteral("Folder"), QStringLiteral("Album.pdf")};
        QTest::newRow("a missing document") << QStringList{QStringLiteral("Gone.pdf")};
    }
    void nothingAcceptedHandsNothingOver() {
        QFETCH(QStringList, names);
        QStringList arguments;
        for (const QString &name : names) {
            arguments.append(filePath(name));
        }
        const pid_t before = PrivateHandler::freshProcessId();
        const Run refused = handOver(arguments);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("nothing handed over")) &&
                     refused.err.contains(
                         QStringLiteral("pdf, jpg, jpeg, png, heic, tiff, tif, txt, doc, docx, rtf")),
                 qPrintable(refused.err));
        // A later hand-over arrives alone: the refused one launched nothing before it.
        QCOMPARE(handOver({filePath(QStringLiteral("Report.pdf"))}).exitCode, 0);
        QVERIFY(
            QTest::qWaitFor([&] { return !PrivateHandler::receivedURLs(m_log, before).isEmpty(); }, 10'000));
        QCOMPARE(PrivateHandler::receivedURLs(m_log, before),
                 QStringList{expectedURL(filePath(QStringLiteral("Report.pdf")))});
    }

    void withoutAHandlerItSaysSo() {
        QProcessEnvironment environment = m_handler.environment(m_log);
        const QString bare = m_root.filePath(QStringLiteral("bare"));
        QVERIFY(QDir().mkpath(bare));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), bare);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), bare);
        const Run result =
            run({filePath(QStringLiteral("Report.pdf")), filePath(QStringLiteral("PHOTO.JPG"))}, environment);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(QStringLiteral("2 of 2 files could not be handed to Dropvane")),
                 qPrintable(result.err));
    }

    void usageMistakes_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("no files") << QStringList{} << QStringLiteral("no files given");
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--upload")} << QStringLiteral("Unknown option --upload");
        QTest::newRow("files with the installer")
            << QStringList{QStringLiteral("--install-thunar-action"), QStringLiteral("a.pdf")}
            << QStringLiteral("takes no files");
    }
    void usageMistakes() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, complaint);
        const Run result = handOver(arguments);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(complaint), qPrintable(result.err));
    }

    void installsTheThunarAction() {
        const QString config = m_root.filePath(QStringLiteral("thunar-user"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_root.filePath(QStringLiteral("no-system")));
        const QString uca = config + QStringLiteral("/Thunar/uca.xml");

        const Run first = run({QStringLiteral("--install-thunar-action")}, environment);
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        QVERIFY2(first.out.contains(QStringLiteral("added")) && first.out.contains(uca),
                 qPrintable(first.out));
        QFile file(uca);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        QCOMPARE(written.count("<unique-id>app.dropvane.DropvaneApp.handoff</unique-id>"), 1);
        QVERIFY(written.contains("<command>dropvane-handoff %F</command>"));

        const Run second = run({QStringLiteral("--install-thunar-action")}, environment);
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.out.contains(QStringLiteral("already")), qPrintable(second.out));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), written);
        file.close();

        const QByteArray broken = "<actions>\n<action><name>Mine</name>\n";
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
        file.close();
        const Run refused = run({QStringLiteral("--install-thunar-action")}, environment);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("left as it is")), qPrintable(refused.err));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), broken);
    }
};

QTEST_GUILESS_MAIN(TestHandoffCommand)
#include "tst_finderhandoff_command.moc"
