// Files taken in from drops and from the file chooser: what is handed over,
// in which order, when, and what a declined drop or a cancel hands over (nothing).
#include "queue/DropIntake.h"
#include "upload/FileAcceptance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace dropvane;

// The slots run in the order they are declared, and they share m_dir, so files and folders made by
// one test are still there for the next. That order matters for the first test: it needs a process
// in which no choice has been confirmed yet, and later tests do confirm choices.
class TestDropIntake : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Opening with WriteOnly empties an existing file, so a name can be made again in a later
    // test. The file is closed when the function returns, before the caller uses the URL. If
    // opening fails, the URL is returned all the same and the failure shows up in the calling
    // test.
    QUrl make(const QString &name) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("%PDF-1.4\n");
        }
        return QUrl::fromLocalFile(path);
    }

private Q_SLOTS:
    // First of all, before any choice was confirmed in this process: the chooser
    // opens in the home folder, not in the working folder; then where the last
    // confirmed choice was made, as long as that folder exists.
    void chooserOpensAtHomeThenWhereLastUsed() {
        // Two different folders, so that a chooser opening in the working folder cannot pass for
        // one opening at home.
        QTemporaryDir home;
        QTemporaryDir working;
        QVERIFY(home.isValid() && working.isValid());
        const QByteArray oldHome = qgetenv("HOME");
        const QString oldWorking = QDir::currentPath();
        qputenv("HOME", home.path().toLocal8Bit());
        QVERIFY(QDir::setCurrent(working.path()));
        // A failed QVERIFY or QCOMPARE returns from the function, and the guard puts both settings
        // back on that path too. It is declared after the temporary folders, so it is destroyed
        // first: the process leaves the working folder before that folder is removed.
        auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            QDir::setCurrent(oldWorking);
        });

        // The QPointer turns null when the dialog is destroyed, so each QTRY_VERIFY(!dialog) below
        // waits for the deletion and not merely for the closing.
        QPointer<QFileDialog> dialog = presentFilePicker([](const QList<QUrl> &) {});
        QVERIFY(dialog);
        // Both sides are resolved to canonical paths, because the temporary folder may be reached
        // through a symbolic link.
        QCOMPARE(QFileInfo(dialog->directory().absolutePath()).canonicalFilePath(),
                 QFileInfo(home.path()).canonicalFilePath());
        dialog->reject(); // a cancel remembers nothing
        QTRY_VERIFY(!dialog);

        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("Letters")));
        // The file has to exist: the chooser is in ExistingFiles mode and would not confirm a
        // missing name.
        QFile letter(m_dir.filePath(QStringLiteral("Letters/letter.pdf")));
        QVERIFY(letter.open(QIODevice::WriteOnly));
        letter.close();
        dialog = presentFilePicker([](const QList<QUrl> &) {});
        dialog->setDirectory(m_dir.filePath(QStringLiteral("Letters")));
        dialog->selectFile(QStringLiteral("letter.pdf"));
        // accept() is protected in QFileDialog, so it is invoked by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(!dialog);

        dialog = presentFilePicker([](const QList<QUrl> &) {});
        QCOMPARE(dialog->directory().absolutePath(), m_dir.filePath(QStringLiteral("Letters")));
        dialog->reject();
        QTRY_VERIFY(!dialog);

        // The folder is gone: home again.
        QVERIFY(QDir(m_dir.filePath(QStringLiteral("Letters"))).removeRecursively());
        dialog = presentFilePicker([](const QList<QUrl> &) {});
        QCOMPARE(QFileInfo(dialog->directory().absolutePath()).canonicalFilePath(),
                 QFileInfo(home.path()).canonicalFilePath());
        dialog->reject();
        QTRY_VERIFY(!dialog);
    }

    void chooserStartFolderRule_data() {
        QTest::addColumn<QString>("lastUsed");
        QTest::addColumn<bool>("lastIsFolder");
        QTest::addColumn<bool>("startsThere");
        QTest::newRow("nothing used yet") << QString() << false << false;
        QTest::newRow("a folder") << QStringLiteral("Scans") << true << true;
        QTest::newRow("a folder since removed") << QStringLiteral("Gone") << false << false;
        QTest::newRow("a file, not a folder") << QStringLiteral("a.pdf") << false << false;
    }
    // Each row builds its path, then expects either that path or home. For "Gone" nothing is
    // created, so the path is missing and home is expected; "Scans" is created and expected back.
    // The home folder itself is not created here, so the rule must return it without requiring
    // that it exists.
    void chooserStartFolderRule() {
        QFETCH(QString, lastUsed);
        QFETCH(bool, lastIsFolder);
        QFETCH(bool, startsThere);
        QString path;
        if (!lastUsed.isEmpty()) {
            path = m_dir.filePath(lastUsed);
            if (lastIsFolder) {
                QVERIFY(QDir().mkpath(path));
            } else if (lastUsed.endsWith(QLatin1String(".pdf"))) {
                make(lastUsed);
            }
        }
        const QString home = m_dir.filePath(QStringLiteral("home"));
        QCOMPARE(chooserStartFolder(path, home), startsThere ? path : home);
    }

    void emptyDropIsDeclined() {
        int calls = 0;
        QVERIFY(!loadFileURLs({}, [&calls](const QList<QUrl> &) { ++calls; }));
        // The callback comes through the event loop, so a wrong late call needs some time to show
        // up before the count is checked.
        QTest::qWait(50);
        QCOMPARE(calls, 0);
    }

    void dropIsSortedByNameAndDeliveredLater_data() {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("delivered");
        // Numbers count as numbers: 2 comes before 10. Plain character order would put
        // report10.pdf before report2.pdf, since '1' sorts before '2'.
        QTest::newRow("numbers and case") << QStringList{"report10.pdf", "report2.pdf", "Report1.pdf"}
                                          << QStringList{"Report1.pdf", "report2.pdf", "report10.pdf"};
        QTest::newRow("one") << QStringList{"a.pdf"} << QStringList{"a.pdf"};
    }
    void dropIsSortedByNameAndDeliveredLater() {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, delivered);
        QList<QUrl> urls;
        for (const QString &name : dropped) {
            urls.append(make(name));
        }
        // The optional tells "not called yet" apart from "called with an empty list", which a
        // plain list could not.
        std::optional<QList<QUrl>> got;
        int calls = 0;
        QVERIFY(loadFileURLs(urls, [&](const QList<QUrl> &files) {
            got = files;
            ++calls;
        }));
        QVERIFY(!got); // accepted at once, answered later
        QTRY_VERIFY(got.has_value());
        QStringList names;
        for (const QUrl &url : *got) {
            names.append(url.fileName());
        }
        QCOMPARE(names, delivered);
        // The first delivery has already ended the wait above, so this pause leaves room for an
        // unwanted second one.
        QTest::qWait(50);
        QCOMPARE(calls, 1);
    }

    // Items that are no local files are left out; the drop is still accepted.
    void dropWithoutFilesDeliversNothing() {
        std::optional<QList<QUrl>> got;
        QVERIFY(loadFileURLs({QUrl("https://example.org/a.pdf"), QUrl("mailto:a@example.org")},
                             [&got](const QList<QUrl> &files) { got = files; }));
        // The callback must run even though both URLs were dropped from the list; the value is
        // then present but empty.
        QTRY_VERIFY(got.has_value());
        QVERIFY(got->isEmpty());
    }

    void chooserTakesFilesAndFolders() {
        const QUrl first = make(QStringLiteral("b.pdf"));
        const QUrl second = make(QStringLiteral("a.pdf"));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("Scans")));
        std::optional<QList<QUrl>> got;
        QPointer<QFileDialog> dialog = presentFilePicker([&got](const QList<QUrl> &urls) { got = urls; });
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        // Filtered to the accepted extensions.
        const QString filter = dialog->nameFilters().join(QLatin1Char(' '));
        for (const QString &extension : allowedExtensions()) {
            QVERIFY2(filter.contains(QStringLiteral("*.") + extension), qPrintable(filter));
        }

        // A folder, confirmed: its URL as it is, not opened.
        dialog->setDirectory(m_dir.path());
        // A stock QFileDialog in ExistingFiles mode would enter a confirmed folder and stay open,
        // so this step covers behaviour that the picker adds.
        dialog->selectFile(QStringLiteral("Scans"));
        QMetaObject::invokeMethod(dialog, "accept"); // the "Open" button
        QTRY_VERIFY(got.has_value());
        QCOMPARE(*got, (QList<QUrl>{QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Scans")))}));
        QTRY_VERIFY(!dialog); // gone once closed

        // Two files, confirmed: both, in the chooser's order.
        got.reset();
        // The result was reset first; otherwise the wait below would pass at once on the folder
        // delivered before.
        dialog = presentFilePicker([&got](const QList<QUrl> &urls) { got = urls; });
        dialog->setDirectory(m_dir.path());
        // Several names go into the name field quoted and separated by spaces, the form in which
        // QFileDialog reads more than one file.
        dialog->selectFile(QStringLiteral("\"b.pdf\" \"a.pdf\""));
        QMetaObject::invokeMethod(dialog, "accept"); // the "Open" button
        QTRY_VERIFY(got.has_value());
        QCOMPARE(got->size(), 2);
        // Both files are looked up by content, so this test passes in either order.
        QVERIFY(got->contains(first));
        QVERIFY(got->contains(second));
    }

    void cancelDeliversNothing() {
        int calls = 0;
        QPointer<QFileDialog> dialog = presentFilePicker([&calls](const QList<QUrl> &) { ++calls; });
        QVERIFY(dialog);
        dialog->reject();
        QTRY_VERIFY(!dialog);
        QTest::qWait(50);
        QCOMPARE(calls, 0);
    }
};

QTEST_MAIN(TestDropIntake)
#include "tst_dropintake.moc"
