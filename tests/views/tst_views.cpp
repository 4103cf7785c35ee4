// The dock's leaf views built from plain values, each in a window of its own on
// a private Xvfb display with the software scene graph: what each state draws
// (texts, faces, colours with their opacity, sizes, visibility, tooltips) and
// what the pointer does to them.
#include "ViewHarness.h"
#include "dock/ShadowImage.h"

#include <QAccessible>
#include <QCursor>
#include <QDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace dropvane::test;

namespace {

QColor rgb(int r, int g, int b, double opacity = 1.0) {
    QColor c(r, g, b);
    c.setAlphaF(float(opacity));
    return c;
}
const QColor warmGray = rgb(92, 85, 93);
const QColor notificationBlue = rgb(22, 90, 160);
const QColor reminderGreen = rgb(82, 184, 152);
QColor warmGrayAt(double opacity) {
    return rgb(92, 85, 93, opacity);
}
QColor redAt(double opacity) {
    return rgb(255, 59, 48, opacity);
}
QColor blueAt(double opacity) {
    return rgb(22, 90, 160, opacity);
}

#define COMPARE_COLOUR(actual, expected)                                                                     \
    QVERIFY2(sameColour((actual), (expected)),                                                               \
             qPrintable(describe(actual) + QStringLiteral(" != ") + describe(expected)))

// The font a text really gets from the font database, not only what it asked for.
void verifyFace(QObject *text, int weight, int pixelSize) {
    const QFont asked = font(text);
    QCOMPARE(asked.family(), QStringLiteral("Montserrat"));
    QCOMPARE(asked.weight(), weight);
    QCOMPARE(asked.pixelSize(), pixelSize);
    const QFontInfo info(asked);
    QCOMPARE(info.family(), QStringLiteral("Montserrat"));
    QCOMPARE(info.weight(), weight);
}

// Moves the real pointer, so that the X server sends the window the motion a
// user's mouse would (synthetic moves do not reach a window that never had the pointer).
void hover(QQuickWindow *window, QPoint at) {
    // A move to where the pointer already is makes no motion at all.
    QCursor::setPos(window->mapToGlobal(at) + QPoint(1, 1));
    QCursor::setPos(window->mapToGlobal(at));
    QTest::mouseMove(window, at);
}

// Saved for a person to look at, beside the dock's pictures.
void saveShot(const QImage &shot, const QString &name) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    if (!shot.save(dir + QLatin1Char('/') + name))
        qWarning("could not save %s", qPrintable(name));
}

// What the X server shows of a window now: its pixels as the incremental
// repaints left them, not a fresh rendering of the scene.
QImage onScreen(QQuickWindow *window) {
    const QPoint at = window->mapToGlobal(QPoint(0, 0));
    return window->screen()->grabWindow(0, at.x(), at.y(), window->width(), window->height()).toImage();
}

QPoint centreOf(QQuickItem *item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

class TestViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowStates_data();
    void rowStates();
    void rowLongNameAndMessage();
    void rowClicks();
    void rowRetryHover();
    void rowProgressBar_data();
    void rowProgressBar();
    void rowProgressPictures_data();
    void rowProgressPictures();
    void rowStop_data();
    void rowStop();

    void dropZoneStates_data();
    void dropZoneStates();
    void dropZoneClickAndTooltip();

    void brandButton();
    void logoButton();
    void shadowNinePatch_data();
    void shadowNinePatch();
    void buttonShadowsAreSoft_data();
    void buttonShadowsAreSoft();
    void headerIcon_data();
    void headerIcon();

    void edgeTab_data();
    void edgeTab();
    void edgeTabTargetedDoesNotGrow();

    void spaceDot_data();
    void spaceDot();
    void squareLogo_data();
    void squareLogo();

    void symbolsDrawSomething_data();
    void symbolsDrawSomething();
    void symbolInkSizes_data();
    void symbolInkSizes();
    void symbolsClippedByTheirList();

    void instructionsNeverOverlap_data();
    void instructionsNeverOverlap();

    void accessibleNames_data();
    void accessibleNames();
};

// MARK: upload row

void TestViews::rowStates_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QVariant>("spaceName");
    QTest::addColumn<QString>("statusLine");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("symbolSize");
    QTest::addColumn<QColor>("symbolColour");
    QTest::addColumn<QColor>("statusColour");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QString>("toolTip");

    QTest::newRow("waiting") << "waiting"
                             << "" << QVariant() << "Waiting"
                             << "clock" << 18 << warmGrayAt(0.5) << warmGrayAt(0.6) << warmGrayAt(0.08) << "";
    QTest::newRow("uploading") << "uploading"
                               << "" << QVariant() << QStringLiteral("Sending\u2026") << "" << 0 << QColor()
                               << warmGrayAt(0.6) << warmGrayAt(0.08) << "";
    QTest::newRow("complete, no space") << "complete"
                                        << "" << QVariant() << "In your Inbox"
                                        << "checkmark.circle.fill" << 20 << reminderGreen << warmGrayAt(0.6)
                                        << warmGrayAt(0.08) << "Click to clear";
    QTest::newRow("complete, Research") << "complete"
                                        << "" << QVariant(QStringLiteral("Research")) << "In Research's Inbox"
                                        << "checkmark.circle.fill" << 20 << reminderGreen << warmGrayAt(0.6)
                                        << warmGrayAt(0.08) << "Click to clear";
    QTest::newRow("failed") << "failed"
                            << "Session expired - please sign in again" << QVariant()
                            << "Session expired - please sign in again"
                            << "xmark.circle.fill" << 20 << redAt(0.7) << redAt(0.7) << redAt(0.1)
                            << "Click to clear";
}

