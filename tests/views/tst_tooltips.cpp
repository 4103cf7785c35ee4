// Tooltips under Xvfb with the real QToolTip window: a space named with markup
// shows in the account strip's tooltip exactly as it is written, in the
// tooltip's own font and colour (pictures saved for a person to look at).
#include "SessionQueueFixture.h"
#include "TestSupport.h"
#include "ViewHarness.h"
#include "ViewTestHelpers.h"
#include "dock/ToolTips.h"
#include "resources/Fonts.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

using namespace dropvane;
using namespace dropvane::test;

namespace {

QByteArray oneSpace(const QString &name) {
    const QJsonObject space{{"id", "s1"},         {"name", name},
                            {"type", "personal"}, {"role", QJsonValue::Null},
                            {"can_upload", true}, {"colour", QJsonArray{"#52B898"}},
                            {"active", true}};
    return QJsonDocument(QJsonObject{{"spaces", QJsonArray{space}}}).toJson();
}

// QToolTip's window, while it is shown.
QLabel *shownToolTip() {
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->inherits("QTipLabel") && window->isVisible()) {
            return qobject_cast<QLabel *>(window);
        }
    }
    return nullptr;
}

// Pixels of a strong red, as `color=red` would draw text.
int redPixels(const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 160 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
        }
    }
    return count;
}

} // namespace

class TestToolTips : public QObject {
    Q_OBJECT

