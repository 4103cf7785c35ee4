// The dock's leaf views built from plain values, each in a window of its own on
// a private Xvfb display with the software scene graph: what each state draws
// (texts, faces, colours with their opacity, sizes, visibility, tooltips) and
// what the pointer does to them, for the upload row, the drop zone and the edge tab.
#include "ViewTestHelpers.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace dropvane::test;

// Loads one QML view at a time into a ViewHarness with its inputs set as properties, then finds
// its named items with part and compares their properties with expected values. Pointer tests
// hover or click in the harness window and read the result from properties, the ToolTips singleton
// or signal spies. Functions with a _data partner run once for each row of its table. Each loaded
// view is checked for null before its items are looked up. The pointer's position outlives a
// test's harness, so a test that depends on it has to move it first.
class TestViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order they are declared and fills a test's table from the
    // slot of the same name with _data added, so the pairs must keep matching names. The order
    // also decides where the pointer stands when a test starts.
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

    void edgeTab_data();
    void edgeTab();
    void edgeTabTargetedDoesNotGrow();
};

// MARK: upload row

void TestViews::rowStates_data() {
    // Each row must stream its values in the order and types of these columns. state, message and
    // spaceName go into the view; the rest is what it must show for them.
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
    // rowStates checks the spinner in this state and does not compare the symbol columns, so their
    // values here only fill the row.
    QTest::newRow("uploading") << "uploading"
                               << "" << QVariant() << QStringLiteral("Sending\u2026") << "" << 0 << QColor()
                               << warmGrayAt(0.6) << warmGrayAt(0.08) << "";
    // An invalid QVariant means no space, and the status names the user's own Inbox. The next row
    // passes Research and expects the name in the line.
    QTest::newRow("complete, no space") << "complete"
                                        << "" << QVariant() << "In your Inbox"
                                        << "checkmark.circle.fill" << 20 << reminderGreen << warmGrayAt(0.6)
                                        << warmGrayAt(0.08) << "Click to clear";
    QTest::newRow("complete, Research") << "complete"
                                        << "" << QVariant(QStringLiteral("Research")) << "In Research's Inbox"
                                        << "checkmark.circle.fill" << 20 << reminderGreen << warmGrayAt(0.6)
                                        << warmGrayAt(0.08) << "Click to clear";
    // A failed row shows its message as the status line, so the same text stands in both columns.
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
    // QVERIFY2 returns from the test when the load failed and prints the harness's errors, so
    // nothing below uses a null row.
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
    // For the failed row, a cut status gives the session message, a line break and Click to clear;
    // one that fits gives only Click to clear. The cut depends on the font's widths, so the item
    // is asked rather than the table.
    QCOMPARE(value(row, "toolTip").toString(), cut ? statusLine + QLatin1Char('\n') + toolTip : toolTip);

    QQuickItem *icon = part(row, "icon");
    QCOMPARE(icon->width(), 22.0);
    QCOMPARE(icon->height(), 22.0);
    QCOMPARE(icon->x(), 14.0); // the row's horizontal padding
    QCOMPARE(part(row, "texts")->x(), 14.0 + 22 + 12);

    QQuickItem *stateSymbol = part(row, "stateSymbol");
    QQuickItem *spinner = part(row, "spinner");
    // Exactly one of symbol and spinner is visible for each row of the table: the spinner while
    // uploading, the symbol in the other states.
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

// Overfills both lines of a failed row, then shortens the two inputs in place, so the same row
// shows its tooltip with and without the cut texts.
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
    // Eliding in the middle keeps the file extension in sight; the status is cut at its right end,
    // which keeps the start of the reason.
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
    // The name is shortened along with the message, as a name that is still cut would keep its own
    // line in the tooltip.
    row->setProperty("message", QStringLiteral("Not a regular file"));
    QTRY_VERIFY(!value(statusText, "truncated").toBool());
    QCOMPARE(value(row, "toolTip").toString(), QStringLiteral("Click to clear"));
}

