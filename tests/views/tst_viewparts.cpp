// The dock's smaller views built from plain values, each in a window of its own
// on a private Xvfb display with the software scene graph: the buttons and their
// shadows, the header icons, the brand marks, the symbols and their ink, the
// instructions card and the names a screen reader reads.
#include "ViewTestHelpers.h"
#include "dock/ShadowImage.h"

#include <QAccessible>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace dropvane::test;

class TestViewParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void brandButton();
    void logoButton();
    void shadowNinePatch_data();
    void shadowNinePatch();
    void buttonShadowsAreSoft_data();
    void buttonShadowsAreSoft();
    void headerIcon_data();
    void headerIcon();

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

// MARK: buttons

void TestViewParts::brandButton() {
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

void TestViewParts::logoButton() {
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

void TestViewParts::shadowNinePatch_data() {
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
void TestViewParts::shadowNinePatch() {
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

void TestViewParts::buttonShadowsAreSoft_data() {
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<int>("reach"); // points below the button that the shadow darkens at least
    QTest::newRow("at rest") << false << 3;
    QTest::newRow("hovered") << true << 6;
}

// Under the brand button, the shadow darkens the white ground a little, most
// near the button and fading smoothly below it: no ring of steps, no seam.
void TestViewParts::buttonShadowsAreSoft() {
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

void TestViewParts::headerIcon_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QColor>("symbolColour");
    QTest::addColumn<QColor>("tint");
    QTest::newRow("rest") << false << false << warmGrayAt(0.8) << blueAt(0);
    QTest::newRow("active") << true << false << notificationBlue << blueAt(0);
    QTest::newRow("hovered") << false << true << notificationBlue << blueAt(0.12);
    QTest::newRow("active and hovered") << true << true << notificationBlue << blueAt(0.12);
}

void TestViewParts::headerIcon() {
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

// MARK: brand marks

void TestViewParts::spaceDot_data() {
    QTest::addColumn<QVariant>("colours");
    QTest::addColumn<QColor>("expected");
    const QColor fallback = rgb(142, 142, 147, 0.4);
    QTest::newRow("#1E88E5") << QVariant(QStringList{"#1E88E5"}) << rgb(30, 136, 229);
    QTest::newRow("missing list") << QVariant() << fallback;
    QTest::newRow("empty list") << QVariant(QStringList{}) << fallback;
    QTest::newRow("first invalid, second valid") << QVariant(QStringList{"#12G456", "#1E88E5"}) << fallback;
}

void TestViewParts::spaceDot() {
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

void TestViewParts::squareLogo_data() {
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("rounded");
    QTest::addColumn<double>("radius");
    QTest::newRow("34, rounded") << 34.0 << true << 7.48;
    QTest::newRow("34, square") << 34.0 << false << 0.0;
    QTest::newRow("40, rounded") << 40.0 << true << 8.8;
}

void TestViewParts::squareLogo() {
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

void TestViewParts::symbolsDrawSomething_data() {
    QTest::addColumn<QString>("name");
    for (const char *name :
         {"clock", "checkmark.circle.fill", "xmark.circle.fill", "arrow.clockwise.circle.fill",
          "stop.circle.fill", "plus.circle", "pin", "pin.fill", "chevron.right"}) {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

// Each symbol puts ink of its colour on the screen, inside its square.
void TestViewParts::symbolsDrawSomething() {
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

void TestViewParts::accessibleNames_data() {
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    // Every control of a row says which file it acts on and how that file stands.
    const auto row = [](const char *state, const char *message, const char *space) {
        return QByteArray("UploadRowView { width: 280; fileName: \"Invoice.pdf\"; itemState: \"") + state +
               "\"; message: \"" + message + "\"; spaceName: " + space + " }";
    };
    const QByteArray failed = row("failed", "Server error (500)", "undefined");
    QTest::newRow("retry button") << failed << "retry"
                                  << "Try again: Invoice.pdf, failed: Server error (500)"
                                  << int(QAccessible::Button);
    QTest::newRow("failed row's clear")
        << failed << "clearAction"
        << "Clear: Invoice.pdf, failed: Server error (500)" << int(QAccessible::Button);
    QTest::newRow("failed row") << failed << ""
                                << "Invoice.pdf, failed: Server error (500)" << int(QAccessible::ListItem);
    const QByteArray sent = row("complete", "", "\"Household\"");
    QTest::newRow("sent row's clear") << sent << "clearAction"
                                      << "Clear: Invoice.pdf, sent" << int(QAccessible::Button);
    QTest::newRow("sent row") << sent << ""
                              << "Invoice.pdf, sent to Household's Inbox" << int(QAccessible::ListItem);
    QTest::newRow("sent row, no space") << row("complete", "", "undefined") << ""
                                        << "Invoice.pdf, sent to your Inbox" << int(QAccessible::ListItem);
    QTest::newRow("sending row's stop") << row("uploading", "", "undefined") << "stop"
                                        << "Stop sending: Invoice.pdf, sending" << int(QAccessible::Button);
    QTest::newRow("waiting row's stop") << row("waiting", "", "undefined") << "stop"
                                        << "Stop sending: Invoice.pdf, waiting" << int(QAccessible::Button);
    QTest::newRow("held row") << row("waiting", "Sign in to send", "undefined") << ""
                              << "Invoice.pdf, waiting: Sign in to send" << int(QAccessible::ListItem);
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
void TestViewParts::accessibleNames() {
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

void TestViewParts::symbolInkSizes_data() {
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
void TestViewParts::symbolInkSizes() {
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
void TestViewParts::symbolsClippedByTheirList() {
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

void TestViewParts::instructionsNeverOverlap_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("scrolls");
    // Cards of docks 0.8 as high as screens of 1600, 800, 720, 560 and 400 points, less their padding.
    QTest::newRow("1280 high") << 1260 << false;
    QTest::newRow("640 high") << 620 << false;
    QTest::newRow("576 high") << 556 << false;
    QTest::newRow("448 high") << 428 << true;
    // Visible frames of 600 and 580 points: the first rows' visible part would
    // end inside a line.
    QTest::newRow("480 high") << 460 << true;
    QTest::newRow("464 high") << 444 << true;
    QTest::newRow("320 high") << 300 << true;
}

// The card's rows never stand on one another: the space between the first rows
// and the last two shrinks to their spacing, and on a shorter card the first
// rows scroll inside themselves above the last two, which stay whole at the
// bottom ("Watch Demo" is never cut).
void TestViewParts::instructionsNeverOverlap() {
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
    QQuickItem *scroller = part(pane, "scroller");
    const qreal shownBottom = scroller->mapToItem(pane, QPointF(0, scroller->height())).y();
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const qreal bottom = rows[i - 1]->mapToItem(pane, QPointF(0, rows[i - 1]->height())).y();
        // The first rows end, as far as they show, where their scrolling part does.
        const qreal above =
            rows[i]->objectName() == QLatin1String("supportedText") ? std::min(bottom, shownBottom) : bottom;
        const qreal top = rows[i]->mapToItem(pane, QPointF(0, 0)).y();
        QVERIFY2(top >= above + 18 - 0.5, qPrintable(QStringLiteral("%1 at %2, the row above ends at %3")
                                                         .arg(rows[i]->objectName())
                                                         .arg(top)
                                                         .arg(above)));
    }
    QCOMPARE(value(scroller, "interactive").toBool(), scrolls);
    QCOMPARE(part(pane, "scrollIndicator")->isVisible(), scrolls);
    // The last rows at the bottom, above the padding, whether the first rows
    // scroll or not; scrolled to their end, the first rows do not move them.
    const qreal linkBottom = rows.last()->mapToItem(pane, QPointF(0, rows.last()->height())).y();
    QVERIFY2(qAbs(linkBottom - (height - 20)) < 0.5, qPrintable(QString::number(linkBottom)));
    if (scrolls) {
        // At rest every line of the first rows shows whole or not at all.
        for (qsizetype i = 0; i < 4; ++i) {
            const int lines = std::max(1, value(rows[i], "lineCount").toInt());
            const qreal step = rows[i]->height() / lines;
            for (int k = 0; k < lines; ++k) {
                const qreal top = rows[i]->mapToItem(scroller, QPointF(0, k * step)).y();
                const qreal bottom = top + step;
                QVERIFY2(bottom <= scroller->height() + 0.5 || top >= scroller->height() - 0.5,
                         qPrintable(QStringLiteral("line %1 of %2 from %3 to %4, the visible part ends at %5")
                                        .arg(k + 1)
                                        .arg(rows[i]->objectName())
                                        .arg(top)
                                        .arg(bottom)
                                        .arg(scroller->height())));
            }
        }
        scroller->setProperty("contentY", value(scroller, "contentHeight").toReal() - scroller->height());
        QTest::qWait(50);
        const qreal fileManagerBottom = rows[3]->mapToItem(pane, QPointF(0, rows[3]->height())).y();
        QVERIFY2(qAbs(fileManagerBottom - shownBottom) < 0.5, qPrintable(QString::number(fileManagerBottom)));
        QCOMPARE(rows.last()->mapToItem(pane, QPointF(0, rows.last()->height())).y(), linkBottom);
        scroller->setProperty("contentY", 0);
    }
    QImage shot;
    QTRY_VERIFY(!(shot = harness.window()->grabWindow()).isNull());
    saveShot(shot,
             QStringLiteral("instructions-%1-x%2.png").arg(height).arg(harness.window()->devicePixelRatio()));
}

QTEST_MAIN(TestViewParts)
#include "tst_viewparts.moc"