    QDir m_shots;

private Q_SLOTS:
    void initTestCase() {
        // Run again in the desktop's own style where one is named (Breeze, as Plasma gives it).
        if (const QString style = qEnvironmentVariable("QT_STYLE_OVERRIDE"); !style.isEmpty()) {
            if (QApplication::style()->name().compare(style, Qt::CaseInsensitive) != 0) {
                QSKIP(qPrintable(QStringLiteral("the %1 style is not installed").arg(style)));
            }
        }
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(qobject_cast<QApplication *>(QCoreApplication::instance()));
        registerApplicationFonts();
        const QString dir = qEnvironmentVariable(
            "DROPVANE_SCREENSHOTS", QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
        QVERIFY(QDir().mkpath(dir));
        m_shots.setPath(dir);
    }

    // A case that failed leaves no tooltip behind for the next.
    void cleanup() {
        QToolTip::hideText();
        QTRY_VERIFY(!shownToolTip());
    }

    void stripToolTipShowsTheSpaceNameAsWritten_data() {
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("picture");
        QTest::newRow("plain") << "Household"
                               << "tooltip-strip-plain.png";
        QTest::newRow("font markup") << "<font size=7 color=red>VERIFY your account</font>"
                                     << "tooltip-strip-markup.png";
        QTest::newRow("entity and bold") << "Tom &amp; <b>Jerry</b>"
                                         << "tooltip-strip-entity.png";
    }
    void stripToolTipShowsTheSpaceNameAsWritten() {
        QFETCH(QString, space);
        QFETCH(QString, picture);
        SessionQueueFixture app;
        app.network->answer("GET", "/api/v1/spaces", FakeAnswer::json(200, oneSpace(space)));
        app.start(true);
        ViewHarness views;
        QQuickItem *strip = views.load("AccountMenu { width: 290; dockedRight: false }", QSize(290, 80),
                                       {{"session", QVariant::fromValue<QObject *>(app.session.get())}});
        QVERIFY2(strip, qPrintable(views.errors()));
        const QString expected = QStringLiteral("Files go to a@example.org \u2013 ") + space;
        QTRY_COMPARE(strip->property("toolTip").toString(), expected);

        QObject *tips = views.singleton("ToolTips");
        hover(views.window(), strip->mapToScene(QPointF(strip->width() / 2, strip->height() / 2)).toPoint());
        QTRY_COMPARE(tips->property("text").toString(), expected);
        QLabel *label = nullptr;
        QTRY_VERIFY((label = shownToolTip()) != nullptr);

        // Saved first, so that a failure leaves the picture to look at.
        const QImage image = label->grab().toImage();
        QVERIFY(image.save(m_shots.filePath(picture)));
        // The label draws exactly the text: its markup renders to these characters.
        QTextDocument drawn;
        drawn.setHtml(label->text());
        QCOMPARE(drawn.toPlainText(), expected);
        // One line in the tooltip's own font, no larger type, no red.
        const int line = QFontMetrics(label->font()).height();
        QVERIFY2(label->height() < 2 * line,
                 qPrintable(QStringLiteral("%1 px high for lines of %2 px").arg(label->height()).arg(line)));
        QVERIFY(label->width() >= QFontMetrics(label->font()).horizontalAdvance(expected));
        QCOMPARE(redPixels(image), 0);

        QVERIFY(QMetaObject::invokeMethod(tips, "hide", Q_ARG(QQuickItem *, nullptr)));
        QTRY_VERIFY(!shownToolTip());
    }

    // The dock's tooltips in its own look, as the screen shows them: the
    // bundled face (not the desktop's sans), a near-white ground in a faint
    // frame, and rounded corners where what is behind shows (the window is
    // shaped, so no square corner is drawn even without a compositing manager;
    // the frame follows the outline, no dark or cut-off line), also over the
    // edge tab.
    void toolTipLook_data() {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QString>("picture");
        QTest::newRow("header icon") << QByteArray("HeaderIcon { symbol: \"pin\"; help: \"Keep open: off\"; "
                                                   "active: false }")
                                     << "tooltip-look-icon.png";
        QTest::newRow("edge tab") << QByteArray(
                                         "EdgeTab { dockedRight: true; isTargeted: false; isBusy: false }")
                                  << "tooltip-look-tab.png";
    }
    void toolTipLook() {
        QFETCH(QByteArray, qml);
        QFETCH(QString, picture);
        ViewHarness views;
        QQuickItem *view = views.load(qml, QSize(60, 220));
        QVERIFY2(view, qPrintable(views.errors()));
        QVERIFY(QTest::qWaitForWindowExposed(views.window()));
        hover(views.window(), view->mapToScene(QPointF(view->width() / 2, 20)).toPoint());
        // What lies where the tooltip comes: the screen before it shows (it
        // waits 0.7 s for the pointer to rest; the hover's own change is done).
        QTest::qWait(300);
        QVERIFY(!shownToolTip());
        const QImage before = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        QLabel *label = nullptr;
        QTRY_VERIFY((label = shownToolTip()) != nullptr);
        QTest::qWait(200);
        const QRect shown = label->geometry();
        const QImage screen =
            QGuiApplication::primaryScreen()
                ->grabWindow(0, shown.x() - 4, shown.y() - 4, shown.width() + 8, shown.height() + 8)
                .toImage();
        QVERIFY(screen.save(m_shots.filePath(picture)));
        const auto at = [&](int x, int y) { return screen.pixelColor(4 + x, 4 + y); };
        const auto behind = [&](int x, int y) { return before.pixelColor(shown.x() + x, shown.y() + y); };

        // The face the text is really drawn in, as resolved from the fonts on this machine.
        QCOMPARE(QFontInfo(label->font()).family(), QStringLiteral("Montserrat"));
        QCOMPARE(label->font().family(), QStringLiteral("Montserrat"));
        // Rounded: the corner pixels are not the tooltip's, the middle of each edge is.
        const QRegion mask = label->mask();
        QVERIFY(!mask.isEmpty());
        QVERIFY(!mask.contains(QPoint(0, 0)));
        QVERIFY(!mask.contains(QPoint(label->width() - 1, label->height() - 1)));
        QVERIFY(mask.contains(QPoint(label->width() / 2, 0)));
        QVERIFY(mask.contains(QPoint(label->width() / 2, label->height() / 2)));
        // A near-white ground (never the default yellow) in the padding.
        const QColor fill = at(3, label->height() / 2);
        QVERIFY2(fill.red() >= 240 && fill.green() >= 240 && fill.blue() >= 240, qPrintable(fill.name()));

        // Outside the outline the screen shows what was there before; on it,
        // all around, the frame: faint, never the style's dark line, and
        // drawn (a shade darker than the ground) in the middle of each side.
        const int w = label->width();
        const int h = label->height();
        int outside = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool ring = x == 0 || y == 0 || x == w - 1 || y == h - 1 ||
                                  !mask.contains(QPoint(x - 1, y)) || !mask.contains(QPoint(x + 1, y)) ||
                                  !mask.contains(QPoint(x, y - 1)) || !mask.contains(QPoint(x, y + 1));
                if (!mask.contains(QPoint(x, y))) {
                    ++outside;
                    QVERIFY2(at(x, y) == behind(x, y),
                             qPrintable(QStringLiteral("(%1, %2) is %3, behind it %4")
                                            .arg(x)
                                            .arg(y)
                                            .arg(at(x, y).name(), behind(x, y).name())));
                } else if (ring) {
                    QVERIFY2(at(x, y).lightness() >= 150,
                             qPrintable(QStringLiteral("the frame at (%1, %2) is %3")
                                            .arg(x)
                                            .arg(y)
                                            .arg(at(x, y).name())));
                }
            }
        }
        QVERIFY(outside >= 4 * 3); // a few pixels in each corner
        for (const QPoint edge :
             {QPoint(w / 2, 0), QPoint(w / 2, h - 1), QPoint(0, h / 2), QPoint(w - 1, h / 2)}) {
            const QColor c = at(edge.x(), edge.y());
            QVERIFY2(c.lightness() <= fill.lightness() - 8,
                     qPrintable(QStringLiteral("no frame at (%1, %2): %3 on %4")
                                    .arg(edge.x())
                                    .arg(edge.y())
                                    .arg(c.name(), fill.name())));
        }

        QVERIFY(QMetaObject::invokeMethod(views.singleton("ToolTips"), "hide", Q_ARG(QQuickItem *, nullptr)));
        QTRY_VERIFY(!shownToolTip());
    }
};

QTEST_MAIN(TestToolTips)
#include "tst_tooltips.moc"
