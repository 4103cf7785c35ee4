// The built dropvane-handoff command, run as the static file-manager menus
// run it, on a private session bus where a stand-in takes the application's
// calls; a URL handler registered the freedesktop way in private folders shows
// that no URL is opened any more.
#include "PrivateHandler.h"
#include "StandInApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

using dropvane::test::PrivateHandler;
using dropvane::test::StandInApplication;

namespace {

// Holds what one run of the command left behind. The defaults stand for a run that gave no result:
// exitCode stays -1 when the process did not start, timed out or crashed, and no test expects -1,
// so such a run fails its exit code check.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
    // Zero until the process has started; compared with the caller the bus reports, to tell the
    // command itself from a helper it might have launched.
    pid_t pid = 0;
};

} // namespace

// The test files are made once in initTestCase and shared, so the tests only read them; init gives
// each test its own handler log. Hand-over tests go through handOver, with the private handler's
// environment, while the Thunar tests call run directly with an environment of their own.
class TestHandoffCommand : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Must stay below m_root: members are initialised in declaration order, and this initialiser
    // asks m_root for a path. Destruction runs the other way, so the handler goes before its
    // folder is deleted.
    PrivateHandler m_handler{m_root.filePath(QStringLiteral("handler"))};
    QString m_files;
    int m_testNumber = 0;
    // Set anew by init, which QTest also calls before each data row, so rows do not share a log
    // either.
    QString m_log;

    QString filePath(const QString &name) const { return m_files + QLatin1Char('/') + name; }

    // Starts the command and collects its result while this process keeps answering D-Bus calls. A
    // failed start, a timeout and a crash all return early with exitCode at -1 and empty output; a
    // process still running then is killed when the QProcess goes out of scope.
    Run run(const QStringList &arguments, const QProcessEnvironment &environment,
            const QString &workingDirectory = {}) {
        QProcess process;
        process.setProcessEnvironment(environment);
        // Without a folder the command inherits the test's own working directory, which is enough
        // for absolute paths.
        if (!workingDirectory.isEmpty()) {
            process.setWorkingDirectory(workingDirectory);
        }
        process.start(QStringLiteral(DROPVANE_HANDOFF_COMMAND), arguments);
        Run result;
        if (!process.waitForStarted(20'000)) {
            return result;
        }
        // Read while the process is still known to run, because QProcess gives 0 once it has
        // finished.
        result.pid = pid_t(process.processId());
        // The stand-in answers from this event loop, so it must keep running.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 40'000) ||
            process.exitStatus() != QProcess::NormalExit) {
            return result;
        }
        result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    // Uses the current m_log, so a URL opened by the command would be written where this test
    // looks for it.
    Run handOver(const QStringList &arguments, const QString &workingDirectory = {}) {
        return run(arguments, m_handler.environment(m_log), workingDirectory);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        QVERIFY(m_handler.isValid());
        m_files = m_root.filePath(QStringLiteral("files"));
        QVERIFY(QDir().mkpath(m_files + QStringLiteral("/Folder")));
        // A folder with an accepted extension, so that a check of the name alone would wrongly
        // take it for a document.
        QVERIFY(QDir().mkpath(m_files + QStringLiteral("/Album.pdf")));
        QVERIFY(QDir().mkpath(m_files + QStringLiteral("/many")));
        for (int i = 1; i <= 200; ++i) {
            // For i = 7 the first arg fills %1 with the padded 007 and the second fills %2 with 7,
            // giving "many/007 #7.pdf". The # would begin a fragment if the name were pasted into
            // a URL unencoded.
            QFile file(filePath(QStringLiteral("many/%1 #%2.pdf").arg(i, 3, 10, QLatin1Char('0')).arg(i)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Each awkward name breaks a different shortcut: & # % + = ? break careless URL building,
        // the line feed breaks lists kept one per line, the umlaut needs UTF-8, and the capital
        // JPG needs a comparison that ignores case.
        for (const QString &name :
             {QStringLiteral("Report.pdf"), QStringLiteral("clip.mp4"), QStringLiteral("PHOTO.JPG"),
              QStringLiteral("K\u00fcche & Bad #1 (100%).pdf"), QStringLiteral("a+b=c?.txt"),
              QStringLiteral("new\nline.rtf")}) {
            QFile file(filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("content") > 0);
        }
    }
    // The counter makes the names differ: the first test logs to handler-1.log, the next to
    // handler-2.log.
    void init() { m_log = m_root.filePath(QStringLiteral("handler-%1.log").arg(++m_testNumber)); }

    // Checks that mixed argument forms arrive as absolute paths in the order given. The film and
    // the folder are expected in the list too, although neither would be accepted alone: one
    // accepted file is enough to send the selection whole.
    void handsTheWholeSelectionOverInOneCall() {
        QStringList paths{filePath(QStringLiteral("K\u00fcche & Bad #1 (100%).pdf")),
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
        // Then 200 more, as one click on a large selection gives them.
        for (int i = 200; i >= 1; --i) {
            // Counting down puts "many/200 #200.pdf" first and "many/001 #1.pdf" last, so a
            // command that sorted the files would fail the comparison.
            paths.append(filePath(QStringLiteral("many/%1 #%2.pdf").arg(i, 3, 10, QLatin1Char('0')).arg(i)));
            arguments.append(paths.constLast());
        }
        // Has to be on the bus before the command runs; with no owner of the name the command ends
        // with exit code 2.
        StandInApplication application;
        QVERIFY(application.start());
        const pid_t before = PrivateHandler::freshProcessId();
        // The working folder is what makes "clip.mp4" and "./a+b=c?.txt" resolve to the absolute
        // paths expected below.
        const Run result = handOver(arguments, m_files);
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // A complete hand-over prints nothing to stderr; files left out would show up there.
        QCOMPARE(result.err, QString());

        // The command waits for the answer, so every call has arrived by now.
        QCOMPARE(application.calls.size(), 1);
        const StandInApplication::Call &call = application.calls.constFirst();
        QCOMPARE(call.member, QStringLiteral("ActivateAction"));
        QCOMPARE(call.action, QStringLiteral("add-files"));
        // Two layers: ActivateAction takes an array of variants as its parameter, and the one
        // variant in it is the array of path strings. 206 files therefore still make a parameter
        // list of size 1.
        QCOMPARE(call.parameter, QVariantList{paths});
        // From the command itself, the one process of the click; no URL opened.
        QCOMPARE(call.callerPid, result.pid);
        QVERIFY(PrivateHandler::receivedURLs(m_log, before).isEmpty());
    }

    void nothingAcceptedHandsNothingOver_data() {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("a film") << QStringList{QStringLiteral("clip.mp4")};
        QTest::newRow("folders only") << QStringList{QStringLiteral("Folder"), QStringLiteral("Album.pdf")};
        // The extension is accepted but no such file is ever created, so only a check on disk can
        // refuse it.
        QTest::newRow("a missing document") << QStringList{QStringLiteral("Gone.pdf")};
    }
    // The application is reachable here, so exit code 1 can only come from the choice of files and
    // not from the bus, which would give 2.
    void nothingAcceptedHandsNothingOver() {
        QFETCH(QStringList, names);
        QStringList arguments;
        for (const QString &name : names) {
            arguments.append(filePath(name));
        }
        StandInApplication application;
        QVERIFY(application.start());
        const Run refused = handOver(arguments);
        QCOMPARE(refused.exitCode, 1);
        // The message has to name the accepted extensions in exactly this order, so a change to
        // the accepted types needs a change here as well.
        QVERIFY2(refused.err.contains(QStringLiteral("nothing handed over")) &&
                     refused.err.contains(
                         QStringLiteral("pdf, jpg, jpeg, png, heic, tiff, tif, txt, doc, docx, rtf")),
                 qPrintable(refused.err));
        // A later hand-over arrives alone: the refused one sent nothing before it.
        QCOMPARE(handOver({filePath(QStringLiteral("Report.pdf"))}).exitCode, 0);
        QCOMPARE(application.calls.size(), 1);
        QCOMPARE(application.calls.constFirst().parameter,
                 QVariantList{QStringList{filePath(QStringLiteral("Report.pdf"))}});
    }

    void unreachableApplicationIsReported_data() {
        QTest::addColumn<QString>("busAddress");
        QTest::addColumn<QString>("complaint");
        // This bus can start nothing, and nothing owns the name.
        QTest::newRow("no copy and nothing to start")
            << QString() << QStringLiteral("Dropvane could not be reached or started (is it installed?)");
        // No socket exists at this path, so connecting fails at once, unlike the row above, where
        // the bus answers but the name has no owner.
        QTest::newRow("no session bus") << QStringLiteral("unix:path=/nonexistent/dropvane-bus")
                                        << QStringLiteral("there is no D-Bus session bus");
    }
    // Both files are acceptable, which leaves the connection as the only reason to fail. Exit code
    // 2 lets a caller tell this from a refused selection or a usage mistake, which give 1.
    void unreachableApplicationIsReported() {
        QFETCH(QString, busAddress);
        QFETCH(QString, complaint);
        QProcessEnvironment environment = m_handler.environment(m_log);
        // An empty address in the row means the private bus from the handler's environment is
        // kept.
        if (!busAddress.isEmpty()) {
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        }
        const Run result =
            run({filePath(QStringLiteral("Report.pdf")), filePath(QStringLiteral("PHOTO.JPG"))}, environment);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(QStringLiteral("nothing handed over: ") + complaint),
                 qPrintable(result.err));
    }

    void pathsThatAreNotUtf8AreLeftOut() {
        // A name that is not UTF-8 cannot travel as a D-Bus string; the rest still goes.
        const QByteArray odd = QFile::encodeName(m_files) + "/caf\xe9.pdf";
        // Opened with the raw bytes, because QFile takes a QString and would encode the name
        // again.
        const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        StandInApplication application;
        QVERIFY(application.start());
        // The odd path travels as a file URL with %E9 in it, which is plain ASCII and survives the
        // QString arguments of QProcess. The slash is excluded from the encoding so that the path
        // keeps its folders.
        const Run result =
            handOver({QStringLiteral("file://") + QString::fromLatin1(odd.toPercentEncoding("/")),
                      filePath(QStringLiteral("Report.pdf"))});
        // A partial hand-over is not a success: the readable file is sent, yet the exit code is 2
        // and the message counts what is missing.
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(QStringLiteral("1 of 2 files were left out")), qPrintable(result.err));
        QCOMPARE(application.calls.size(), 1);
        QCOMPARE(application.calls.constFirst().parameter,
                 QVariantList{QStringList{filePath(QStringLiteral("Report.pdf"))}});
    }

    void usageMistakes_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("no files") << QStringList{} << QStringLiteral("no files given");
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--upload")} << QStringLiteral("Unknown option --upload");
        // An installer option together with a file is ambiguous, so the command must refuse it and
        // neither install nor send; a.pdf need not exist for that.
        QTest::newRow("files with the installer")
            << QStringList{QStringLiteral("--install-thunar-action"), QStringLiteral("a.pdf")}
            << QStringLiteral("takes no files");
        QTest::newRow("files with the remover")
            << QStringList{QStringLiteral("--remove-thunar-action"), QStringLiteral("a.pdf")}
            << QStringLiteral("--remove-thunar-action takes no files");
        QTest::newRow("both") << QStringList{QStringLiteral("--install-thunar-action"),
                                             QStringLiteral("--remove-thunar-action")}
                              << QStringLiteral("choose one");
    }
    void usageMistakes() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, complaint);
        const Run result = handOver(arguments);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(complaint), qPrintable(result.err));
    }

    // Three runs on the same file: the first creates it, the second must change nothing, and the
    // third meets XML it cannot parse and must keep the user's bytes.
    void installsTheThunarAction() {
        const QString config = m_root.filePath(QStringLiteral("thunar-user"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the command at a private folder, so the menus of the user running the test are
        // not touched. XDG_CONFIG_DIRS names a folder that is never created, which keeps a
        // system-wide uca.xml from influencing the result.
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
        // By its own path: Thunar's shell would not find a bare name where PATH does not lead here.
        const QByteArray command =
            "<command>" +
            QFile::encodeName(QFileInfo(QStringLiteral(DROPVANE_HANDOFF_COMMAND)).canonicalFilePath()) +
            " %F</command>";
        QVERIFY2(written.contains(command), written.constData());

        const Run second = run({QStringLiteral("--install-thunar-action")}, environment);
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.out.contains(QStringLiteral("already")), qPrintable(second.out));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Byte for byte the same, so installing twice neither adds a second entry nor reformats
        // the file.
        QCOMPARE(file.readAll(), written);
        file.close();

        // Neither the action nor the root element is closed, so this is not well-formed XML.
        const QByteArray broken = "<actions>\n<action><name>Mine</name>\n";
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
        // Closing flushes the text to disk before the command reads it.
        file.close();
        const Run refused = run({QStringLiteral("--install-thunar-action")}, environment);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("left as it is")), qPrintable(refused.err));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), broken);
    }

    // Uses a different config folder from the install test, so the outcome does not depend on
    // which of them ran first.
    void removesTheThunarAction() {
        const QString config = m_root.filePath(QStringLiteral("thunar-remove"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_root.filePath(QStringLiteral("no-system")));
        const QString uca = config + QStringLiteral("/Thunar/uca.xml");

        // Removing what was never installed counts as success and must not leave a new uca.xml
        // behind.
        const Run nothing = run({QStringLiteral("--remove-thunar-action")}, environment);
        QCOMPARE(nothing.exitCode, 0);
        QVERIFY2(nothing.out.contains(QStringLiteral("not among")), qPrintable(nothing.out));
        QVERIFY(!QFileInfo::exists(uca));

        QCOMPARE(run({QStringLiteral("--install-thunar-action")}, environment).exitCode, 0);
        const Run removed = run({QStringLiteral("--remove-thunar-action")}, environment);
        QVERIFY2(removed.exitCode == 0, qPrintable(removed.err));
        QVERIFY2(removed.out.contains(QStringLiteral("removed")) && removed.out.contains(uca),
                 qPrintable(removed.out));
        QFile file(uca);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray left = file.readAll();
        // The root element has to survive the removal, so that Thunar still finds a usable file.
        // The next check is case-sensitive and covers both the unique id and the command path, as
        // each contains "dropvane".
        QVERIFY(left.contains("<actions"));
        QVERIFY(!left.contains("dropvane"));
    }
};

// Runs with a QCoreApplication: an event loop for D-Bus, but no display needed.
QTEST_GUILESS_MAIN(TestHandoffCommand)
#include "tst_finderhandoff_command.moc"