void TestViews::rowStates() {
    QFETCH(QString, state);
    QFETCH(QString, message);
    QFETCH(QVariant, spaceName);
    QFETCH(QString, statusLine);
    QFETCH(QString, symbol);
    QFETCH(int, symbolSize);
    QFETCH(QColor, symbolColour);
    QFETCH(QColor, statusColour);
    QFETCH(QColor, background);
    QFETCH(QString, toolTip);

    ViewHarness harness;
    QQuickItem *row = harness.load(
        "UploadRowView { width: 280 }", {280, 48},
        {{"fileName", "report.pdf"}, {"itemState", state}, {"message", message}, {"spaceName", spaceName}});
    QVERIFY2(row, qPrintable(harness.errors()));

    QCOMPARE(row->height(), 48.0);
    QCOMPARE(value(row, "statusLine").toString(), statusLine);
    QCOMPARE(value(part(row, "statusText"), "text").toString(), statusLine);
    COMPARE_COLOUR(colour(part(row, "statusText"), "color"), statusColour);
    verifyFace(part(row, "statusText"), 400, 11);
    QCOMPARE(value(part(row, "nameText"), "text").toString(), QStringLiteral("report.pdf"));
    COMPARE_COLOUR(colour(part(row, "nameText"), "color"), warmGray);
    verifyFace(part(row, "nameText"), 400, 14);
    COMPARE_COLOUR(colour(part(row, "background"), "color"), background);
    QCOMPARE(value(part(row, "background"), "radius").toDouble(), 10.0);
    // A status cut at the row's end is shown whole in the tooltip, before what a click does.
    const bool cut = value(part(row, "statusText"), "truncated").toBool();
    QCOMPARE(value(row, "toolTip").toString(), cut ? statusLine + QLatin1Char('\n') + toolTip : toolTip);

    QQuickItem *icon = part(row, "icon");
    QCOMPARE(icon->width(), 22.0);
    QCOMPARE(icon->height(), 22.0);
    QCOMPARE(icon->x(), 14.0); // the row's horizontal padding
    QCOMPARE(part(row, "texts")->x(), 14.0 + 22 + 12);

    QQuickItem *stateSymbol = part(row, "stateSymbol");
    QQuickItem *spinner = part(row, "spinner");
    if (state == QLatin1String("uploading")) {
        QVERIFY(!stateSymbol->isVisible());
        QVERIFY(spinner->isVisible());
        QVERIFY(value(spinner, "running").toBool());
        QVERIFY(value(spinner, "isAnimating").toBool());
        QCOMPARE(spinner->scale(), 0.7);
    } else {
        QVERIFY(stateSymbol->isVisible());
        QCOMPARE(value(stateSymbol, "name").toString(), symbol);
        QCOMPARE(value(stateSymbol, "size").toInt(), symbolSize);
        COMPARE_COLOUR(colour(stateSymbol, "color"), symbolColour);
        QVERIFY(!spinner->isVisible());
        // No spinner turns outside the uploading state.
        QVERIFY(!value(spinner, "isAnimating").toBool());
    }
    QCOMPARE(part(row, "retry")->isVisible(), state == QLatin1String("failed"));
}

void TestViews::rowLongNameAndMessage() {
    ViewHarness harness;
    const QString name =
        QStringLiteral("Quarterly insurance statement for the apartment lease 2026 final.pdf");
    const QString message =
        QStringLiteral("The server answered with an error that is far too long to fit here");
    QQuickItem *row = harness.load(
        "UploadRowView { width: 280 }", {280, 48},
        {{"fileName", name}, {"itemState", "failed"}, {"message", message}, {"spaceName", QVariant()}});
    QVERIFY2(row, qPrintable(harness.errors()));
    QQuickItem *nameText = part(row, "nameText");
    QQuickItem *statusText = part(row, "statusText");
    QTRY_VERIFY(value(nameText, "truncated").toBool());
    QCOMPARE(value(nameText, "elide").toInt(), int(Qt::ElideMiddle));
    QCOMPARE(value(nameText, "maximumLineCount").toInt(), 1);
    QVERIFY(value(statusText, "truncated").toBool());
    QCOMPARE(value(statusText, "elide").toInt(), int(Qt::ElideRight));
    // One line each: the texts keep the heights of single lines.
    QVERIFY(nameText->height() < 24);
    QVERIFY(statusText->height() < 20);
    // The texts end 12 points before the retry button.
    QCOMPARE(part(row, "texts")->x() + part(row, "texts")->width() + 12, part(row, "retry")->x());
    // What was cut is in the tooltip, whole, before what a click does.
    QCOMPARE(value(row, "toolTip").toString(),
             name + QLatin1Char('\n') + message + QStringLiteral("\nClick to clear"));

    // A reason that fits is not repeated there.
    row->setProperty("fileName", QStringLiteral("x.pdf"));
    row->setProperty("message", QStringLiteral("Not a regular file"));
    QTRY_VERIFY(!value(statusText, "truncated").toBool());
    QCOMPARE(value(row, "toolTip").toString(), QStringLiteral("Click to clear"));
}

void TestViews::rowClicks() {
    for (const char *state : {"uploading", "complete", "failed"}) {
        ViewHarness harness;
        QQuickItem *row = harness.load(
            "UploadRowView { width: 280 }", {280, 48},
            {{"fileName", "a.pdf"}, {"itemState", state}, {"message", "x"}, {"spaceName", QVariant()}});
        QVERIFY2(row, qPrintable(harness.errors()));
        QSignalSpy removes(row, SIGNAL(removeRequested()));
        QSignalSpy retries(row, SIGNAL(retryRequested()));
        // Anywhere on the row, even in the gap between the texts and the edge.
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, QPoint(200, 5));
        QCOMPARE(removes.count(), 1);
        QCOMPARE(retries.count(), 0);
        if (QLatin1String(state) == QLatin1String("failed")) {
            QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centreOf(part(row, "retry")));
            QCOMPARE(retries.count(), 1);
            QCOMPARE(removes.count(), 1); // the retry button does not clear the row
        }
    }
}

void TestViews::rowRetryHover() {
    ViewHarness harness;
    QQuickItem *row = harness.load(
        "UploadRowView { width: 280 }", {280, 48},
        {{"fileName", "a.pdf"}, {"itemState", "failed"}, {"message", "Failed"}, {"spaceName", QVariant()}});
    QVERIFY2(row, qPrintable(harness.errors()));
    QQuickItem *symbol = part(row, "retrySymbol");
    QCOMPARE(value(symbol, "name").toString(), QStringLiteral("arrow.clockwise.circle.fill"));
    QCOMPARE(value(symbol, "size").toInt(), 20);
    COMPARE_COLOUR(colour(symbol, "color"), warmGrayAt(0.6));
    hover(harness.window(), centreOf(part(row, "retry")));
    QTRY_VERIFY(value(row, "isRetryHovered").toBool());
    COMPARE_COLOUR(colour(symbol, "color"), notificationBlue);
    hover(harness.window(), QPoint(100, 10));
    QTRY_VERIFY(!value(row, "isRetryHovered").toBool());
    COMPARE_COLOUR(colour(symbol, "color"), warmGrayAt(0.6));
    // Resting on the retry button shows its own tooltip, not the row's.
    QObject *tips = harness.singleton("ToolTips");
    hover(harness.window(), centreOf(part(row, "retry")));
    QTRY_COMPARE(value(tips, "text").toString(), QStringLiteral("Try again"));
}