// Each state gets a new harness and new spies, so the counts start at zero. A failed check returns
// from the whole function, and the states after it are not tried.
void TestViews::rowClicks() {
    for (const char *state : {"uploading", "complete", "failed"}) {
        ViewHarness harness;
        QQuickItem *row = harness.load(
            "UploadRowView { width: 280 }", {280, 48},
            {{"fileName", "a.pdf"}, {"itemState", state}, {"message", "x"}, {"spaceName", QVariant()}});
        QVERIFY2(row, qPrintable(harness.errors()));
        // The signals are declared in QML and have no C++ member to point at, so the spies take
        // their string signatures. A spy counts only what is emitted after it is made, so both
        // come before the click.
        QSignalSpy removes(row, SIGNAL(removeRequested()));
        QSignalSpy retries(row, SIGNAL(retryRequested()));
        // Anywhere on the row, even in the gap between the texts and the edge.
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, QPoint(200, 5));
        QCOMPARE(removes.count(), 1);
        QCOMPARE(retries.count(), 0);
        // state is a char pointer, and comparing it with a literal directly would compare
        // addresses, not text.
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
    // The wait keeps events running until the hover has reached the row, so the colour is read
    // only after the state it depends on has changed.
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
    // A progress of -1 stands for a checksum still running, when there is no share to show: the
    // fill keeps 0.3 of the track and sweeps along it.
    QTest::newRow("checksumming") << "uploading" << -1.0 << true << 0.3 << true;
    // These three rows expect no bar, and rowProgressBar returns before it uses their share and
    // sweeping values.
    QTest::newRow("waiting") << "waiting" << 0.0 << false << 0.0 << false;
    QTest::newRow("complete") << "complete" << 0.0 << false << 0.0 << false;
    QTest::newRow("failed") << "failed" << 0.0 << false << 0.0 << false;
}

// Checks the bar for one starting progress, then sets another on the same row to see that the fill
// follows.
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
    // The bar has to fit between the texts and the row's bottom edge at 48; being 3 high, it can
    // start at 45 at the latest.
    QVERIFY(bar->y() >= texts->y() + texts->height());
    QVERIFY(bar->y() + bar->height() <= 48);
    QQuickItem *fill = part(row, "progressFill");
    // The texts run from 48 to 232 in this row, so the bar is 184 wide. The fill is then 0, 92 or
    // 184 for the plain shares and 55.2 while sweeping.
    QCOMPARE(fill->width(), bar->width() * share);
    COMPARE_COLOUR(colour(fill, "color"), notificationBlue);
    // The sweep moves only while the checksum runs.
    const qreal x = fill->x();
    QTest::qWait(150);
    // Two positions 150 ms apart decide it: they must differ for the checksumming row and be equal
    // for the others.
    QCOMPARE(fill->x() != x, sweeping);
    // For the checksumming row this is also the change from sweep to real share: the fill must
    // return to the bar's start and stay at a quarter of it, 46 of 184.
    row->setProperty("progress", 0.25);
    QTRY_COMPARE(fill->x(), 0.0);
    QCOMPARE(fill->width(), bar->width() * 0.25);
}

// Only fixed shares can be counted in a still picture; at -1 the fill would be somewhere along its
// sweep.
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
    // Made after the pointer is parked, since a window that comes up under the pointer could start
    // out hovered.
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
    // The assignment stands inside the condition so that each try grabs the window again and shot
    // keeps the picture that passed.
    QTRY_VERIFY(!(shot = harness.window()->grabWindow()).isNull());
    // Items are measured in logical units and the picture in device pixels, so positions and
    // widths are multiplied by this ratio. At 2, the bar's height of 3 covers 6 pixel rows.
    const qreal ratio = harness.window()->devicePixelRatio();
    saveShot(shot, QStringLiteral("row-progress-%1-x%2.png").arg(qRound(progress * 100)).arg(ratio));
    // Along the bar's middle line: blue where it is filled, the grey track after.
    const int y = qRound((bar->y() + bar->height() / 2) * ratio);
    int blue = 0;
    // The bar's x and y are relative to its parent but are used here as window positions, which
    // holds only while that parent sits at the window's origin.
    for (int x = qRound(bar->x() * ratio); x < qRound((bar->x() + bar->width()) * ratio); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.blue() > 120 && c.red() < 80) {
            ++blue;
        }
    }
    const double expected = bar->width() * ratio * progress;
    // At half progress and a ratio of 1, a bar 184 wide should give 92 blue pixels, and 89 to 95
    // pass. The allowance grows with the ratio and takes in rounding and blended pixels at the
    // fill's ends.
    QVERIFY2(qAbs(blue - expected) <= 3 * ratio,
             qPrintable(QStringLiteral("%1 blue pixels, %2 expected").arg(blue).arg(expected)));
}

