// The command line taken out of the process's own argument strings: what
// /proc/PID/cmdline would show afterwards, and what the application keeps.
#include "app/LaunchArguments.h"

#include <QTest>

#include <string>
#include <vector>

using dropvane::LaunchArguments;

namespace {

// Arguments laid out as the kernel lays them out: one block, each string
// ending in a NUL, as /proc/PID/cmdline reads them.
struct CommandLine {
    // Two passes are needed: appending can move the block's memory, so a pointer taken during the
    // first loop could dangle. Only once the block has its final size are the addresses worked out
    // from running offsets.
    explicit CommandLine(const QList<QByteArray> &arguments) {
        for (const QByteArray &argument : arguments) {
            block.append(argument);
            block.append('\0');
        }
        qsizetype offset = 0;
        for (const QByteArray &argument : arguments) {
            // These point into the block itself, not to copies, so whatever is written through
            // them shows up in the block. For "a" and "bc" the offsets are 0 and 2, in a block of
            // 5 bytes.
            pointers.push_back(block.data() + offset);
            offset += argument.size() + 1;
        }
        // As in a real argv, a null pointer follows the last argument; count() subtracts it again.
        pointers.push_back(nullptr);
    }
    int count() const { return int(pointers.size()) - 1; }
    QByteArray block;
    std::vector<char *> pointers;
};

// Reads each value up to its first NUL, so a blanked argument comes back as an empty entry and the
// list keeps its length.
QList<QByteArray> copiesOf(LaunchArguments &arguments) {
    QList<QByteArray> copies;
    for (int i = 0; i < arguments.count(); ++i) {
        copies.append(QByteArray(arguments.values()[i]));
    }
    return copies;
}

} // namespace

class TestLaunchArguments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected block is as long as the original: a hidden argument turns into as many NULs as
    // it had bytes, plus its own terminator.
    void theProcessShowsOnlyTheProgramAndTheServiceFlag_data() {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QByteArray>("shown");
        const QByteArray program = "/usr/bin/dropvane";
        const QByteArray callback = "dropvaneapp://callback?token=s3cr3t-t0ken";
        QTest::newRow("a callback") << QList<QByteArray>{program, callback}
                                    << program + '\0' + QByteArray(callback.size() + 1, '\0');
        // The three hidden strings measure 9, 3 and 11 bytes; with one terminator each that makes
        // 10 + 4 + 12 NULs.
        QTest::newRow("Qt options and a file")
            << QList<QByteArray>{program, "-platform", "xcb", "/docs/a.pdf"}
            << program + '\0' + QByteArray(10 + 4 + 12, '\0');
        // The length is given because the literal starts with a NUL, where an ordinary conversion
        // would stop: 22 characters of flag plus a NUL on either side make 24.
        QTest::newRow("the service flag stays") << QList<QByteArray>{program, "--gapplication-service"}
                                                << program + QByteArray("\0--gapplication-service\0", 24);
        QTest::newRow("only the program") << QList<QByteArray>{program} << program + '\0';
    }
    void theProcessShowsOnlyTheProgramAndTheServiceFlag() {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QByteArray, shown);
        CommandLine line(arguments);
        LaunchArguments taken(line.count(), line.pointers.data());
        QCOMPARE(line.block, shown);
        // The application still reads every argument from its copies.
        QCOMPARE(taken.count(), arguments.size());
        QCOMPARE(copiesOf(taken), arguments);
        QVERIFY(taken.values()[taken.count()] == nullptr);
    }

    void contains() {
        CommandLine line({"dropvane", "--version", "dropvaneapp://callback?token=x"});
        LaunchArguments taken(line.count(), line.pointers.data());
        QVERIFY(taken.contains("--version"));
        QVERIFY(!taken.contains("--help"));
        QVERIFY(!taken.contains("dropvane")); // the program's name is no argument
    }

    void forgetBlanksTheCopies() {
        CommandLine line({"dropvane", "dropvaneapp://callback?token=s3cr3t", "--gapplication-service"});
        LaunchArguments taken(line.count(), line.pointers.data());
        taken.forget();
        // Forgetting keeps the count at three and spares the program's name. The service flag is
        // blanked too, although it stays visible in the process's own strings.
        QCOMPARE(copiesOf(taken), (QList<QByteArray>{"dropvane", "", ""}));
        QVERIFY(!taken.contains("--gapplication-service"));
    }

    void isHidden_data() {
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("callback") << QByteArray("dropvaneapp://callback?token=x") << true;
        QTest::newRow("path") << QByteArray("a.pdf") << true;
        QTest::newRow("option") << QByteArray("--reverse") << true;
        QTest::newRow("service flag") << QByteArray("--gapplication-service") << false;
        // Only the exact flag stays visible; one that merely begins with it is hidden.
        QTest::newRow("service flag with a value") << QByteArray("--gapplication-service=x") << true;
    }
    void isHidden() {
        QFETCH(QByteArray, argument);
        QFETCH(bool, hidden);
        QCOMPARE(LaunchArguments::isHidden(argument.toStdString()), hidden);
    }
};

QTEST_GUILESS_MAIN(TestLaunchArguments)
#include "tst_launcharguments.moc"
