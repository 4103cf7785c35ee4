// The login item as an XDG autostart entry in a temporary config folder.
#include "platform/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <glib.h>

#include <sys/stat.h>

using namespace dropvane;

namespace {
// Lets the login item write, read and remove its entry below a temporary folder, then judges the
// outcome from the file itself as well as from the returned flags. Each item is built from a
// program path and a config folder; enable() creates the file at entryPath(), isEnabled() reads it
// and disable() removes it. The helpers stand in for the outside world: they plant foreign text,
// set permission bits and read both back. Every test that touches the disk has its own temporary
// folder, so the tests can run in any order.
void writeText(const QString &path, const QByteArray &text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}
// A file that cannot be opened reads as empty, the same as an empty file, so absence has to be
// checked separately.
QByteArray readText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
// The permission bits of a file or folder, -1 when there is none.
int modeOf(const QString &path) {
    struct stat info {};
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
    // file with st_mode 0100600 gives 0600.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}
// Unlike the mode passed when a file is created, chmod is not reduced by the umask, so a fixture
// gets exactly the bits asked for.
bool setMode(const QString &path, int mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}
} // namespace

class TestLoginItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writtenReadAndToggled() {
        QTemporaryDir config;
        // The space in the program's path forces quoting in Exec, which a plain path would not
        // show.
        AutostartLoginItem item("/opt/drop vane/bin/dropvane", config.path());
        QCOMPARE(item.entryPath(), config.path() + "/autostart/app.dropvane.DropvaneApp.desktop");
        QVERIFY(!item.isEnabled());

        QVERIFY(item.enable());
        QVERIFY(item.isEnabled());
        const QByteArray text = readText(item.entryPath());
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        // Exec is a command line and needs the quotes; TryExec is a bare path and must not have
        // them. The newlines at both ends pin the whole line.
        QVERIFY(text.contains("\nExec=\"/opt/drop vane/bin/dropvane\"\n"));
        QVERIFY(text.contains("\nTryExec=/opt/drop vane/bin/dropvane\n"));

        // Enabling again leaves one entry that is still enabled.
        QVERIFY(item.enable());
        QVERIFY(item.isEnabled());

        QVERIFY(item.disable());
        QVERIFY(!item.isEnabled());
        // isEnabled() is also false for an entry that is present but switched off, so the file's
        // absence is checked as well.
        QVERIFY(!QFile::exists(item.entryPath()));
        // Disabling what is not there is no failure.
        QVERIFY(item.disable());
    }

    // The entry is the user's alone; the autostart folder is shared with other
    // programs, so only a folder made here is made private.
    void entryIsPrivate_data() {
        QTest::addColumn<int>("folderBefore"); // 0: missing
        QTest::addColumn<int>("entryBefore");  // 0: missing
        QTest::addColumn<int>("folderAfter");
        QTest::newRow("first launch, no autostart folder") << 0 << 0 << 0700;
        QTest::newRow("autostart folder of other programs") << 0755 << 0 << 0755;
        QTest::newRow("loose entry of an earlier version") << 0755 << 0644 << 0755;
    }
    void entryIsPrivate() {
        QFETCH(int, folderBefore);
        QFETCH(int, entryBefore);
        QFETCH(int, folderAfter);
        // A fixed mask makes the result independent of the caller's. Under 022 a file created with
        // the usual 0666 would end up as 0644, so the 0600 expected below cannot come from the
        // mask.
        const mode_t savedMask = ::umask(022);
        QTemporaryDir config;
        // QTemporaryDir makes its folder private. It is opened up here so that an unwanted
        // tightening of the config folder would show in the last check.
        QVERIFY(setMode(config.path(), 0755));
        AutostartLoginItem item("dropvane", config.path());
        const QString folder = config.path() + "/autostart";
        if (folderBefore != 0) {
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(setMode(folder, folderBefore));
        }
        if (entryBefore != 0) {
            // This entry is stale in both content and mode. Writing over it in place would keep
            // 0644, so enable() has to correct the mode too.
            writeText(item.entryPath(), AutostartLoginItem::entryText("old"));
            QVERIFY(setMode(item.entryPath(), entryBefore));
        }
        // Results are gathered in variables and judged after the mask is restored, because a
        // failing QVERIFY returns at once and the mask belongs to the whole process.
        const bool enabled = item.enable();
        // Taken before disable(), which deletes the file: afterwards enable() creates a new one,
        // and the mode of a replaced loose entry could no longer be seen.
        const int entryAfterFirst = modeOf(item.entryPath());
        const bool enabledAgain = item.disable() && item.enable();
        ::umask(savedMask);
        QVERIFY(enabled && enabledAgain);
        QCOMPARE(entryAfterFirst, 0600);
        QCOMPARE(modeOf(item.entryPath()), 0600);
        QCOMPARE(readText(item.entryPath()), AutostartLoginItem::entryText("dropvane"));
        QVERIFY(item.isEnabled());
        QCOMPARE(modeOf(folder), folderAfter);
        QCOMPARE(modeOf(config.path()), 0755);
    }

