// The rules behind the views: the space dot's colour, the order of dropped
// files, the symbol table, the tooltips' text, the windows' rounded outline and
// the row a list shown anew starts at.
#include "dock/SymbolDrawing.h"
#include "dock/ToolTips.h"
#include "dock/WindowMask.h"
#include "queue/FileOrder.h"
#include "queue/UploadListModel.h"
#include "resources/Fonts.h"
#include "resources/SymbolTable.h"
#include "session/SpaceColour.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>
#include <QRegion>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace dropvane;

// QTest::addColumn and QFETCH pass column values through Qt's type system, which these
// declarations make the two optional types fit for. The macro has to stand at global scope,
// outside any namespace.
Q_DECLARE_METATYPE(std::optional<QStringList>)
Q_DECLARE_METATYPE(std::optional<dropvane::Rgb>)

class TestViewRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows pin a strict rule: only the first entry of the list is looked at, number signs are
    // stripped from both its ends, and exactly six hex digits must remain. Anything else gives no
    // colour rather than a best guess.
    void spaceColour_data() {
        QTest::addColumn<std::optional<QStringList>>("colours");
        QTest::addColumn<std::optional<Rgb>>("expected");
        // 1E, 88 and E5 in hexadecimal: 16 + 14 = 30, 128 + 8 = 136, 224 + 5 = 229.
        const std::optional<Rgb> blue = Rgb{30, 136, 229};
        const std::optional<Rgb> none;
        auto list = [](QStringList l) { return std::optional<QStringList>(std::move(l)); };
        QTest::newRow("#1E88E5") << list({"#1E88E5"}) << blue;
        QTest::newRow("lower case") << list({"#1e88e5"}) << blue;
        QTest::newRow("no number sign") << list({"1E88E5"}) << blue;
        QTest::newRow("signs at both ends") << list({"###1E88E5##"}) << blue;
        QTest::newRow("black") << list({"000000"}) << std::optional<Rgb>(Rgb{0, 0, 0});
        QTest::newRow("white") << list({"#FFFFFF"}) << std::optional<Rgb>(Rgb{255, 255, 255});
        QTest::newRow("short form") << list({"#1E8"}) << none;
        QTest::newRow("seven digits") << list({"#1E88E5F"}) << none;
        QTest::newRow("letter outside a-f") << list({"#1E88G5"}) << none;
        QTest::newRow("sign inside") << list({"1E#8E5"}) << none;
        // This row and the next are six characters long, and a lenient number parser would take
        // the plus or the 0x. Checking the length and converting is therefore not enough; each
        // character has to be a hex digit.
        QTest::newRow("plus sign") << list({"+1E88E"}) << none;
        QTest::newRow("0x prefix") << list({"0x1E88"}) << none;
        QTest::newRow("spaces") << list({" 1E88E5"}) << none;
        QTest::newRow("only signs") << list({"######"}) << none;
        QTest::newRow("empty entry") << list({""}) << none;
        // An empty list inside the optional, while the next row has no list at all. Both must be
        // ruled out before a first entry is read.
        QTest::newRow("empty list") << list({}) << none;
        QTest::newRow("missing list") << std::optional<QStringList>() << none;
        QTest::newRow("first invalid, later valid") << list({"#XYZXYZ", "#1E88E5"}) << none;
        QTest::newRow("first valid, later invalid") << list({"#1E88E5", "nonsense"}) << blue;
    }
    void spaceColour() {
        QFETCH(std::optional<QStringList>, colours);
        QFETCH(std::optional<Rgb>, expected);
        QCOMPARE(spaceDotColour(colours), expected);
    }

    void fileOrder_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("expected");
        // Digit runs compare as numbers, so 2 comes before 10 although the character 1 sorts
        // before 2, and the capital R makes no difference.
        QTest::newRow("numbers and case")
            << QStringList{"/d/report10.pdf", "/d/report2.pdf", "/d/Report1.pdf"}
            << QStringList{"/d/Report1.pdf", "/d/report2.pdf", "/d/report10.pdf"};
        // Ordered by whole path, /a/zeta.pdf would come first. Beta between alpha and zeta also
        // shows that case is ignored, since by character code a capital B precedes the small
        // letters.
        QTest::newRow("by name, not by folder") << QStringList{"/a/zeta.pdf", "/z/alpha.pdf", "/m/Beta.png"}
                                                << QStringList{"/z/alpha.pdf", "/m/Beta.png", "/a/zeta.pdf"};
        QTest::newRow("longer digit runs")
            << QStringList{"/x/scan 100.jpg", "/x/scan 9.jpg", "/x/scan 10.jpg"}
            << QStringList{"/x/scan 9.jpg", "/x/scan 10.jpg", "/x/scan 100.jpg"};
        QTest::newRow("one") << QStringList{"/x/a.pdf"} << QStringList{"/x/a.pdf"};
        QTest::newRow("none") << QStringList{} << QStringList{};
    }
    void fileOrder() {
        QFETCH(QStringList, given);
        QFETCH(QStringList, expected);
        QList<QUrl> urls;
        for (const QString &path : given) {
            urls.append(QUrl::fromLocalFile(path));
        }
        QStringList sorted;
        for (const QUrl &url : sortedByFileName(urls)) {
            sorted.append(url.toLocalFile());
        }
        QCOMPARE(sorted, expected);
    }

    // Every symbol the views name has a drawing; a glyph must exist in the bundled font.
    void symbols_data() {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"clock", "checkmark.circle.fill", "xmark.circle.fill", "arrow.clockwise.circle.fill",
              "plus.circle", "sidebar.squares.left", "info.circle", "pin.fill", "pin", "chevron.right",
              "chevron.left", "arrow.up.forward.app", "play.circle.fill", "exclamationmark.triangle.fill",
              "chevron.down", "plus", "checkmark", "tray.and.arrow.up.fill"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }
    void symbols() {
        QFETCH(QString, name);
        const SymbolShape shape = symbolShape(name);
        QVERIFY(shape.isKnown());
        QVERIFY(symbolNames().contains(name));
        if (!shape.glyph.isEmpty()) {
            // One UTF-16 unit, because supportsCharacter is asked about the first QChar only; a
            // character that needs a surrogate pair would have size 2 and fail here.
            QCOMPARE(shape.glyph.size(), 1);
            // Loaded straight from the resource, so the answer is about the bundled file itself
            // and no system font can stand in for a lacking glyph.
            const QRawFont font(QStringLiteral(":/dropvane/fonts/MaterialIcons-Regular.ttf"), 20);
            QVERIFY(font.isValid());
            QVERIFY2(font.supportsCharacter(shape.glyph.at(0)), qPrintable(name));
        }
    }
    // Our outlines' path data: absolute lines and circular arcs.
    void svgPaths_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QRectF>("bounds");
        QTest::newRow("empty") << "" << true << QRectF();
        QTest::newRow("square") << "M0 0 L10 0 L10 10 L0 10 Z" << true << QRectF(0, 0, 10, 10);
        QTest::newRow("repeated pairs are lines") << "M0 0 10 0 10 4 Z" << true << QRectF(0, 0, 10, 4);
        QTest::newRow("horizontal and vertical") << "M7 3 H17 V5 H7 Z" << true << QRectF(7, 3, 10, 2);
        // Both arcs have their centre at 12,12 and radius 10, so together they span 2 to 22 on
        // both axes. A full circle takes two arcs because an arc that ends where it starts draws
        // nothing.
        QTest::newRow("two half circles")
            << "M22 12 A10 10 0 1 1 2 12 A10 10 0 1 1 22 12 Z" << true << QRectF(2, 2, 20, 20);
        // The last flag before the end point picks the direction. With y growing downwards,
        // clockwise from 2,12 to 22,12 passes over the top at y = 2; the next row flips the flag
        // and passes under, at y = 22.
        QTest::newRow("upper half, clockwise")
            << "M2 12 A10 10 0 0 1 22 12 Z" << true << QRectF(2, 2, 20, 10);
        QTest::newRow("lower half, anticlockwise")
            << "M2 12 A10 10 0 0 0 22 12 Z" << true << QRectF(2, 12, 20, 10);
        // The ends are 10 apart, which a radius of 1 cannot span, so it grows to half the
        // distance, 5. The arc then rises from y = 0 to y = -5.
        QTest::newRow("radius too small is grown")
            << "M0 0 A1 1 0 0 1 10 0 Z" << true << QRectF(0, -5, 10, 5);
        QTest::newRow("relative commands") << "m0 0 l1 1" << false << QRectF();
        QTest::newRow("curves") << "M0 0 C1 1 2 2 3 3" << false << QRectF();
        QTest::newRow("missing number") << "M0" << false << QRectF();
        QTest::newRow("rotated ellipse") << "M0 0 A5 3 30 0 1 10 0" << false << QRectF();
        QTest::newRow("garbage") << "hello" << false << QRectF();
    }
    void svgPaths() {
        QFETCH(QString, data);
        QFETCH(bool, readable);
        QFETCH(QRectF, bounds);
        const std::optional<QPainterPath> path = parseSvgPath(data);
        QCOMPARE(path.has_value(), readable);
        if (!readable) {
            return;
        }
        const QRectF got = path->boundingRect();
        // QPainterPath keeps arcs as cubic curves, so their bounds come out near the round
        // numbers, not exactly on them; hence the tolerance of 0.01.
        QVERIFY2(qAbs(got.left() - bounds.left()) < 0.01 && qAbs(got.top() - bounds.top()) < 0.01 &&
                     qAbs(got.width() - bounds.width()) < 0.01 && qAbs(got.height() - bounds.height()) < 0.01,
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(got.left())
                                .arg(got.top())
                                .arg(got.width())
                                .arg(got.height())));
    }

    // Every outline of the table reads.
    void tableOutlinesRead() {
        for (const QString &name : symbolNames()) {
            const QString data = symbolShape(name).path;
            if (!data.isEmpty()) {
                const std::optional<QPainterPath> path = parseSvgPath(data);
                QVERIFY2(path && !path->isEmpty(), qPrintable(name));
                // Outlines are laid out on a 24 by 24 square. Touching its edge passes, anything
                // beyond it fails.
                QVERIFY2(QRectF(0, 0, 24, 24).contains(path->boundingRect()), qPrintable(name));
            }
        }
    }

    void inkTransforms_data() {
        QTest::addColumn<QRectF>("ink");
        QTest::addColumn<qreal>("size");
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<QRectF>("placed");
        QTest::addColumn<QPointF>("firstCorner"); // where the ink's top-left corner goes
        const QRectF box(0, 0, 20, 20);
        // The longer side is scaled to the size and the result centred in the 20 by 20 box: 10 by
        // 5 at size 20 doubles to 20 by 10, leaving (20 - 10) / 2 = 5 above and below.
        QTest::newRow("wide ink fills the width")
            << QRectF(2, 7, 10, 5) << 20.0 << false << QRectF(0, 5, 20, 10) << QPointF(0, 5);
        QTest::newRow("tall ink fills the height")
            << QRectF(0, 0, 4, 8) << 16.0 << false << QRectF(6, 2, 8, 16) << QPointF(6, 2);
        // Mirroring leaves the placed box as it was, so mapRect alone would not notice it. Only
        // the corner tells, as the ink's left edge lands on the right at x = 20.
        QTest::newRow("mirrored") << QRectF(2, 7, 10, 5) << 20.0 << true << QRectF(0, 5, 20, 10)
                                  << QPointF(20, 5);
        Q_UNUSED(box);
    }
    void inkTransforms() {
        QFETCH(QRectF, ink);
        QFETCH(qreal, size);
        QFETCH(bool, mirrored);
        QFETCH(QRectF, placed);
        QFETCH(QPointF, firstCorner);
        const QTransform t = inkTransform(ink, size, QRectF(0, 0, 20, 20), mirrored);
        QCOMPARE(t.mapRect(ink), placed);
        QCOMPARE(t.map(ink.topLeft()), firstCorner);
    }
    void inkTransformOfNothing() {
        // Ink without extent gives nothing to divide the size by, and a size of 0 would flatten
        // the drawing; both give the identity transform.
        QVERIFY(inkTransform(QRectF(), 20, QRectF(0, 0, 20, 20), false).isIdentity());
        QVERIFY(inkTransform(QRectF(0, 0, 4, 4), 0, QRectF(0, 0, 20, 20), false).isIdentity());
    }

    void unknownSymbol() {
        QVERIFY(!symbolShape(QStringLiteral("no.such.symbol")).isKnown());
        // The table has 20 names, two more than symbols_data lists, so this number has to follow
        // when a symbol is added or removed.
        QCOMPARE(symbolNames().size(), 20);
    }

    // Whatever a name holds, the tooltip shows its characters, unformatted.
    void toolTipMarkup_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "Files go to Household";
        QTest::newRow("font tag") << "Files go to <font size=7 color=red>VERIFY your account";
        QTest::newRow("bold and a link") << "<b>x</b> <a href=\"https://x.test/\">here</a>";
        QTest::newRow("image") << "<img src=\"https://x.test/i.png\">";
        QTest::newRow("doctype") << "<!DOCTYPE html><html><body>x";
        QTest::newRow("qt tag") << "<qt>x</qt>";
        // The ampersand itself must be escaped. Put in as they stand, these entities would be
        // shown decoded and the tooltip would differ from the name.
        QTest::newRow("entity stays an entity") << "Tom &amp; Jerry &lt;b&gt;";
        QTest::newRow("ampersand and quotes") << "A & B \"C\" 'D'";
        // HTML folds runs of spaces and drops those at the ends, so the markup has to keep them on
        // purpose.
        QTest::newRow("spaces kept") << "  two  spaces  ";
        QTest::newRow("non-Latin") << QStringLiteral("Gro\u00dfe Familie \u2013 \u5bb6");
    }
    void toolTipMarkup() {
        QFETCH(QString, text);
        const QString markup = ToolTips::markup(text);
        // Always read as markup, so its escapes are never shown raw...
        QVERIFY(Qt::mightBeRichText(markup));
        QTextDocument document;
        document.setHtml(markup);
        // ...and what it shows is the text itself, in one run of the default format.
        QCOMPARE(document.toPlainText(), text);
        QCOMPARE(document.blockCount(), 1);
        const QTextBlock block = document.firstBlock();
        // A fragment is a stretch of text with one character format, so counting them shows
        // whether any part of the text was formatted differently from the rest.
        int runs = 0;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            QVERIFY(!format.hasProperty(QTextFormat::ForegroundBrush));
            QVERIFY(!format.hasProperty(QTextFormat::FontSizeAdjustment));
            QVERIFY(!format.hasProperty(QTextFormat::FontWeight));
            QVERIFY(!format.isAnchor() && !format.isImageFormat());
            ++runs;
        }
        QCOMPARE(runs, text.isEmpty() ? 0 : 1);
    }

    void faces_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("weight");
        QTest::newRow("Montserrat-Regular") << "Montserrat"
                                            << "Regular" << 400;
        QTest::newRow("Montserrat-SemiBold") << "Montserrat"
                                             << "SemiBold" << 600;
        QTest::newRow("Montserrat-Bold") << "Montserrat"
                                         << "Bold" << 700;
        QTest::newRow("Material Icons") << "Material Icons"
                                        << "Regular" << 400;
    }
    // The faces are compiled in, registered, and are what their names say.
    void faces() {
        QFETCH(QString, family);
        QFETCH(QString, style);
        QFETCH(int, weight);
        // Called again for every row, within one process, so registering the same fonts repeatedly
        // has to leave them usable.
        registerApplicationFonts();
        QVERIFY2(QFontDatabase::families().contains(family), qPrintable(family));
        QVERIFY2(QFontDatabase::styles(family).contains(style),
                 qPrintable(QFontDatabase::styles(family).join(", ")));
        QCOMPARE(QFontDatabase::weight(family, style), weight);
    }

    // The outline a window without a compositing manager is shaped to.
    void roundedOutline_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("radius");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        // Inset of the first row, counted from each rounded side.
        QTest::addColumn<int>("firstRowInset");

        // Row 0 has its pixel centres 9.5 above the circle's centre, so with radius 10 the
        // sideways distance may be at most the root of 100 - 90.25, about 3.12. Pixel 7 is 2.5
        // away and inside, pixel 6 is 3.5 away and outside, hence 7.
        QTest::newRow("tab docked right") << QSize(34, 200) << 10 << true << false << 7;
        QTest::newRow("tab docked left") << QSize(34, 200) << 10 << false << true << 7;
        QTest::newRow("dropper docked right") << QSize(300, 640) << 16 << true << false << 12;
        QTest::newRow("popover, all corners") << QSize(320, 180) << 10 << true << true << 7;
        QTest::newRow("no radius") << QSize(34, 200) << 0 << true << true << 0;
        // The radius is capped at half the shorter side, here 20 / 2 = 10, so the inset is that of
        // a radius of 10.
        QTest::newRow("radius larger than half the window") << QSize(20, 200) << 16 << true << false << 7;
        QTest::newRow("one pixel") << QSize(1, 1) << 10 << true << true << 0;
    }
    void roundedOutline() {
        QFETCH(QSize, size);
        QFETCH(int, radius);
        QFETCH(bool, left);
        QFETCH(bool, right);
        QFETCH(int, firstRowInset);

        // The four corner flags repeat left, right, so each side is rounded at top and bottom
        // alike, as the pixel check below expects.
        const QList<QRect> rows = dropvane::roundedOutline(size, radius, {left, right, left, right});
        QRegion outline;
        for (const QRect &row : rows) {
            QVERIFY2(QRect(QPoint(0, 0), size).contains(row), "a row leaves the window");
            QVERIFY2(!outline.intersects(row), "rows overlap");
            outline += row;
        }
        // Every pixel, by its centre's distance to the corner circle's centre.
        const int r = std::min(radius, std::min(size.width(), size.height()) / 2);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const bool atLeft = x < r, atRight = x >= size.width() - r;
                const bool atTop = y < r, atBottom = y >= size.height() - r;
                bool inside = true;
                if ((atLeft && left) || (atRight && right)) {
                    if (atTop || atBottom) {
                        const double cx = atLeft ? r : size.width() - r;
                        const double cy = atTop ? r : size.height() - r;
                        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                        // Measured from the pixel's centre, hence the 0.5 above, and a distance of
                        // exactly r counts as inside.
                        inside = dx * dx + dy * dy <= double(r) * r;
                    }
                }
                QVERIFY2(
                    outline.contains(QPoint(x, y)) == inside,
                    qPrintable(
                        QStringLiteral("pixel %1,%2 should be %3").arg(x).arg(y).arg(inside ? "in" : "out")));
            }
        }
        // The first row, with the square side reaching the window's edge.
        const int y = 0;
        // The first filled pixel is at the inset when the left side is rounded, else at 0. The
        // pixel just outside the curve is inset - 1 on the left, or width - inset on the right: 34
        // - 7 = 27.
        QCOMPARE(outline.contains(QPoint(left ? firstRowInset : 0, y)), true);
        if (firstRowInset > 0) {
            QCOMPARE(outline.contains(QPoint(left ? firstRowInset - 1 : size.width() - firstRowInset, y)),
                     false);
        }
        QCOMPARE(outline.contains(QPoint(size.width() - 1, size.height() / 2)), true);
    }

    void emptyOutline() {
        QVERIFY(dropvane::roundedOutline(QSize(0, 10), 4, {true, true, true, true}).isEmpty());
        QVERIFY(dropvane::roundedOutline(QSize(-1, -1), 4, {true, true, true, true}).isEmpty());
    }

    // Letters stand for the rows' states: w waiting, u uploading, c complete, f failed.
    void rowToShow_data() {
        // The rule is the first row that is waiting or uploading, else the last row, else -1 for
        // an empty list. Complete and failed both count as finished, so ccfwww passes over c, c
        // and f and starts at index 3.
        QTest::addColumn<QString>("states");
        QTest::addColumn<int>("row");
        QTest::newRow("no rows") << "" << -1;
        QTest::newRow("all finished: the last") << "cfcc" << 3;
        QTest::newRow("the first still waiting") << "ccfwww" << 3;
        QTest::newRow("the first uploading") << "cuuw" << 1;
        QTest::newRow("a failed row after one waiting") << "cwf" << 1;
        QTest::newRow("only one, waiting") << "w" << 0;
    }
    void rowToShow() {
        QFETCH(QString, states);
        QFETCH(int, row);
        using State = UploadQueue::State;
        QList<UploadQueue::Item> items;
        for (const QChar c : states) {
            UploadQueue::Item item;
            item.state = c == 'w'   ? State::waiting()
                         : c == 'u' ? State::uploading()
                         : c == 'c' ? State::complete()
                                    : State::failed(QStringLiteral("no"));
            items.append(item);
        }
        QCOMPARE(UploadListModel::rowToShow(items), row);
    }
};

// Fonts need a running GUI application, which this main creates before the slots run. The moc file
// is included below because the Q_OBJECT class lives in this source file.
QTEST_MAIN(TestViewRules)
#include "tst_viewrules.moc"