void TestViews::rowProgressBar_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<double>("share"); // of the track the fill covers
    QTest::addColumn<bool>("sweeping");
    QTest::newRow("sending, nothing yet") << "uploading" << 0.0 << true << 0.0 << false;
    QTest::newRow("sending, half") << "uploading" << 0.5 << true << 0.5 << false;
    QTest::newRow("sending, all") << "uploading" << 1.0 << true << 1.0 << false;
    QTest::newRow("checksumming") << "uploading" << -1.0 << true << 0.3 << true;
    QTest::newRow("waiting") << "waiting" << 0.0 << false << 0.0 << false;
    QTest::newRow("complete") << "complete" << 0.0 << false << 0.0 << false;
    QTest::newRow("failed") << "failed" << 0.0 << false << 0.0 << false;
}

void TestViews::rowProgressBar() {
    QFETCH(QString, state);
    QFETCH(double, progress);
    QFETCH(bool, shown);
    QFETCH(double, share);
    QFETCH(bool, sweeping);
    ViewHarness harness;
    QQuickItem *row = harness.load("UploadRowView { width: 280 }", {280, 48},
                                   {{"fileName", "scan.pdf"},
                                    {"itemState", state},
                                    {"message", "x"},
                                    {"spaceName", QVariant()},
                                    {"progress", progress}});
    QVERIFY2(row, qPrintable(harness.errors()));
    QQuickItem *bar = part(row, "progressBar");
    QCOMPARE(bar->isVisible(), shown);
    if (!shown) {
        return;
    }
    // Under the status line, which keeps its text; as wide as the texts.
    QQuickItem *texts = part(row, "texts");
    QCOMPARE(value(part(row, "statusText"), "text").toString(), QStringLiteral("Sending\u2026"));
    QCOMPARE(bar->height(), 3.0);
    QCOMPARE(bar->width(), texts->width());
    QVERIFY(bar->y() >= texts->y() + texts->height());
    QVERIFY(bar->y() + bar->height() <= 48);
    QQuickItem *fill = part(row, "progressFill");
    QCOMPARE(fill->width(), bar->width() * share);
    COMPARE_COLOUR(colour(fill, "color"), notificationBlue);
    // The sweep moves only while the checksum runs.
    const qreal x = fill->x();
    QTest::qWait(150);
    QCOMPARE(fill->x() != x, sweeping);
    row->setProperty("progress", 0.25);
    QTRY_COMPARE(fill->x(), 0.0);
    QCOMPARE(fill->width(), bar->width() * 0.25);
}

void TestViews::rowProgressPictures_data() {
    QTest::addColumn<double>("progress");
    QTest::newRow("0") << 0.0;
    QTest::newRow("50") << 0.5;
    QTest::newRow("100") << 1.0;
}

// The bar as a person sees it; the blue on the screen covers the share sent.
void TestViews::rowProgressPictures() {
    QFETCH(double, progress);
    // Nothing hovered in the picture.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    ViewHarness harness;
    QQuickItem *row = harness.load("UploadRowView { width: 280 }", {280, 48},
                                   {{"fileName", "Annual statement 2026.pdf"},
                                    {"itemState", "uploading"},
                                    {"message", ""},
                                    {"spaceName", QVariant()},
                                    {"progress", progress}});
    QVERIFY2(row, qPrintable(harness.errors()));
    QQuickItem *bar = part(row, "progressBar");
    QImage shot;
    QTRY_VERIFY(!(shot = harness.window()->grabWindow()).isNull());
    const qreal ratio = harness.window()->devicePixelRatio();
    saveShot(shot, QStringLiteral("row-progress-%1-x%2.png").arg(qRound(progress * 100)).arg(ratio));
    // Along the bar's middle line: blue where it is filled, the grey track after.
    const int y = qRound((bar->y() + bar->height() / 2) * ratio);
    int blue = 0;
    for (int x = qRound(bar->x() * ratio); x < qRound((bar->x() + bar->width()) * ratio); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.blue() > 120 && c.red() < 80) {
            ++blue;
        }
    }
    const double expected = bar->width() * ratio * progress;
    QVERIFY2(qAbs(blue - expected) <= 3 * ratio,
             qPrintable(QStringLiteral("%1 blue pixels, %2 expected").arg(blue).arg(expected)));
}

void TestViews::rowStop_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("stoppable");
    QTest::newRow("waiting") << "waiting" << true;
    QTest::newRow("uploading") << "uploading" << true;
    QTest::newRow("complete") << "complete" << false;
    QTest::newRow("failed") << "failed" << false;
}

void TestViews::rowStop() {
    QFETCH(QString, state);
    QFETCH(bool, stoppable);
    // The last row's test left the pointer where this row's button comes up.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    ViewHarness harness;
    QQuickItem *row = harness.load(
        "UploadRowView { width: 280 }", {280, 48},
        {{"fileName", "a.pdf"}, {"itemState", state}, {"message", "Failed"}, {"spaceName", QVariant()}});
    QVERIFY2(row, qPrintable(harness.errors()));
    QQuickItem *stop = part(row, "stop");
    QCOMPARE(stop->isVisible(), stoppable);
    if (!stoppable) {
        return;
    }
    // Where retry sits on a failed row, and the texts end 12 points before it.
    QCOMPARE(stop->x() + stop->width(), 280.0 - 14);
    QCOMPARE(stop->width(), 22.0);
    QCOMPARE(part(row, "texts")->x() + part(row, "texts")->width() + 12, stop->x());
    QQuickItem *symbol = part(row, "stopSymbol");
    QCOMPARE(value(symbol, "name").toString(), QStringLiteral("stop.circle.fill"));
    hover(harness.window(), QPoint(100, 10)); // the pointer away from it
    QTRY_VERIFY(!value(row, "isStopHovered").toBool());
    COMPARE_COLOUR(colour(symbol, "color"), warmGrayAt(0.6));

    QSignalSpy stops(row, SIGNAL(stopRequested()));
    QSignalSpy removes(row, SIGNAL(removeRequested()));
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centreOf(stop));
    QCOMPARE(stops.count(), 1);
    QCOMPARE(removes.count(), 0);

    QObject *tips = harness.singleton("ToolTips");
    hover(harness.window(), centreOf(stop));
    QTRY_VERIFY(value(row, "isStopHovered").toBool());
    COMPARE_COLOUR(colour(symbol, "color"), notificationBlue);
    QTRY_COMPARE(value(tips, "text").toString(), QStringLiteral("Stop sending"));
}

// MARK: drop zone