    void statusReadFromTheFileEachTime_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("plain") << QByteArray("[Desktop Entry]\nType=Application\nExec=dropvane\n") << true;
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=dropvane\nHidden=true\n") << false;
        QTest::newRow("hidden false") << QByteArray("[Desktop Entry]\nExec=dropvane\nHidden=false\n") << true;
        QTest::newRow("switched off in GNOME")
            << QByteArray("[Desktop Entry]\nExec=dropvane\nX-GNOME-Autostart-enabled=false\n") << false;
        // Hidden counts only inside the [Desktop Entry] group; the same key under an action leaves
        // the entry enabled.
        QTest::newRow("hidden in another group")
            << QByteArray("[Desktop Entry]\nExec=dropvane\n[Desktop Action x]\nHidden=true\n") << true;
        // Blanks around the equals sign are ignored, so this still reads as Hidden=true.
        QTest::newRow("spaces around") << QByteArray("[Desktop Entry]\nHidden = true\n") << false;
    }
    void statusReadFromTheFileEachTime() {
        QFETCH(QByteArray, text);
        QFETCH(bool, enabled);
        QTemporaryDir config;
        AutostartLoginItem item("dropvane", config.path());
        // Enabling first creates the autostart folder; without it the helper could not open the
        // entry for writing.
        QVERIFY(item.enable());
        writeText(item.entryPath(), text); // changed behind the application's back
        QCOMPARE(item.isEnabled(), enabled);
    }

    void enableFailsWhereNothingCanBeWritten() {
        QTemporaryDir config;
        // A regular file in the folder's place blocks the folder even for root, whom permission
        // bits would not stop.
        writeText(config.path() + "/autostart", "a file where the folder should be");
        AutostartLoginItem item("dropvane", config.path());
        QVERIFY(!item.enable());
        QVERIFY(!item.isEnabled());
    }

    // TryExec as a session reads it (GLib's key-file reading, which undoes the
    // string escapes): it names the program, so the entry is skipped once the
    // program is gone, also by sessions that do not check Exec themselves.
    void tryExecNamesTheProgram_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("dropvane");
        // The name holds one backslash and one real tab, both legal in a Linux file name. Written
        // raw they would not survive key-file reading, so this row checks that the escapes are
        // undone to the exact path.
        QTest::newRow("space, backslash, tab") << QStringLiteral("drop vane\\x\ty");
    }
    void tryExecNamesTheProgram() {
        QFETCH(QString, name);
        QTemporaryDir root;
        const QString program = root.filePath(name);
        QFile binary(program);
        QVERIFY(binary.open(QIODevice::WriteOnly));
        binary.write("#!/bin/sh\n");
        binary.close();
        QVERIFY(binary.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The config folder does not exist yet, so enable() must create it along with the
        // autostart folder.
        AutostartLoginItem item(program, root.filePath(QStringLiteral("config")));
        QVERIFY(item.enable());

        GKeyFile *entry = g_key_file_new();
        QVERIFY(g_key_file_load_from_file(entry, QFile::encodeName(item.entryPath()).constData(),
                                          G_KEY_FILE_NONE, nullptr));
        // GLib returns a newly allocated copy, which outlives the key file and has to be freed
        // here. If the key were missing, the null result would become an empty QString and fail
        // the comparison.
        gchar *tryExec = g_key_file_get_string(entry, "Desktop Entry", "TryExec", nullptr);
        g_key_file_free(entry);
        const QString path = QString::fromUtf8(tryExec);
        g_free(tryExec);
        QCOMPARE(path, program);
        QVERIFY(g_file_test(QFile::encodeName(path).constData(), G_FILE_TEST_IS_EXECUTABLE));
        QVERIFY(QFile::remove(program));
        QVERIFY(!g_file_test(QFile::encodeName(path).constData(), G_FILE_TEST_IS_EXECUTABLE));
    }

    void execQuoting_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "/usr/bin/dropvane"
                               << "/usr/bin/dropvane";
        QTest::newRow("space") << "/a b/dropvane"
                               << "\"/a b/dropvane\"";
        // Two layers apply: quoting puts a backslash before the dollar and the quote, then the key
        // file's string escape doubles it. The file therefore holds two backslashes before each.
        QTest::newRow("dollar and quote") << "/a$b\"c"
                                          << "\"/a\\\\$b\\\\\"c\"";
        // A single percent sign would start a field code in Exec, so it is doubled; it does not
        // call for quotes.
        QTest::newRow("percent") << "/100%/dropvane"
                                 << "/100%%/dropvane";
        // One backslash becomes two through quoting and four through the string escape.
        QTest::newRow("backslash") << "/a\\b"
                                   << "\"/a\\\\\\\\b\"";
    }
    void execQuoting() {
        QFETCH(QString, argument);
        QFETCH(QString, quoted);
        QCOMPARE(AutostartLoginItem::execQuoted(argument), quoted);
    }
};

QTEST_GUILESS_MAIN(TestLoginItem)
#include "tst_loginitem.moc"