void TestViews::rowStop_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("stoppable");
    // A waiting row can be stopped too, although none of its file has been sent yet.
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
    // With its right edge at 266 the button starts at 244, which leaves the texts an end at 232.
    QCOMPARE(stop->width(), 22.0);
    QCOMPARE(part(row, "texts")->x() + part(row, "texts")->width() + 12, stop->x());
    QQuickItem *symbol = part(row, "stopSymbol");
    QCOMPARE(value(symbol, "name").toString(), QStringLiteral("stop.circle.fill"));
    hover(harness.window(), QPoint(100, 10)); // the pointer away from it
    QTRY_VERIFY(!value(row, "isStopHovered").toBool());
    COMPARE_COLOUR(colour(symbol, "color"), warmGrayAt(0.6));

    QSignalSpy stops(row, SIGNAL(stopRequested()));
    // The button lies on a row that answers clicks itself, so this spy must stay at 0: stopping
    // must not clear the row as well.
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
    // The three flags go in, the rest is expected out. The rows that match show the ranking:
    // targeted wins over ready, and ready over hovered. With neither set, hover changes only the
    // content's opacity, from 0.7 to 0.5.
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
    // The first point is the zone's centre, the second lies beyond the 300 by 160 window. The
    // hover is settled before the other inputs change, so its wait does not run into the easing
    // they start.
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
    // Only the title's colour is waited for. The subtitle and the plus are read straight after it,
    // so all three must arrive at the content colour together.
    COMPARE_COLOUR(colour(subtitle, "color"), content);
    COMPARE_COLOUR(colour(plus, "color"), content);
    QTRY_COMPARE(value(borderShape, "strokeWidth").toDouble(), borderWidth);
    COMPARE_COLOUR(colour(borderShape, "strokeColor"), border);
    // A stroke is centred on its path, so half its width is the inset needed: 1.5 for a border of
    // 3, and 1 for one of 2.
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
    // A click 5 in from the corner shows that the whole zone takes clicks, not just the part with
    // the texts.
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
    // The point is outside the 280 by 140 window. ToolTips is one shared object, so the zone's
    // text has to be gone from it once the pointer has left.
    hover(harness.window(), QPoint(400, 400));
    QTRY_COMPARE(value(tips, "text").toString(), QString());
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

// Compares the tab at rest first and hovers it only at the end, because hovering changes the
// mark's scale and the tint that the earlier checks read.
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
    // The tab's centre is (17, 100), so the frame's centre lies at x 19 docked right and 15 docked
    // left, and at y 89, as y grows downwards.
    QCOMPARE(frame->y() + frame->height() / 2, 100.0 - 11);

    QQuickItem *spinner = part(tab, "spinner");
    QCOMPARE(spinner->y(), 8.0);
    // Opacity 0 hides an item without stopping its animation, so isAnimating is checked too: an
    // idle tab must not keep a spinner turning unseen.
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
    // The rounded top corner is the one away from the screen edge: the left one when docked right,
    // the right one when docked left. The other stays square.
    QCOMPARE(value(tint, dockedRight ? "topLeftRadius" : "topRightRadius").toDouble(), 10.0);
    QCOMPARE(value(tint, dockedRight ? "topRightRadius" : "topLeftRadius").toDouble(), 0.0);
    QCOMPARE(value(tab, "toolTip").toString(), QStringLiteral("Dropvane: click to open, or drop files here"));

    // Hovered: the mark grows to 1.08 and the tab brightens to white at 0.14.
    hover(harness.window(), QPoint(17, 100));
    QTRY_VERIFY(value(tab, "isHovered").toBool());
    // The growth is eased, so the scale is waited for, and the tint is compared once it has
    // arrived.
    QTRY_COMPARE(frame->scale(), 1.08);
    COMPARE_COLOUR(colour(tint, "fillColor"), rgb(255, 255, 255, 0.14));

    QSignalSpy toggles(tab, SIGNAL(toggleRequested()));
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, QPoint(17, 100));
    QCOMPARE(toggles.count(), 1);
}

// The tab is both targeted and hovered here, and targeted must win: the mark keeps its size, and
// the tint is white at 0.25 instead of the hover's 0.14.
void TestViews::edgeTabTargetedDoesNotGrow() {
    ViewHarness harness;
    QQuickItem *tab = harness.load("EdgeTab { width: 34; height: 200 }", {34, 200},
                                   {{"dockedRight", true}, {"isTargeted", true}, {"isBusy", false}});
    QVERIFY2(tab, qPrintable(harness.errors()));
    hover(harness.window(), QPoint(17, 100));
    QTRY_VERIFY(value(tab, "isHovered").toBool());
    // Waiting for a scale of 1.0 would succeed at once, before any growth could begin, so only a
    // fixed pause can show that the mark stays as it is.
    QTest::qWait(250); // longer than the hover's easing
    QCOMPARE(part(tab, "markFrame")->scale(), 1.0);
    COMPARE_COLOUR(colour(part(tab, "tint"), "fillColor"), rgb(255, 255, 255, 0.25));
}

// Supplies main and the application object. The moc file is included below because the Q_OBJECT
// class is defined in this .cpp file, and its meta-object code has to be compiled along with it.
QTEST_MAIN(TestViews)
#include "tst_views.moc"
