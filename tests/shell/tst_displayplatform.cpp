// Which display platform the application asks Qt for.
#include "app/DisplayPlatform.h"

#include <QTest>

using namespace dropvane;

// Checks the choice of platform in two steps. preferred() is given four environment values
// directly and returns the platform list to ask for, empty when Qt is to decide by itself.
// Override then applies that choice to the real environment, so its test sets the variables
// beforehand, reads QT_QPA_PLATFORM at each stage and puts the earlier values back at the end.
class TestDisplayPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void preferred_data() {
        QTest::addColumn<QByteArray>("qpa");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("expected");

        // Qt tries the platforms in such a list from left to right, so X comes first and native
        // Wayland is the fallback.
        const QByteArray viaX = "xcb;wayland";
        const QByteArray x = ":0";
        QTest::newRow("X11 session") << QByteArray() << QByteArray() << QByteArray("x11") << x
                                     << QByteArray();
        QTest::newRow("no session at all")
            << QByteArray() << QByteArray() << QByteArray() << x << QByteArray();
        QTest::newRow("tty session") << QByteArray() << QByteArray() << QByteArray("tty") << x
                                     << QByteArray();
        QTest::newRow("Wayland display")
            << QByteArray() << QByteArray("wayland-0") << QByteArray() << x << viaX;
        QTest::newRow("Wayland session type")
            << QByteArray() << QByteArray() << QByteArray("wayland") << x << viaX;
        // The session type is compared without regard to case.
        QTest::newRow("session type in capitals")
            << QByteArray() << QByteArray() << QByteArray("Wayland") << x << viaX;
        QTest::newRow("both") << QByteArray() << QByteArray("wayland-1") << QByteArray("wayland") << x
                              << viaX;
        // Either sign of Wayland is enough; the display variable counts even if the session type
        // says otherwise.
        QTest::newRow("Wayland display under an X11 session type")
            << QByteArray() << QByteArray("wayland-0") << QByteArray("x11") << x << viaX;
        // A platform the user has set is left alone, whatever the session looks like, so the
        // result is empty.
        QTest::newRow("user asked for wayland")
            << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray("wayland") << x << QByteArray();
        QTest::newRow("user asked for xcb")
            << QByteArray("xcb") << QByteArray("wayland-0") << QByteArray("wayland") << x << QByteArray();
        QTest::newRow("user asked for offscreen")
            << QByteArray("offscreen") << QByteArray("wayland-0") << QByteArray() << x << QByteArray();
        // Without an X display, xcb could not connect, so the list shrinks to Wayland alone.
        QTest::newRow("no X display: natively")
            << QByteArray() << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray()
            << QByteArray("wayland");
        QTest::newRow("blank X display: natively") << QByteArray() << QByteArray("wayland-0") << QByteArray()
                                                   << QByteArray(" ") << QByteArray("wayland");
        QTest::newRow("no X display, user asked for xcb")
            << QByteArray("xcb") << QByteArray("wayland-0") << QByteArray() << QByteArray() << QByteArray();
        // A missing X display is no reason to ask for Wayland when nothing points to a Wayland
        // session.
        QTest::newRow("no X display, X11 session")
            << QByteArray() << QByteArray() << QByteArray("x11") << QByteArray() << QByteArray();
        QTest::newRow("blank QT_QPA_PLATFORM is no choice")
            << QByteArray("  ") << QByteArray("wayland-0") << QByteArray() << x << viaX;
    }
    void preferred() {
        QFETCH(QByteArray, qpa);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, sessionType);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, expected);
        QCOMPARE(DisplayPlatform::preferred({qpa, waylandDisplay, sessionType, display}), expected);
    }

    // The override lasts until the application exists, then the environment is as it was.
    void overrideIsRestored_data() {
        QTest::addColumn<QByteArray>("qpa");
        QTest::addColumn<QByteArray>("applied");
        QTest::addColumn<QByteArray>("after");
        // An empty last column means that the variable must be gone afterwards, not merely empty.
        QTest::newRow("unset") << QByteArray() << QByteArray("xcb;wayland") << QByteArray();
        QTest::newRow("user's choice kept") << QByteArray("wayland") << QByteArray() << QByteArray("wayland");
    }
    void overrideIsRestored() {
        QFETCH(QByteArray, qpa);
        QFETCH(QByteArray, applied);
        QFETCH(QByteArray, after);
        // The environment belongs to the whole process, so the values are kept for the end of the
        // test.
        const QByteArray savedWayland = qgetenv("WAYLAND_DISPLAY");
        const QByteArray savedQpa = qgetenv("QT_QPA_PLATFORM");
        const QByteArray savedDisplay = qgetenv("DISPLAY");
        // With both displays set, the expected choice is "xcb;wayland" unless the user has chosen.
        // They must be in place before the Override is constructed, as it acts at once.
        qputenv("WAYLAND_DISPLAY", "wayland-test");
        qputenv("DISPLAY", ":42");
        if (qpa.isEmpty()) {
            // Removed instead of set to an empty value, so that the check with
            // qEnvironmentVariableIsSet() below can tell the two apart.
            qunsetenv("QT_QPA_PLATFORM");
        } else {
            qputenv("QT_QPA_PLATFORM", qpa);
        }
        {
            DisplayPlatform::Override override;
            QCOMPARE(override.applied(), applied);
            // In the first row the variable now holds "xcb;wayland"; in the second nothing was
            // applied and it still holds "wayland".
            QCOMPARE(qgetenv("QT_QPA_PLATFORM"), applied.isEmpty() ? qpa : applied);
            override.restore();
            QCOMPARE(qgetenv("QT_QPA_PLATFORM"), after);
            QCOMPARE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"), !after.isEmpty());
        }
        // The Override has been destroyed by now, after restore() was already called; its end must
        // not change the variable again.
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), after);
        qputenv("WAYLAND_DISPLAY", savedWayland);
        qputenv("QT_QPA_PLATFORM", savedQpa);
        qputenv("DISPLAY", savedDisplay);
    }
};

// Needs no display: QCoreApplication loads no platform plugin, so changing these variables does
// not disturb the test's own process.
QTEST_GUILESS_MAIN(TestDisplayPlatform)
#include "tst_displayplatform.moc"
