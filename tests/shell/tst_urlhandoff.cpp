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

// The test columns travel in QVariant, which needs the list type to be known. The macro has to
// stand outside any namespace and before the first use of the type, hence the qualified name.
Q_DECLARE_METATYPE(QList<dropvane::HandedOverItem>)

class TestUrlHandoff : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // "items" is what the user named, "files" what would be sent. "informativeStart" is only the
    // beginning of the longer text, because its end is the same for all rows and is checked in
    // texts().
    void texts_data() {
        QTest::addColumn<QList<HandedOverItem>>("items");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("informativeStart");

        // The three values of an item are its path, whether it is a folder, and how many documents
        // it stands for, which is 1 for a single file.
        QTest::newRow("one file") << QList<HandedOverItem>{{"/docs/dana/Rechnung.pdf", false, 1}}
                                  << QStringList{"/docs/dana/Rechnung.pdf"} << "Household"
                                  << "Upload “Rechnung.pdf” to Household (dana@example.org)?"
                                  << "Another program";
        // Without a space name the account stands alone and loses its parentheses.
        QTest::newRow("one file, no space chosen yet")
            << QList<HandedOverItem>{{"/docs/dana/Rechnung.pdf", false, 1}}
            << QStringList{"/docs/dana/Rechnung.pdf"} << ""
            << "Upload “Rechnung.pdf” to dana@example.org?"
            << "Another program";
        QTest::newRow("a folder") << QList<HandedOverItem>{{"/docs/dana/Scans", true, 2}}
                                  << QStringList{"/docs/dana/Scans/a.pdf", "/docs/dana/Scans/b.pdf"}
                                  << "Household"
                                  << "Upload 2 documents in folder “Scans” to Household (dana@example.org)?"
                                  << "“/docs/dana/Scans”, without hidden files";
        // One document in a folder takes the singular but still names the folder, not the file, in
        // the question.
        QTest::newRow("a folder of one")
            << QList<HandedOverItem>{{"/docs/dana/Scans", true, 1}} << QStringList{"/docs/dana/Scans/a.pdf"}
            << "Household"
            << "Upload 1 document in folder “Scans” to Household (dana@example.org)?"
            << "“/docs/dana/Scans”";
        // The root has no last path component to serve as a name, so its whole path "/" is shown
        // instead of empty quotes.
        QTest::newRow("the root folder")
            << QList<HandedOverItem>{{"/", true, 3}} << QStringList{"/a.pdf", "/b.pdf", "/c.pdf"}
            << "Household"
            << "Upload 3 documents in folder “/” to Household (dana@example.org)?"
            << "“/”";
        // The question counts documents, not items: one file and a folder of two make 3.
        QTest::newRow("several") << QList<HandedOverItem>{{"/a/one.pdf", false, 1}, {"/a/Scans", true, 2}}
                                 << QStringList{"/a/one.pdf", "/a/Scans/x.pdf", "/a/Scans/y.pdf"}
                                 << "Household"
                                 << "Upload 3 documents to Household (dana@example.org)?"
                                 << "Another program";
        // Every file is named: none hides behind "and N more".
        QStringList six;
        QList<HandedOverItem> sixItems;
        for (const char *name : {"a", "b", "c", "d", "e", "passport-scan"}) {
            six.append(QStringLiteral("/docs/u/%1.pdf").arg(QLatin1String(name)));
            sixItems.append({six.last(), false, 1});
        }
        QTest::newRow("six files") << sixItems << six << "Household"
                                   << "Upload 6 documents to Household (dana@example.org)?"
                                   << "Another program";
        // Both the file name and the space name hold markup, and both must come through unescaped
        // and unaltered, since the expected text is the literal one.
        QTest::newRow("markup in a name stays text") << QList<HandedOverItem>{{"/tmp/<b>x<b>.pdf", false, 1}}
                                                     << QStringList{"/tmp/<b>x<b>.pdf"} << "<i>S</i>"
                                                     << "Upload “<b>x<b>.pdf” to <i>S</i> (dana@example.org)?"
                                                     << "Another program";
    }
    void texts() {
        QFETCH(QList<HandedOverItem>, items);
        QFETCH(QStringList, files);
        QFETCH(QString, space);
        QFETCH(QString, message);
        QFETCH(QString, informativeStart);
        // The plan is put together by hand, so these paths need not exist. For the same reason the
        // files carry no identity, unlike those that UrlHandoff::plan returns.
        HandoffPlan plan;
        plan.items = items;
        for (const QString &file : files) {
            plan.files.append({QUrl::fromLocalFile(file), std::nullopt});
        }
        // An empty column stands for "no space chosen" and has to become nullopt; an empty string
        // would be a space with an empty name.
        const ConfirmationTexts texts = UrlHandoff::confirmationTexts(
            plan, "dana@example.org", space.isEmpty() ? std::nullopt : std::optional<QString>(space));
        QCOMPARE(texts.message, message);
        QVERIFY2(texts.informativeText.startsWith(informativeStart), qPrintable(texts.informativeText));
        QVERIFY(texts.informativeText.endsWith("Upload only what you meant to send."));
        // The list under the question holds the full path of each file in plan order. A folder
        // appears through its contents, so "/a/Scans" becomes x.pdf and y.pdf.
        QCOMPARE(texts.items, files);
        QCOMPARE(texts.title, "Upload with Dropvane");
        QCOMPARE(texts.confirmButton, "Upload");
        QCOMPARE(texts.cancelButton, "Cancel");
    }

    void planResolvesAndStaysInside() {
        QTemporaryDir outside;
        // The key lies in a second temporary folder, so any link to it from the first one leads
        // outside.
        const QString key = writeFile(outside, "id_ed25519", "secret");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Scans/sub"));
        QVERIFY(QDir(dir.path()).mkpath(".ssh"));
        // Of what Scans will hold, only b.pdf and sub/a.pdf may be planned: notes.xyz is not an
        // accepted kind of file, and invoice.pdf is a link to the key.
        writeFile(dir, "Scans/b.pdf", "x");
        writeFile(dir, "Scans/sub/a.pdf", "x");
        writeFile(dir, "Scans/notes.xyz", "x");
        writeFile(dir, ".ssh/key.pdf", "x");
        QVERIFY(QFile::link(key, dir.filePath("Scans/invoice.pdf")));
        QVERIFY(QFile::link(dir.filePath("Scans"), dir.filePath("link-to-scans")));
        QVERIFY(QFile::link(key, dir.filePath("key.pdf")));
        // Planned paths are canonical, and the temporary folder may itself be reached through a
        // link, so the expected paths have to start from the resolved root.
        const QString root = QFileInfo(dir.path()).canonicalFilePath();

        // Four paths give two items and one missing entry; the hidden folder turns up in neither
        // list.
        const HandoffPlan plan = UrlHandoff::plan({dir.filePath("link-to-scans"), dir.filePath(".ssh"),
                                                   dir.filePath("key.pdf"), dir.filePath("missing.pdf")});
        // The link to the folder is walked as the folder it names; the hidden
        // folder is left out; the link to the key is sent as what it is; a path
        // that names nothing is refused, never sent as its text.
        QCOMPARE(plan.items.size(), 2);
        QCOMPARE(plan.items[0].path, root + "/Scans");
        QVERIFY(plan.items[0].isFolder);
        QCOMPARE(plan.items[0].documents, 2);
        QCOMPARE(plan.items[1].path, QFileInfo(key).canonicalFilePath());
        // A missing path is reported as it was given, because a path that names nothing has no
        // canonical form.
        QCOMPARE(plan.missing, QStringList{dir.filePath("missing.pdf")});
        QList<QUrl> urls;
        for (const IntakeFile &file : plan.files) {
            // The identity is recorded while planning and must name the same path as the URL, so
            // that the file asked about and the file sent can be matched.
            QVERIFY(file.identity);
            QCOMPARE(file.identity->path, file.url.toLocalFile());
            urls.append(file.url);
        }
        // The order is part of the result: first the folder's files, with b.pdf ahead of those in
        // sub, then the key, as the arguments were given.
        QCOMPARE(urls, (QList<QUrl>{QUrl::fromLocalFile(root + "/Scans/b.pdf"),
                                    QUrl::fromLocalFile(root + "/Scans/sub/a.pdf"),
                                    QUrl::fromLocalFile(QFileInfo(key).canonicalFilePath())}));
    }

    // A file named twice in one hand-over, by whatever road, is one document.
    void aFileNamedTwiceIsPlannedOnce() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Scans"));
        const QString inside = writeFile(dir, "Scans/a.pdf", "x");
        QVERIFY(QFile::link(inside, dir.filePath("Scans/again.pdf")));
        // Five names for one file: through its folder, directly, directly again, through a link,
        // and with ".." in the path. They can only be matched once each is resolved.
        const HandoffPlan plan =
            UrlHandoff::plan({dir.filePath("Scans"), inside, inside, dir.filePath("Scans/again.pdf"),
                              dir.path() + "/Scans/../Scans/a.pdf"});
        QCOMPARE(plan.files.size(), 1);
        // The folder comes first and claims the file, so the later names add no items of their
        // own. Its count is 1 because again.pdf inside it is the same document.
        QCOMPARE(plan.items.size(), 1);
        QVERIFY(plan.items[0].isFolder);
        QCOMPARE(plan.items[0].documents, 1);
    }

    // The walk's bound holds for the hand-over, however many folders it names.
    void theBoundIsPerHandover() {
        // Three folders of six files make 18. With a bound of 10, a count that started afresh for
        // each folder would return all 18 and report nothing cut off.
        QTemporaryDir dir;
        QList<QUrl> folders;
        for (int f = 0; f < 3; ++f) {
            const QString folder = QStringLiteral("F%1").arg(f);
            QVERIFY(QDir(dir.path()).mkpath(folder));
            for (int i = 0; i < 6; ++i) {
                writeFile(dir, QStringLiteral("%1/%2.pdf").arg(folder).arg(i), "x");
            }
            folders.append(QUrl::fromLocalFile(dir.filePath(folder)));
        }
        // Each folder alone is within the bound of 10; together they are not.
        const FileIntake::Batch batch = FileIntake::take(folders, FileIntake::Links::follow, 10);
        QVERIFY(batch.truncated);
        // As many entries visited as files returned: the folders handed over do not use up the
        // bound themselves.
        QCOMPARE(batch.visited, 10);
        QCOMPARE(batch.files.size(), 10);
        // The counter-check: 6 files under the same bound come back complete.
        QCOMPARE(FileIntake::take({folders[0]}, FileIntake::Links::follow, 10).files.size(), 6);
    }

    void anEmptyFolderPlansNothing() {
        QTemporaryDir dir;
        // The folder is not empty on disk, it only holds nothing that can be uploaded. It is then
        // dropped altogether instead of being listed with 0 documents.
        writeFile(dir, "notes.xyz", "x");
        const HandoffPlan plan = UrlHandoff::plan({dir.path()});
        QVERIFY(plan.items.isEmpty());
        QVERIFY(plan.files.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUrlHandoff)
#include "tst_urlhandoff.moc"