void TestViews::dropZoneStates_data() {
    QTest::addColumn<bool>("targeted");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("titleWeight");
    QTest::addColumn<QColor>("content");
    QTest::addColumn<QColor>("border");
    QTest::addColumn<double>("borderWidth");
    QTest::addColumn<QColor>("fill");

    QTest::newRow("targeted") << true << false << false << "Drop to send" << 600 << notificationBlue
                              << notificationBlue << 3.0 << blueAt(0.1);
    QTest::newRow("targeted and ready") << true << true << true << "Drop to send" << 600 << notificationBlue
                                        << notificationBlue << 3.0 << blueAt(0.1);
    QTest::newRow("ready") << false << true << false << "Drop to send" << 600 << warmGrayAt(0.95)
                           << warmGrayAt(0.75) << 3.0 << warmGrayAt(0.06);
    QTest::newRow("ready and hovered") << false << true << true << "Drop to send" << 600 << warmGrayAt(0.95)
                                       << warmGrayAt(0.75) << 3.0 << warmGrayAt(0.06);
    QTest::newRow("hovered") << false << false << true << "Drop files here" << 400 << warmGrayAt(0.5)
                             << warmGrayAt(0.3) << 2.0 << QColor(Qt::transparent);
    QTest::newRow("rest") << false << false << false << "Drop files here" << 400 << warmGrayAt(0.7)
                          << warmGrayAt(0.3) << 2.0 << QColor(Qt::transparent);
}

void TestViews::dropZoneStates() {
    QFETCH(bool, targeted);
    QFETCH(bool, ready);
    QFETCH(bool, hovered);
    QFETCH(QString, title);
    QFETCH(int, titleWeight);
    QFETCH(QColor, content);
    QFETCH(QColor, border);
    QFETCH(double, borderWidth);
    QFETCH(QColor, fill);

    ViewHarness harness;
    // Starts at rest, then takes the row's inputs, as a pane's bindings would.
    QQuickItem *zone = harness.load("DropZoneView { width: 280; height: 140 }", {300, 160},
                                    {{"isTargeted", false}, {"isReady", false}});
    QVERIFY2(zone, qPrintable(harness.errors()));
    QCOMPARE(zone->height(), 140.0);
    hover(harness.window(), hovered ? QPoint(140, 70) : QPoint(600, 500)); // outside: a leave for sure
    QTRY_COMPARE(value(zone, "isHovered").toBool(), hovered);
    zone->setProperty("isTargeted", targeted);
    zone->setProperty("isReady", ready);

    QQuickItem *titleText = part(zone, "titleText");
    QQuickItem *subtitle = part(zone, "subtitleText");
    QQuickItem *plus = part(zone, "plus");
    QQuickItem *borderShape = part(zone, "border");
    QCOMPARE(value(titleText, "text").toString(), title);
    verifyFace(titleText, titleWeight, 16);
    QCOMPARE(value(subtitle, "text").toString(), QStringLiteral("As many as you like, or a folder"));
    verifyFace(subtitle, 400, 11);
    QCOMPARE(subtitle->opacity(), 0.7);
    QCOMPARE(value(plus, "name").toString(), QStringLiteral("plus.circle"));
    QCOMPARE(value(plus, "size").toInt(), 20);

    // Ready and targeted changes ease over 0.15 s; then each part has its colour.
    QTRY_VERIFY2(sameColour(colour(titleText, "color"), content),
                 qPrintable(describe(colour(titleText, "color"))));
    COMPARE_COLOUR(colour(subtitle, "color"), content);
    COMPARE_COLOUR(colour(plus, "color"), content);
    QTRY_COMPARE(value(borderShape, "strokeWidth").toDouble(), borderWidth);
    COMPARE_COLOUR(colour(borderShape, "strokeColor"), border);
    QCOMPARE(value(borderShape, "inset").toDouble(), borderWidth / 2); // drawn inside the edge
    QCOMPARE(value(borderShape, "dashes").value<QVariantList>(), (QVariantList{6, 6}));
    COMPARE_COLOUR(colour(part(zone, "fill"), "color"), fill);
    QCOMPARE(value(part(zone, "fill"), "radius").toDouble(), 10.0);
    QCOMPARE(value(zone, "toolTip").toString(), QStringLiteral("Click to choose files"));
}

void TestViews::dropZoneClickAndTooltip() {
    ViewHarness harness;
    QQuickItem *zone = harness.load("DropZoneView { width: 280; height: 140 }", {280, 140},
                                    {{"isTargeted", false}, {"isReady", false}});
    QVERIFY2(zone, qPrintable(harness.errors()));
    QSignalSpy opens(zone, SIGNAL(openFilePicker()));
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(opens.count(), 1);

    // Hover changes are not animated: the lighter content is there at once.
    hover(harness.window(), QPoint(140, 70));
    QTRY_VERIFY(value(zone, "isHovered").toBool());
    COMPARE_COLOUR(colour(part(zone, "titleText"), "color"), warmGrayAt(0.5));
    // The tooltip appears after the pointer rests.
    QObject *tips = harness.singleton("ToolTips");
    QVERIFY(tips);
    QTRY_COMPARE(value(tips, "text").toString(), QStringLiteral("Click to choose files"));
    hover(harness.window(), QPoint(400, 400));
    QTRY_COMPARE(value(tips, "text").toString(), QString());
}

// MARK: buttons

void TestViews::brandButton() {
    ViewHarness harness;
    QQuickItem *button = harness.load("BrandButton { x: 20; y: 20; width: 260; text: \"Open your Inbox\"; "
                                      "symbol: \"arrow.up.forward.app\" }",
                                      {300, 100});
    QVERIFY2(button, qPrintable(harness.errors()));
    QQuickItem *face = part(button, "face");
    QCOMPARE(face->scale(), 1.0);
    QCOMPARE(value(face, "hoverAmount").toDouble(), 0.0);
    QCOMPARE(button->height(), button->property("implicitHeight").toDouble());

    hover(harness.window(), QPoint(150, 30));
    QTRY_VERIFY(value(button, "isHovered").toBool());
    QTRY_COMPARE(face->scale(), 1.02);
    // Pressed wins over hovered.
    QTest::mousePress(harness.window(), Qt::LeftButton, {}, QPoint(150, 30));
    QCOMPARE(face->scale(), 0.98);
    QSignalSpy clicks(button, SIGNAL(clicked()));
    QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, QPoint(150, 30));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(face->scale(), 1.02);
    hover(harness.window(), QPoint(600, 400));
    QTRY_COMPARE(face->scale(), 1.0);
}

void TestViews::logoButton() {
    ViewHarness harness;
    QQuickItem *button = harness.load("LogoButton { x: 20; y: 20; size: 40 }", {100, 100});
    QVERIFY2(button, qPrintable(harness.errors()));
    QQuickItem *face = part(button, "face");
    QCOMPARE(button->width(), 40.0);
    QCOMPARE(face->scale(), 1.0);
    hover(harness.window(), QPoint(40, 40));
    QTRY_COMPARE(face->scale(), 1.06);
    QTest::mousePress(harness.window(), Qt::LeftButton, {}, QPoint(40, 40));
    QCOMPARE(face->scale(), 0.96);
    QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, QPoint(40, 40));
    hover(harness.window(), QPoint(400, 400));
    QTRY_COMPARE(face->scale(), 1.0);
}

