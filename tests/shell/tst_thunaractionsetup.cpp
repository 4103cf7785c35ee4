// The application's Thunar set-up with the real dropvane-handoff: found
// beside the application, run without a shell, its outcome read back.
#include "app/ThunarActionSetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using dropvane::HelperThunarActionSetup;
using dropvane::ThunarActionSetup;

// The tests steer the set-up through environment variables alone: init points the configuration at
// a fresh folder, some tests replace PATH, and cleanup puts PATH back.
class TestThunarActionSetup : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Where Thunar's custom actions are expected for the running test. init only works out the
    // path; neither the file nor its folder exists until a test or the helper creates it.
    QString m_uca;
    QByteArray m_path;

    static void makeProgram(const QString &path) {
        QFile program(path);
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\nexit 0\n");
        program.close();
        // The execute bit matters: a file without it does not count as a program when PATH is
        // searched.
        QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        m_path = qgetenv("PATH");
    }
    void init() {
        // The test function's name goes into the folder, for example
        // "config-addsOnceThenFindsItThere", so an action added by one test cannot turn another's
        // "added" into "alreadyPresent".
        const QString config = m_root.filePath(QStringLiteral("config-%1").arg(QTest::currentTestFunction()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        // This folder is never created, which keeps the machine's own system-wide configuration
        // out of the result.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_root.filePath(QStringLiteral("no-system"))));
        m_uca = config + QStringLiteral("/Thunar/uca.xml");
    }
    void cleanup() { qputenv("PATH", m_path); }

    void thunarIsLookedForOnThePath() {
        const QString bin = m_root.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        // PATH leads to a folder that does not exist, so a Thunar installed on the test machine is
        // not found either.
        qputenv("PATH", QFile::encodeName(m_root.filePath(QStringLiteral("empty"))));
        HelperThunarActionSetup setup(QFileInfo(QStringLiteral(DROPVANE_HANDOFF_COMMAND)).path());
        QVERIFY(!setup.isThunarInstalled());
        makeProgram(bin + QStringLiteral("/thunar"));
        qputenv("PATH", QFile::encodeName(bin));
        // The same object is asked again after PATH has changed, so the first "no" must not be
        // remembered.
        QVERIFY(setup.isThunarInstalled());
    }

    void addsOnceThenFindsItThere() {
        HelperThunarActionSetup setup(QFileInfo(QStringLiteral(DROPVANE_HANDOFF_COMMAND)).path());
        QCOMPARE(setup.addAction(), ThunarActionSetup::Outcome::added);
        QFile file(m_uca);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        QCOMPARE(written.count("<unique-id>app.dropvane.DropvaneApp.handoff</unique-id>"), 1);
        QCOMPARE(setup.addAction(), ThunarActionSetup::Outcome::alreadyPresent);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Byte for byte the same: the second call must not even reformat the file.
        QCOMPARE(file.readAll(), written);
    }

    void aFileItCannotReadIsAFailureAndStaysAsItWas() {
        QVERIFY(QDir().mkpath(QFileInfo(m_uca).path()));
        // Neither the list nor the action is closed, so this is not well-formed XML. Writing a new
        // file over it would lose the user's own action "Mine".
        const QByteArray broken = "<actions>\n<action><name>Mine</name>\n";
        QFile file(m_uca);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(broken);
        file.close();
        HelperThunarActionSetup setup(QFileInfo(QStringLiteral(DROPVANE_HANDOFF_COMMAND)).path());
        QCOMPARE(setup.addAction(), ThunarActionSetup::Outcome::failed);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), broken);
    }

    void theActionNamesTheHelperByItsPath() {
        // Thunar runs the command through its own shell and PATH, which need
        // not lead to the helper.
        HelperThunarActionSetup setup(QFileInfo(QStringLiteral(DROPVANE_HANDOFF_COMMAND)).path());
        QCOMPARE(setup.addAction(), ThunarActionSetup::Outcome::added);
        QFile file(m_uca);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The expected path is canonical, with links resolved. Thunar replaces %F with the paths
        // of the selected files.
        const QByteArray command =
            "<command>" +
            QFile::encodeName(QFileInfo(QStringLiteral(DROPVANE_HANDOFF_COMMAND)).canonicalFilePath()) +
            " %F</command>";
        const QByteArray written = file.readAll();
        QVERIFY2(written.contains(command), written.constData());
    }

    void withoutAHelperBesideItNothingIsAdded() {
        // A helper elsewhere on PATH belongs to another installation.
        const QString bin = m_root.filePath(QStringLiteral("other-installation"));
        QVERIFY(QDir().mkpath(bin));
        // The link makes the real helper reachable through PATH, so a set-up that fell back to
        // searching PATH would report "added" here.
        QVERIFY(
            QFile::link(QStringLiteral(DROPVANE_HANDOFF_COMMAND), bin + QStringLiteral("/dropvane-handoff")));
        qputenv("PATH", QFile::encodeName(bin));
        HelperThunarActionSetup setup(m_root.filePath(QStringLiteral("empty")));
        QCOMPARE(setup.addAction(), ThunarActionSetup::Outcome::unavailable);
        // The configuration file is not created at all, not even as an empty list.
        QVERIFY(!QFileInfo::exists(m_uca));
    }
};

QTEST_GUILESS_MAIN(TestThunarActionSetup)
#include "tst_thunaractionsetup.moc"
