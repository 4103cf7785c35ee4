// What a hand-over by URL asks, and what its walk of the file system sends.
#include "TestSupport.h"
#include "app/UrlHandoff.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;

// Checks the two halves of a hand-over: UrlHandoff::plan() turns paths into items to show and
// files to send, and confirmationTexts() turns such items into the question put to the user. The
// wording is tested with items written by hand, so those paths need not exist. The plan is tested
// on real folders and links in temporary directories. Declaring the list as a metatype lets it
// travel through a Qt Test data column.
Q_DECLARE_METATYPE(QList<dropvane::HandedOverItem>)

class TestUrlHandoff : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each item gives its path, whether it is a folder, and its number of documents. Only the
    // start of the informative text is listed, because every text ends in the same sentence.
    void texts_data() {
        QTest::addColumn<QList<HandedOverItem>>("items");
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("informativeStart");

        QTest::newRow("one file")
            << QList<HandedOverItem>{{"/docs/dana/Rechnung.pdf", false, 1}} << "Household"
            << "Upload “Rechnung.pdf” to Household (dana@example.org)?"
            << "“/docs/dana/Rechnung.pdf”\n\n";
        // An empty string stands for no chosen space; the question then names the account alone,
        // without brackets.
        QTest::newRow("one file, no space chosen yet")
            << QList<HandedOverItem>{{"/docs/dana/Rechnung.pdf", false, 1}} << ""
            << "Upload “Rechnung.pdf” to dana@example.org?" << "“/docs/dana/Rechnung.pdf”";
        QTest::newRow("a folder")
            << QList<HandedOverItem>{{"/docs/dana/Scans", true, 12}} << "Household"
            << "Upload 12 documents in folder “Scans” to Household (dana@example.org)?"
            << "“/docs/dana/Scans”, without hidden files";
        QTest::newRow("a folder of one")
            << QList<HandedOverItem>{{"/docs/dana/Scans", true, 1}} << "Household"
            << "Upload 1 document in folder “Scans” to Household (dana@example.org)?" << "“/docs/dana/Scans”";
        // The root has no last path component to use as a name, so the slash itself is shown.
        QTest::newRow("the root folder")
            << QList<HandedOverItem>{{"/", true, 300}} << "Household"
            << "Upload 300 documents in folder “/” to Household (dana@example.org)?" << "“/”";
        // The total adds up the documents, not the items: 1 + 4 = 5. In the list only the folder
        // carries its own count.
        QTest::newRow("several")
            << QList<HandedOverItem>{{"/a/one.pdf", false, 1}, {"/a/Scans", true, 4}} << "Household"
            << "Upload 5 documents to Household (dana@example.org)?" << "“/a/one.pdf”\n“/a/Scans” (4 documents)\n\n";
        // Five of the seven paths are listed and the remaining two are summed up as "and 2 more".
        QTest::newRow("many are listed in part")
            << QList<HandedOverItem>{{"/1.pdf", false, 1}, {"/2.pdf", false, 1}, {"/3.pdf", false, 1},
                                     {"/4.pdf", false, 1}, {"/5.pdf", false, 1}, {"/6.pdf", false, 1},
                                     {"/7.pdf", false, 1}}
            << "Household" << "Upload 7 documents to Household (dana@example.org)?"
            << "“/1.pdf”\n“/2.pdf”\n“/3.pdf”\n“/4.pdf”\n“/5.pdf”\nand 2 more\n\n";
        // Names go in unescaped, so these texts are plain text and must be displayed as such; read
        // as rich text, the tags would vanish from the name.
        QTest::newRow("markup in a name stays text")
            << QList<HandedOverItem>{{"/tmp/<b>x<b>.pdf", false, 1}} << "<i>S</i>"
            << "Upload “<b>x<b>.pdf” to <i>S</i> (dana@example.org)?" << "“/tmp/<b>x<b>.pdf”";
    }
    void texts() {
        QFETCH(QList<HandedOverItem>, items);
        QFETCH(QString, space);
        QFETCH(QString, message);
        QFETCH(QString, informativeStart);
        const ConfirmationTexts texts = UrlHandoff::confirmationTexts(
            items, "dana@example.org", space.isEmpty() ? std::nullopt : std::optional<QString>(space));
        QCOMPARE(texts.message, message);
        QVERIFY2(texts.informativeText.startsWith(informativeStart), qPrintable(texts.informativeText));
        QVERIFY(texts.informativeText.endsWith("Upload only what you meant to send."));
        QCOMPARE(texts.confirmButton, "Upload");
        QCOMPARE(texts.cancelButton, "Cancel");
    }

    void planResolvesAndStaysInside() {
        // A second directory gives the links a target outside the folder that is handed over.
        QTemporaryDir outside;
        const QString key = writeFile(outside, "id_ed25519", "secret");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Scans/sub"));
        QVERIFY(QDir(dir.path()).mkpath(".ssh"));
        writeFile(dir, "Scans/b.pdf", "x");
        writeFile(dir, "Scans/sub/a.pdf", "x");
        writeFile(dir, "Scans/notes.xyz", "x");
        writeFile(dir, ".ssh/key.pdf", "x");
        // The link has a document's name but leads out of the walked folder, so the walk must
        // leave it out. The same target linked by key.pdf below is named directly, and that one is
        // sent.
        QVERIFY(QFile::link(key, dir.filePath("Scans/invoice.pdf")));
        QVERIFY(QFile::link(dir.filePath("Scans"), dir.filePath("link-to-scans")));
        QVERIFY(QFile::link(key, dir.filePath("key.pdf")));
        // The temporary path may itself contain links, and the plan returns resolved paths, so the
        // expectations start from the resolved root.
        const QString root = QFileInfo(dir.path()).canonicalFilePath();

        // Four paths go in and three items come out; only the hidden folder disappears.
        const HandoffPlan plan = UrlHandoff::plan({dir.filePath("link-to-scans"), dir.filePath(".ssh"),
                                                   dir.filePath("key.pdf"), dir.filePath("missing.pdf")});
        // The link to the folder is walked as the folder it names; the hidden
        // folder is left out; the link to the key is sent as what it is.
        QCOMPARE(plan.items.size(), 3);
        QCOMPARE(plan.items[0].path, root + "/Scans");
        QVERIFY(plan.items[0].isFolder);
        // Counted are b.pdf and sub/a.pdf. Left out are notes.xyz, for its type, and invoice.pdf,
        // for leading outside.
        QCOMPARE(plan.items[0].documents, 2);
        QCOMPARE(plan.items[1].path, QFileInfo(key).canonicalFilePath());
        // A path that names nothing is not dropped: it stays both an item and a file to send.
        QCOMPARE(plan.items[2].path, root + "/missing.pdf");
        // The files follow the order of the paths given, with a folder's contents in the folder's
        // place, so three items yield four files.
        QCOMPARE(plan.files, (QList<QUrl>{QUrl::fromLocalFile(root + "/Scans/b.pdf"),
                                          QUrl::fromLocalFile(root + "/Scans/sub/a.pdf"),
                                          QUrl::fromLocalFile(QFileInfo(key).canonicalFilePath()),
                                          QUrl::fromLocalFile(root + "/missing.pdf")}));
    }

    // The folder holds a file, but none of a type that is sent. It yields no item at all, not one
    // with zero documents.
    void anEmptyFolderPlansNothing() {
        QTemporaryDir dir;
        writeFile(dir, "notes.xyz", "x");
        const HandoffPlan plan = UrlHandoff::plan({dir.path()});
        QVERIFY(plan.items.isEmpty());
        QVERIFY(plan.files.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUrlHandoff)
#include "tst_urlhandoff.moc"