void TestViews::shadowNinePatch_data() {
    QTest::addColumn<int>("radius");
    QTest::addColumn<int>("blur");
    QTest::newRow("brand button at rest") << 10 << 4;
    QTest::newRow("brand button hovered") << 10 << 8;
    QTest::newRow("hovered at scale 2") << 20 << 16;
    QTest::newRow("square") << 0 << 5;
}

// The blurred corner: fully shadowed inside, fading to nothing outwards with no
// steps (each pixel a little lighter than the one inside it), the same on every
// side, and rendered once.
void TestViews::shadowNinePatch() {
    QFETCH(int, radius);
    QFETCH(int, blur);
    const int before = dropvane::ShadowImage::cachedImages();
    const QImage patch = dropvane::ShadowImage::ninePatch(radius, blur);
    QCOMPARE(patch.width(), 2 * (radius + 2 * blur) + std::max(2, 4 * blur));
    QCOMPARE(patch.height(), patch.width());
    const int side = patch.width();
    const int mid = side / 2;
    auto alpha = [&](int x, int y) { return qAlpha(patch.pixel(x, y)); };
    QCOMPARE(alpha(mid, mid), 255);
    // Faded out completely at the image's edge: no seam where the patch ends.
    QCOMPARE(alpha(0, 0), 0);
    QVERIFY2(alpha(0, mid) <= 1, qPrintable(QString::number(alpha(0, mid))));
    int largestStep = 0;
    for (int x = 1; x <= mid; ++x) {
        const int step = alpha(x, mid) - alpha(x - 1, mid);
        QVERIFY2(step >= 0, qPrintable(QStringLiteral("lighter at %1").arg(x)));
        largestStep = std::max(largestStep, step);
        // Mirrored on the other side and across the diagonal.
        QVERIFY(std::abs(alpha(x, mid) - alpha(side - 1 - x, mid)) <= 1);
        QVERIFY(std::abs(alpha(x, mid) - alpha(mid, x)) <= 1);
    }
    // A blur over `blur` pixels spreads the edge over about twice as many.
    QVERIFY2(largestStep <= 255 * 2 / (blur + 1), qPrintable(QString::number(largestStep)));
    // Along the diagonal too, the corner fades without a step.
    for (int d = 1; d <= mid; ++d) {
        QVERIFY(alpha(d, d) >= alpha(d - 1, d - 1));
    }
    const QImage again = dropvane::ShadowImage::ninePatch(radius, blur);
    QCOMPARE(again.cacheKey(), patch.cacheKey());
    QVERIFY(dropvane::ShadowImage::cachedImages() <= before + 1);
}

void TestViews::buttonShadowsAreSoft_data() {
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<int>("reach"); // points below the button that the shadow darkens at least
    QTest::newRow("at rest") << false << 3;
    QTest::newRow("hovered") << true << 6;
}

// Under the brand button, the shadow darkens the white ground a little, most
// near the button and fading smoothly below it: no ring of steps, no seam.
void TestViews::buttonShadowsAreSoft() {
    QFETCH(bool, hovered);
    QFETCH(int, reach);
    ViewHarness harness;
    QQuickItem *style = harness.load(QByteArray("BrandButtonStyle { x: 20; y: 20; width: 260; height: 48; "
                                                "pressed: false; hovered: ") +
                                         (hovered ? "true" : "false") + " ; text: \"Open your Inbox\" }",
                                     {300, 100});
    QVERIFY2(style, qPrintable(harness.errors()));
    QTRY_COMPARE(value(style, "hoverAmount").toDouble(), hovered ? 1.0 : 0.0);
    QImage shot;
    QTRY_VERIFY(!(shot = harness.window()->grabWindow()).isNull());
    saveShot(shot,
             hovered ? QStringLiteral("shadow-brand-hovered.png") : QStringLiteral("shadow-brand-rest.png"));
    const qreal ratio = harness.window()->devicePixelRatio();
    // The button's bottom edge as drawn (scaled about its centre when hovered).
    const int bottom = int(std::ceil((20 + 24 + 24 * style->scale()) * ratio));
    // Inside the button, along a row near its bottom, the gradient runs on
    // without a seam (no pixel column standing out from its neighbours).
    for (int x = int(40 * ratio); x < int(260 * ratio); ++x) {
        const int y = bottom - int(5 * ratio);
        const QColor a = shot.pixelColor(x - 1, y);
        const QColor b = shot.pixelColor(x, y);
        const QColor c = shot.pixelColor(x + 1, y);
        const int bump = std::abs(2 * b.red() - a.red() - c.red()) +
                         std::abs(2 * b.green() - a.green() - c.green()) +
                         std::abs(2 * b.blue() - a.blue() - c.blue());
        QVERIFY2(bump <= 6, qPrintable(QStringLiteral("seam at x %1: %2").arg(x).arg(bump)));
    }
    for (const int column : {150, 60, 240}) {
        const int x = int(column * ratio);
        int previous = 0;
        int darkest = 0;
        // From two points below, clear of the edge's antialiasing.
        const int start = bottom + int(2 * ratio);
        for (int y = start; y < shot.height(); ++y) {
            const int darkness = 255 - qGray(shot.pixel(x, y));
            if (y > start) {
                // Lighter and lighter away from the button, a little at a time.
                QVERIFY2(
                    darkness <= previous + 1,
                    qPrintable(
                        QStringLiteral("x %1 y %2: %3 after %4").arg(x).arg(y).arg(darkness).arg(previous)));
                QVERIFY2(previous - darkness <= 12, qPrintable(QStringLiteral("step at y %1").arg(y)));
            }
            previous = darkness;
            darkest = std::max(darkest, darkness);
        }
        // Soft: at most the shadow's opacity of black, and still there `reach` points down.
        QVERIFY2(darkest >= 8 && darkest <= (hovered ? 52 : 27), qPrintable(QString::number(darkest)));
        QVERIFY(255 - qGray(shot.pixel(x, bottom + int(reach * ratio))) >= 2);
        // Gone well below.
        QCOMPARE(qGray(shot.pixel(x, shot.height() - 1)), 255);
    }
}

