// The login item as an XDG autostart entry in a temporary config folder.
#include "platform/LoginItem.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace dropvane;

namespace {
void writeText(const QString &path, const QByteArray &text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}
QByteArray readText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestLoginItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writtenReadAndToggled() {
        QTemporaryDir config;
        AutostartLoginItem item("/opt/drop vane/bin/dropvane", config.path());
        QCOMPARE(item.entryPath(), config.path() + "/autostart/app.dropvane.DropvaneApp.desktop");
        QVERIFY(!item.isEnabled());

        QVERIFY(item.enable());
        QVERIFY(item.isEnabled());
        const QByteArray text = readText(item.entryPath());
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(text.contains("\nExec=\"/opt/drop vane/bin/dropvane\"\n"));

        // Enabling again leaves one entry that is still enabled.
        QVERIFY(item.enable());
        QVERIFY(item.isEnabled());

        QVERIFY(item.disable());
        QVERIFY(!item.isEnabled());
        QVERIFY(!QFile::exists(item.entryPath()));
        // Disabling what is not there is no failure.
        QVERIFY(item.disable());
    }

    void statusReadFromTheFileEachTime_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("plain") << QByteArray("[Desktop Entry]\nType=Application\nExec=dropvane\n") << true;
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=dropvane\nHidden=true\n") << false;
        QTest::newRow("hidden false") << QByteArray("[Desktop Entry]\nExec=dropvane\nHidden=false\n") << true;
        QTest::newRow("switched off in GNOME")
            << QByteArray("[Desktop Entry]\nExec=dropvane\nX-GNOME-Autostart-enabled=false\n") << false;
        QTest::newRow("hidden in another group")
            << QByteArray("[Desktop Entry]\nExec=dropvane\n[Desktop Action x]\nHidden=true\n") << true;
        QTest::newRow("spaces around") << QByteArray("[Desktop Entry]\nHidden = true\n") << false;
    }
    void statusReadFromTheFileEachTime() {
        QFETCH(QByteArray, text);
        QFETCH(bool, enabled);
        QTemporaryDir config;
        AutostartLoginItem item("dropvane", config.path());
        QVERIFY(item.enable());
        writeText(item.entryPath(), text); // changed behind the application's back
        QCOMPARE(item.isEnabled(), enabled);
    }

    void enableFailsWhereNothingCanBeWritten() {
        QTemporaryDir config;
        writeText(config.path() + "/autostart", "a file where the folder should be");
        AutostartLoginItem item("dropvane", config.path());
        QVERIFY(!item.enable());
        QVERIFY(!item.isEnabled());
    }

    void execQuoting_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "/usr/bin/dropvane"
                               << "/usr/bin/dropvane";
        QTest::newRow("space") << "/a b/dropvane"
                               << "\"/a b/dropvane\"";
        QTest::newRow("dollar and quote") << "/a$b\"c"
                                          << "\"/a\\\\$b\\\\\"c\"";
        QTest::newRow("percent") << "/100%/dropvane"
                                 << "/100%%/dropvane";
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
