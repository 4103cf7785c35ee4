// The bundled faces are registered as the views first ask for them, each once,
// and what is asked for is what is drawn.
#include "dock/Brand.h"
#include "resources/SymbolTable.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>

using namespace dropvane;

namespace {
QStringList montserratStyles() {
    QStringList styles = QFontDatabase::styles(QStringLiteral("Montserrat"));
    styles.sort();
    return styles;
}
} // namespace

class TestFontFaces : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One test in order: registration is process-wide.
    void facesAreRegisteredAsTheyAreAskedFor() {
        QVERIFY2(montserratStyles().isEmpty(), qPrintable(montserratStyles().join(", ")));

        const QFont tab = Brand::face(QStringLiteral("Montserrat-SemiBold"), 12, 2);
        QCOMPARE(montserratStyles(), QStringList{QStringLiteral("SemiBold")});
        QCOMPARE(QFontInfo(tab).family(), QStringLiteral("Montserrat"));
        QCOMPARE(QFontInfo(tab).styleName(), QStringLiteral("SemiBold"));

        // Asking again registers nothing more.
        Brand::face(QStringLiteral("Montserrat-SemiBold"), 15);
        QCOMPARE(QFontDatabase::applicationFontFamilies(1), QStringList{});

        const QFont body = Brand::face(QStringLiteral("Montserrat-Regular"), 13);
        QCOMPARE(montserratStyles(), (QStringList{QStringLiteral("Regular"), QStringLiteral("SemiBold")}));
        QCOMPARE(QFontInfo(body).styleName(), QStringLiteral("Regular"));
        // An unknown name gives the regular face, already there.
        Brand::face(QStringLiteral("Montserrat-Light"), 13);
        QCOMPARE(montserratStyles().size(), 2);

        const QFont title = Brand::face(QStringLiteral("Montserrat-Bold"), 18);
        QCOMPARE(montserratStyles(), (QStringList{QStringLiteral("Bold"), QStringLiteral("Regular"),
                                                  QStringLiteral("SemiBold")}));
        QCOMPARE(QFontInfo(title).styleName(), QStringLiteral("Bold"));

        QCOMPARE(Brand::symbolFamily(), materialIconsFamily);
        QVERIFY(QFontDatabase::families().contains(materialIconsFamily));
        // Four faces in all, each registered once (ids 0 to 3).
        QVERIFY(!QFontDatabase::applicationFontFamilies(3).isEmpty());
        QVERIFY(QFontDatabase::applicationFontFamilies(4).isEmpty());
    }
};

QTEST_MAIN(TestFontFaces)
#include "tst_fontfaces.moc"