void TestViews::headerIcon_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QColor>("symbolColour");
    QTest::addColumn<QColor>("tint");
    QTest::newRow("rest") << false << false << warmGrayAt(0.8) << blueAt(0);
    QTest::newRow("active") << true << false << notificationBlue << blueAt(0);
    QTest::newRow("hovered") << false << true << notificationBlue << blueAt(0.12);
    QTest::newRow("active and hovered") << true << true << notificationBlue << blueAt(0.12);
}

void TestViews::headerIcon() {
    QFETCH(bool, active);
    QFETCH(bool, hovered);
    QFETCH(QColor, symbolColour);
    QFETCH(QColor, tint);
    ViewHarness harness;
    QQuickItem *icon = harness.load("HeaderIcon { x: 10; y: 10 }", {60, 60},
                                    {{"symbol", "pin.fill"}, {"help", "Keep open: on"}, {"active", active}});
    QVERIFY2(icon, qPrintable(harness.errors()));
    QCOMPARE(icon->width(), 38.0);
    QCOMPARE(icon->height(), 38.0);
    hover(harness.window(), hovered ? QPoint(29, 29) : QPoint(300, 300));
    QTRY_COMPARE(value(icon, "isHovered").toBool(), hovered);
    QQuickItem *glyph = part(icon, "glyph");
    QCOMPARE(value(glyph, "size").toInt(), 21);
    QCOMPARE(value(glyph, "weight").toInt(), int(QFont::Medium));
    QTRY_VERIFY2(sameColour(colour(glyph, "color"), symbolColour),
                 qPrintable(describe(colour(glyph, "color"))));
    QTRY_VERIFY2(sameColour(colour(part(icon, "tint"), "color"), tint),
                 qPrintable(describe(colour(part(icon, "tint"), "color"))));
    QCOMPARE(value(part(icon, "tint"), "radius").toDouble(), 9.0);
}

// MARK: edge tab

void TestViews::edgeTab_data() {
    QTest::addColumn<bool>("dockedRight");
    QTest::addColumn<bool>("busy");
    QTest::newRow("right, idle") << true << false;
    QTest::newRow("right, busy") << true << true;
    QTest::newRow("left, idle") << false << false;
    QTest::newRow("left, busy") << false << true;
}

void TestViews::edgeTab() {
    QFETCH(bool, dockedRight);
    QFETCH(bool, busy);
    ViewHarness harness;
    QQuickItem *tab = harness.load("EdgeTab { width: 34; height: 200 }", {34, 200},
                                   {{"dockedRight", dockedRight}, {"isTargeted", false}, {"isBusy", busy}});
    QVERIFY2(tab, qPrintable(harness.errors()));
    QQuickItem *mark = part(tab, "mark");
    QQuickItem *frame = part(tab, "markFrame");
    QCOMPARE(value(mark, "text").toString(), QStringLiteral("DROPVANE"));
    verifyFace(mark, 600, 12);
    QCOMPARE(font(mark).letterSpacing(), 2.0);
    COMPARE_COLOUR(colour(mark, "color"), QColor(Qt::white));
    // Reads upwards docked right, downwards docked left.
    QCOMPARE(mark->rotation(), dockedRight ? -90.0 : 90.0);
    QCOMPARE(frame->width(), 18.0);
    QCOMPARE(frame->height(), 120.0);
    // Shifted 2 towards the screen edge and 11 up.
    QCOMPARE(frame->x() + frame->width() / 2, 17.0 + (dockedRight ? 2 : -2));
    QCOMPARE(frame->y() + frame->height() / 2, 100.0 - 11);

    QQuickItem *spinner = part(tab, "spinner");
    QCOMPARE(spinner->y(), 8.0);
    QCOMPARE(spinner->opacity(), busy ? 1.0 : 0.0);
    QCOMPARE(value(spinner, "isAnimating").toBool(), busy);
    QQuickItem *logo = part(tab, "logo");
    QCOMPARE(logo->width(), 34.0);
    QCOMPARE(logo->y() + logo->height(), 200.0);
    QCOMPARE(value(logo, "rounded").toBool(), false);
    QQuickItem *image = part(logo, "image");
    QCOMPARE(value(image, "bottomLeftRadius").toDouble(), 10.0);
    QCOMPARE(value(image, "bottomRightRadius").toDouble(), 10.0);
    QCOMPARE(value(image, "topLeftRadius").toDouble(), 0.0);
    QVERIFY(value(image, "isLoaded").toBool());

    QQuickItem *tint = part(tab, "tint");
    QCOMPARE(colour(tint, "fillColor").alpha(), 0);
    QCOMPARE(value(tint, dockedRight ? "topLeftRadius" : "topRightRadius").toDouble(), 10.0);
    QCOMPARE(value(tint, dockedRight ? "topRightRadius" : "topLeftRadius").toDouble(), 0.0);
    QCOMPARE(value(tab, "toolTip").toString(), QStringLiteral("Dropvane: click to open, or drop files here"));

    // Hovered: the mark grows to 1.08 and the tab brightens to white at 0.14.
    hover(harness.window(), QPoint(17, 100));
    QTRY_VERIFY(value(tab, "isHovered").toBool());
    QTRY_COMPARE(frame->scale(), 1.08);
    COMPARE_COLOUR(colour(tint, "fillColor"), rgb(255, 255, 255, 0.14));

    QSignalSpy toggles(tab, SIGNAL(toggleRequested()));
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, QPoint(17, 100));
    QCOMPARE(toggles.count(), 1);
}

void TestViews::edgeTabTargetedDoesNotGrow() {
    ViewHarness harness;
    QQuickItem *tab = harness.load("EdgeTab { width: 34; height: 200 }", {34, 200},
                                   {{"dockedRight", true}, {"isTargeted", true}, {"isBusy", false}});
    QVERIFY2(tab, qPrintable(harness.errors()));
    hover(harness.window(), QPoint(17, 100));
    QTRY_VERIFY(value(tab, "isHovered").toBool());
    QTest::qWait(250); // longer than the hover's easing
    QCOMPARE(part(tab, "markFrame")->scale(), 1.0);
    COMPARE_COLOUR(colour(part(tab, "tint"), "fillColor"), rgb(255, 255, 255, 0.25));
}

// MARK: brand marks

void TestViews::spaceDot_data() {
    QTest::addColumn<QVariant>("colours");
    QTest::addColumn<QColor>("expected");
    const QColor fallback = rgb(142, 142, 147, 0.4);
    QTest::newRow("#1E88E5") << QVariant(QStringList{"#1E88E5"}) << rgb(30, 136, 229);
    QTest::newRow("missing list") << QVariant() << fallback;
    QTest::newRow("empty list") << QVariant(QStringList{}) << fallback;
    QTest::newRow("first invalid, second valid") << QVariant(QStringList{"#12G456", "#1E88E5"}) << fallback;
}

void TestViews::spaceDot() {
    QFETCH(QVariant, colours);
    QFETCH(QColor, expected);
    ViewHarness harness;
    QVariantMap space{{"id", "s1"}, {"name", "Research"}, {"colour", colours}};
    QQuickItem *dot = harness.load("SpaceDot {}", {20, 20}, {{"space", space}});
    QVERIFY2(dot, qPrintable(harness.errors()));
    QCOMPARE(dot->width(), 12.0);
    QCOMPARE(dot->height(), 12.0);
    COMPARE_COLOUR(colour(dot, "colour"), expected);
}

void TestViews::squareLogo_data() {
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("rounded");
    QTest::addColumn<double>("radius");
    QTest::newRow("34, rounded") << 34.0 << true << 7.48;
    QTest::newRow("34, square") << 34.0 << false << 0.0;
    QTest::newRow("40, rounded") << 40.0 << true << 8.8;
}

void TestViews::squareLogo() {
    QFETCH(double, size);
    QFETCH(bool, rounded);
    QFETCH(double, radius);
    ViewHarness harness;
    QQuickItem *logo = harness.load("SquareLogo {}", {60, 60}, {{"size", size}, {"rounded", rounded}});
    QVERIFY2(logo, qPrintable(harness.errors()));
    QQuickItem *image = part(logo, "image");
    QCOMPARE(image->width(), size);
    QCOMPARE(image->height(), size);
    for (const char *corner : {"topLeftRadius", "topRightRadius", "bottomLeftRadius", "bottomRightRadius"}) {
        QVERIFY(qFuzzyCompare(1 + value(image, corner).toDouble(), 1 + radius));
    }
    QVERIFY(value(image, "isLoaded").toBool());
}

// MARK: symbols

void TestViews::symbolsDrawSomething_data() {
    QTest::addColumn<QString>("name");
    for (const char *name :
         {"clock", "checkmark.circle.fill", "xmark.circle.fill", "arrow.clockwise.circle.fill",
          "stop.circle.fill", "plus.circle",
          "pin", "pin.fill", "chevron.right"}) {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

// Each symbol puts ink of its colour on the screen, inside its square.
void TestViews::symbolsDrawSomething() {
    QFETCH(QString, name);
    ViewHarness harness;
    QQuickItem *symbol =
        harness.load("Symbol { x: 10; y: 10; size: 40; color: \"#ff0000\" }", {60, 60}, {{"name", name}});
    QVERIFY2(symbol, qPrintable(harness.errors()));
    QImage shot;
    QTRY_VERIFY(!(shot = harness.window()->grabWindow()).isNull());
    const qreal ratio = harness.window()->devicePixelRatio(); // the grab carries none
    int red = 0;
    int outside = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            const bool ink = c.red() > 200 && c.green() < 120 && c.blue() < 120;
            const QPointF at(x / ratio, y / ratio);
            if (ink) {
                ++red;
                if (at.x() < 9 || at.y() < 9 || at.x() > 51 || at.y() > 51) {
                    ++outside;
                }
            }
        }
    }
    QVERIFY2(red > 40 * ratio * ratio, qPrintable(QString::number(red)));
    QCOMPARE(outside, 0);
}

// MARK: accessibility

void TestViews::accessibleNames_data() {
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    const QByteArray row = "UploadRowView { width: 280; fileName: \"a.pdf\"; itemState: \"failed\"; "
                           "message: \"Failed\"; spaceName: undefined }";
    QTest::newRow("retry button") << row << "retry"
                                  << "Try again" << int(QAccessible::Button);
    QTest::newRow("row") << row << ""
                         << "a.pdf, Failed" << int(QAccessible::ListItem);
    QTest::newRow("drop zone") << QByteArray("DropZoneView { width: 280; height: 140; isTargeted: false; "
                                             "isReady: false }")
                               << ""
                               << "Drop files here" << int(QAccessible::Button);
    QTest::newRow("edge tab") << QByteArray("EdgeTab { dockedRight: true; isTargeted: false; isBusy: false }")
                              << ""
                              << "Dropvane: click to open, or drop files here" << int(QAccessible::Button);
    QTest::newRow("header icon") << QByteArray("HeaderIcon { symbol: \"pin\"; help: \"Keep open: off\"; "
                                               "active: false }")
                                 << ""
                                 << "Keep open: off" << int(QAccessible::Button);
    QTest::newRow("brand button") << QByteArray("BrandButton { width: 200; text: \"Open your Inbox\" }") << ""
                                  << "Open your Inbox" << int(QAccessible::Button);
}

// Every control has a role and a name: its label, else its tooltip's text.
void TestViews::accessibleNames() {
    QFETCH(QByteArray, qml);
    QFETCH(QString, part);
    QFETCH(QString, name);
    QFETCH(int, role);
    QAccessible::setActive(true);
    ViewHarness harness;
    QQuickItem *view = harness.load(qml, {300, 200});
    QVERIFY2(view, qPrintable(harness.errors()));
    QQuickItem *item = part.isEmpty() ? view : ::part(view, part.toLatin1().constData());
    QVERIFY(item);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(int(accessible->role()), role);
}

// MARK: symbol sizes, clipping, instructions

void TestViews::symbolInkSizes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("weight");
    // The sizes the views draw them at: the account strip's chevron, the menu's
    // check mark, the rows' state icons, the drop zone's plus, a header icon.
    QTest::newRow("chevron.down 15 semibold") << "chevron.down" << 15 << int(QFont::DemiBold);
    QTest::newRow("checkmark 12 semibold") << "checkmark" << 12 << int(QFont::DemiBold);
    QTest::newRow("checkmark.circle.fill 20") << "checkmark.circle.fill" << 20 << int(QFont::Normal);
    QTest::newRow("xmark.circle.fill 20") << "xmark.circle.fill" << 20 << int(QFont::Normal);
    QTest::newRow("clock 18") << "clock" << 18 << int(QFont::Normal);
    QTest::newRow("plus.circle 20") << "plus.circle" << 20 << int(QFont::Normal);
    QTest::newRow("retry 20") << "arrow.clockwise.circle.fill" << 20 << int(QFont::Normal);
    QTest::newRow("pin 21") << "pin" << 21 << int(QFont::Normal);
    QTest::newRow("sidebar 21") << "sidebar.squares.left" << 21 << int(QFont::Normal);
    QTest::newRow("person with key 15") << "person.badge.key.fill" << 15 << int(QFont::Normal);
}

// A symbol at a size is its ink at that size: the longer side of what is drawn
// measures the size, in the item's geometry and on the screen.
void TestViews::symbolInkSizes() {
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(int, weight);
    ViewHarness harness;
    QQuickItem *symbol = harness.load("Symbol { x: 10; y: 10; color: \"#ff0000\" }", {60, 60},
                                      {{"name", name}, {"size", size}, {"weight", weight}});
    QVERIFY2(symbol, qPrintable(harness.errors()));
    const QRectF ink = value(part(symbol, "symbolInk"), "inkRect").toRectF();
    QVERIFY2(qAbs(std::max(ink.width(), ink.height()) - size) < 0.01,
             qPrintable(QStringLiteral("%1 x %2").arg(ink.width()).arg(ink.height())));
    QImage shot;
    QTRY_VERIFY(!(shot = harness.window()->grabWindow()).isNull());
    const qreal ratio = harness.window()->devicePixelRatio(); // the grab carries none
    QRect drawn;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 160 && c.green() < 160) // more than a third of a pixel's coverage
                drawn |= QRect(x, y, 1, 1);
        }
    }
    saveShot(shot, QStringLiteral("symbol-%1-%2-x%3.png").arg(name).arg(size).arg(ratio));
    const qreal longest = std::max(drawn.width(), drawn.height()) / ratio;
    QVERIFY2(qAbs(longest - size) <= 1.0, qPrintable(QStringLiteral("%1 drawn").arg(longest)));
    if (name == QLatin1String("sidebar.squares.left")) {
        // The sidebar of small squares stands on the left (gaps between them down
        // its edge), the solid pane on the right.
        int gapsLeft = 0;
        int gapsRight = 0;
        for (int y = drawn.top() + 1; y < drawn.bottom(); ++y) {
            gapsLeft += shot.pixelColor(drawn.left() + 1, y).green() > 160;
            gapsRight += shot.pixelColor(drawn.right() - 1, y).green() > 160;
        }
        QVERIFY2(gapsLeft > 0 && gapsRight == 0,
                 qPrintable(QStringLiteral("%1 gaps left, %2 right").arg(gapsLeft).arg(gapsRight)));
    }
}

// Rows scrolled out of a list draw nothing outside it, symbols included.
void TestViews::symbolsClippedByTheirList() {
    ViewHarness harness;
    QQuickItem *view = harness.load(R"(Item {
        Rectangle { objectName: "above"; width: 200; height: 40; color: "white" }
        ListView {
            objectName: "list"
            y: 40; width: 200; height: 80; clip: true; spacing: 8
            model: 12
            delegate: Item {
                width: 200; height: 48
                Symbol { x: 10; anchors.verticalCenter: parent.verticalCenter; name: "arrow.clockwise.circle.fill"; size: 20; color: "#ff0000" }
                Symbol { x: 40; anchors.verticalCenter: parent.verticalCenter; name: "xmark.circle.fill"; size: 20; color: "#ff0000" }
            }
        }
        Rectangle { objectName: "below"; y: 120; width: 200; height: 40; color: "white" }
    })",
                                    {200, 160});
    QVERIFY2(view, qPrintable(harness.errors()));
    auto *list = qobject_cast<QQuickItem *>(part(view, "list"));
    QVERIFY(list);
    QTest::qWait(100);
    for (int step = 0; step < 6; ++step) {
        list->setProperty("contentY", 13 * (step + 1));
        QTest::qWait(50);
    }
    const QImage shot = onScreen(harness.window());
    QVERIFY(!shot.isNull());
    const qreal ratio = harness.window()->devicePixelRatio();
    saveShot(shot, QStringLiteral("symbols-in-list-x%1.png").arg(ratio));
    int outside = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const qreal at = y / ratio;
        if (at >= 40 && at < 120)
            continue;
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            outside += c.red() > 200 && c.green() < 150;
        }
    }
    QCOMPARE(outside, 0);
}

void TestViews::instructionsNeverOverlap_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("scrolls");
    // Cards of docks 0.8 as high as screens of 1600, 800, 720, 560 and 400 points, less their padding.
    QTest::newRow("1280 high") << 1260 << false;
    QTest::newRow("640 high") << 620 << false;
    QTest::newRow("576 high") << 556 << false;
    QTest::newRow("448 high") << 428 << true;
    QTest::newRow("320 high") << 300 << true;
}

// The card's rows never stand on one another: the space between the first rows
// and the last two shrinks to their spacing, and a shorter card scrolls.
void TestViews::instructionsNeverOverlap() {
    QFETCH(int, height);
    QFETCH(bool, scrolls);
    ViewHarness harness;
    QQuickItem *pane = harness.load("InstructionsPane { width: 330 }", {330, height});
    QVERIFY2(pane, qPrintable(harness.errors()));
    pane->setHeight(height);
    QTest::qWait(100);
    QList<QQuickItem *> rows;
    for (const char *name :
         {"title", "dragText", "photoText", "fileManagerText", "supportedText", "demoLink"}) {
        QQuickItem *row = part(pane, name);
        QVERIFY2(row, name);
        rows.append(row);
    }
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const qreal above = rows[i - 1]->mapToItem(pane, QPointF(0, rows[i - 1]->height())).y();
        const qreal top = rows[i]->mapToItem(pane, QPointF(0, 0)).y();
        QVERIFY2(top >= above + 18 - 0.5, qPrintable(QStringLiteral("%1 at %2, the row above ends at %3")
                                                         .arg(rows[i]->objectName())
                                                         .arg(top)
                                                         .arg(above)));
    }
    QQuickItem *scroller = part(pane, "scroller");
    QCOMPARE(value(scroller, "interactive").toBool(), scrolls);
    QCOMPARE(part(pane, "scrollIndicator")->isVisible(), scrolls);
    const qreal linkBottom = rows.last()->mapToItem(pane, QPointF(0, rows.last()->height())).y();
    if (!scrolls) {
        // The last rows at the bottom, above the padding.
        QVERIFY2(qAbs(linkBottom - (height - 20)) < 0.5, qPrintable(QString::number(linkBottom)));
    } else {
        // Scrolled to the end, the link is in view above the padding.
        scroller->setProperty("contentY", value(scroller, "contentHeight").toReal() - scroller->height());
        QTest::qWait(50);
        const qreal scrolled = rows.last()->mapToItem(pane, QPointF(0, rows.last()->height())).y();
        QVERIFY2(qAbs(scrolled - (height - 20)) < 0.5, qPrintable(QString::number(scrolled)));
        scroller->setProperty("contentY", 0);
    }
    QImage shot;
    QTRY_VERIFY(!(shot = harness.window()->grabWindow()).isNull());
    saveShot(shot,
             QStringLiteral("instructions-%1-x%2.png").arg(height).arg(harness.window()->devicePixelRatio()));
}

QTEST_MAIN(TestViews)
#include "tst_views.moc"
