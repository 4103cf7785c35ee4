// The menus Dolphin, Nemo and Thunar read from files, matched against real
// files by each manager's own rules, read here as the managers apply them:
// KIO's service-menu types (every selected item's type, by the same
// shared-mime-info database through QMimeDatabase, in or inheriting a listed
// type and neither in nor inheriting an excluded one; the protocol), Nemo's
// action conditions (every name ends in a listed extension, then the exec
// condition run with the selected paths), and Thunar's (every item of a listed
// kind and matching a name pattern). Then the command each would run, run as
// it would run it, on a private bus with a stand-in application and
// notification server.
#include "NotificationServiceFixture.h"
#include "StandInApplication.h"
#include "ThunarAction.h"

#include <glib.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using dropvane::finderhandoff::ThunarAction;
using dropvane::test::NotificationServiceFixture;
using dropvane::test::StandInApplication;

namespace {

// A desktop-entry style file: group -> key -> raw value.
using KeyFile = QMap<QString, QMap<QString, QString>>;

// Reads the file afresh on each call and keeps values raw, with no unescaping and no handling of
// localized keys. A file that can't be opened gives an empty map, so later lookups yield empty
// strings and the callers answer "not offered" instead of crashing. A key repeated within a group
// keeps its last value.
KeyFile readKeyFile(const QString &path) {
    KeyFile groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return groups;
    }
    QString group;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        // Tested before the '=' search, so a header that contains '=' is still a header. "[Nemo
        // Action]" loses one character at each end and becomes "Nemo Action".
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        // Splits at the first '=' only, so a value may contain further ones: "Exec=tool --mode=x"
        // gives the key "Exec" and the value "tool --mode=x". A line with no '=' (-1) or an empty
        // key (0) is dropped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0) {
            groups[group][line.left(equals).trimmed()] = line.mid(equals + 1).trimmed();
        }
    }
    return groups;
}

// Empty items are dropped, so a closing separator as in "a;b;" yields two items, not three.
// nemoOffers() depends on this: an empty extension would be the ending of every name and match
// everything.
QStringList listOf(const QString &value, QChar separator) {
    QStringList items;
    for (const QString &item : value.split(separator)) {
        if (!item.trimmed().isEmpty()) {
            items.append(item.trimmed());
        }
    }
    return items;
}

// KIO's reading of one service-menu type against one item's type.
bool kioTypeMatches(const QStringList &types, const QMimeType &itemType, bool isFile) {
    // The first listed type that fits decides, and an empty list matches nothing. dolphinOffers()
    // therefore needs a non-empty accepted list, while an empty excluded list merely excludes
    // nothing.
    for (const QString &type : types) {
        if (type == itemType.name() || type == QLatin1String("all/all")) {
            return true;
        }
        // These names stand for any file, so they are limited by isFile; "all/all" above also
        // takes folders.
        if (isFile && (type == QLatin1String("allfiles") || type == QLatin1String("all/allfiles") ||
                       type == QLatin1String("application/octet-stream"))) {
            return true;
        }
        // True for ancestors and aliases as well as the type itself. C source is a kind of
        // text/plain, so listing text/plain alone would bring in main.c, which is why the excluded
        // list is needed beside the accepted one.
        if (itemType.inherits(type)) {
            return true;
        }
        if (type.endsWith(QLatin1String("/*")) &&
            itemType.name().startsWith(type.section(QLatin1Char('/'), 0, 0))) {
            return true;
        }
    }
    return false;
}

} // namespace

class TestStaticMenus : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Set in initTestCase(); filePath() gives useful paths only after that.
    QString m_files;
    // Written by ThunarAction::install() in initTestCase(), then read back by thunarOffers() and
    // thunarCommand(), so the Thunar tests cover what the installer really produces.
    QString m_thunarFile;
    QMimeDatabase m_mime;

    QString filePath(const QString &name) const { return m_files + QLatin1Char('/') + name; }
    // Keeps the order of the names, which the hand-over test compares with what the application
    // receives.
    QStringList pathsOf(const QStringList &names) const {
        QStringList paths;
        for (const QString &name : names) {
            paths.append(filePath(name));
        }
        return paths;
    }

    bool dolphinOffers(const QStringList &paths) {
        const KeyFile entry = readKeyFile(QStringLiteral(DROPVANE_DOLPHIN_MENU));
        const auto main = entry.value(QStringLiteral("Desktop Entry"));
        // An exact comparison: a missing key or a longer list such as "file;smb" hides the item
        // here and makes the positive rows fail.
        if (main.value(QStringLiteral("X-KDE-Protocols")) != QLatin1String("file")) {
            return false; // the files here are local; another protocol list would be a change to check
        }
        // KIO reads MimeType as an XDG list and ExcludeServiceTypes as a KConfig (comma) list.
        const QStringList types = listOf(main.value(QStringLiteral("MimeType")), QLatin1Char(';'));
        const QStringList excluded =
            listOf(main.value(QStringLiteral("ExcludeServiceTypes")), QLatin1Char(','));
        // Without this, an empty selection would skip the loop below and count as offered.
        if (types.isEmpty() || paths.isEmpty()) {
            return false;
        }
        for (const QString &path : paths) {
            const QFileInfo info(path);
            // The default matching uses both the name and the contents, and gives a folder
            // inode/directory whatever its name. Album.pdf the folder is therefore not taken for a
            // PDF.
            const QMimeType type = m_mime.mimeTypeForFile(info);
            // Both lists are applied to each item, and one failure settles it: Report.pdf with
            // clip.mp4 passes on the first path and is refused on the second.
            if (!kioTypeMatches(types, type, info.isFile()) ||
                kioTypeMatches(excluded, type, info.isFile())) {
                return false;
            }
        }
        return true;
    }

    bool nemoOffers(const QStringList &paths) {
        const auto action =
            readKeyFile(QStringLiteral(DROPVANE_NEMO_ACTION)).value(QStringLiteral("Nemo Action"));
        // An unreadable action file ends here too, since its Selection is then empty.
        if (action.value(QStringLiteral("Selection")).toLower() != QLatin1String("notnone") ||
            paths.isEmpty()) {
            return false;
        }
        const QStringList extensions = listOf(action.value(QStringLiteral("Extensions")), QLatin1Char(';'));
        for (const QString &path : paths) {
            // Name and extension are both lowercased, so SCAN.PDF becomes "scan.pdf" and fits an
            // entry for PDF in either case.
            const QString name = QFileInfo(path).fileName().toLower();
            const bool isDir = QFileInfo(path).isDir();
            bool matched = false;
            for (const QString &extension : extensions) {
                const QString lower = extension.toLower();
                // Besides the three keywords, an entry is compared as a plain ending and no dot is
                // added: ".pdf" does not match notapdf, but "pdf" would. The ending test ignores
                // whether the item is a folder, so Album.pdf can pass it and must then be turned
                // away by the exec condition.
                matched = matched || (lower == QLatin1String("dir") && isDir) ||
                          (lower == QLatin1String("nodirs") && !isDir) ||
                          (lower == QLatin1String("none") && !name.contains(QLatin1Char('.'))) ||
                          name.endsWith(lower);
            }
            if (!matched) {
                return false;
            }
        }
        // "exec COMMAND": Nemo 5.6 runs COMMAND with its tokens expanded (%F: each
        // selected path, one argument each) and nothing else; exit 0 shows the item.
        for (const QString &condition :
             listOf(action.value(QStringLiteral("Conditions")), QLatin1Char(';'))) {
            // Failing on unknown conditions makes a newly added kind show up as failing rows until
            // it is modelled here.
            if (!condition.startsWith(QLatin1String("exec "))) {
                return false; // a condition this reading does not know
            }
            // Skips the five characters of "exec ". The words are split before the paths go in, so
            // a path with spaces stays one argument.
            const QStringList words = QProcess::splitCommand(condition.mid(5));
            if (words.isEmpty()) {
                return false;
            }
            QStringList arguments;
            // The first word, the program's name, is left out because the built command takes its
            // place below.
            for (const QString &word : words.mid(1)) {
                // Only a word that is exactly %F is expanded; inside a longer word it is passed on
                // unchanged.
                if (word == QLatin1String("%F")) {
                    arguments += paths;
                } else {
                    arguments += word;
                }
            }
            // The action names the installed program; the test runs the built one.
            QProcess check;
            check.start(QStringLiteral(DROPVANE_OFFERS_COMMAND), arguments);
            if (!check.waitForFinished(20'000) || check.exitStatus() != QProcess::NormalExit ||
                check.exitCode() != 0) {
                return false;
            }
        }
        return true;
    }

    bool thunarOffers(const QStringList &paths) {
        QFile file(m_thunarFile);
        if (!file.open(QIODevice::ReadOnly) || paths.isEmpty()) {
            return false;
        }
        QXmlStreamReader xml(&file);
        QString uniqueId, command, range;
        QStringList patterns, kinds;
        bool inOurs = false;
        bool offered = false;
        // Walks through all actions in the file and judges only the one with our unique id. If
        // that id occurred more than once, the last occurrence would decide.
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("action")) {
                // Cleared at each start tag so that an action lacking an element does not inherit
                // it from the one before.
                uniqueId.clear(), command.clear(), range.clear(), patterns.clear(), kinds.clear();
                inOurs = true;
            } else if (xml.isStartElement() && inOurs) {
                const QString name = xml.name().toString();
                if (name == QLatin1String("unique-id")) {
                    // readElementText() also moves past the closing tag, so the loop goes on with
                    // the next sibling.
                    uniqueId = xml.readElementText().trimmed();
                } else if (name == QLatin1String("command")) {
                    command = xml.readElementText().trimmed();
                } else if (name == QLatin1String("range")) {
                    range = xml.readElementText().trimmed();
                } else if (name == QLatin1String("patterns")) {
                    patterns = listOf(xml.readElementText(), QLatin1Char(';'));
                } else if (name.endsWith(QLatin1String("-files")) || name == QLatin1String("directories")) {
                    // The element's own name is kept as the kind, for example "image-files", in
                    // the same spelling that thunarItemMatches() builds from the type.
                    kinds.append(name);
                }
            } else if (xml.isEndElement() && xml.name() == QLatin1String("action")) {
                inOurs = false;
                // Judged at the closing tag because the id, command, patterns and kinds may come
                // in any order inside the action.
                if (uniqueId == ThunarAction::uniqueId.data()) {
                    offered = thunarItemMatches(paths, command, range, patterns, kinds);
                }
            }
        }
        // A parse error anywhere, even after our action, counts as not offered.
        return !xml.hasError() && offered;
    }

    // The command of our action in the Thunar file.
    QString thunarCommand() {
        // Unlike thunarOffers(), this returns at the first action with our id. An unreadable file
        // or a missing action gives an empty string, which commandFor() turns into an empty list.
        QFile file(m_thunarFile);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QXmlStreamReader xml(&file);
        QString uniqueId, command;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("unique-id")) {
                uniqueId = xml.readElementText().trimmed();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("command")) {
                command = xml.readElementText().trimmed();
            } else if (xml.isEndElement() && xml.name() == QLatin1String("action")) {
                if (uniqueId == ThunarAction::uniqueId.data()) {
                    return command;
                }
                // Keeps another action's command from being paired with our id when an element is
                // missing.
                uniqueId.clear(), command.clear();
            }
        }
        return {};
    }

    bool thunarItemMatches(const QStringList &paths, const QString &command, const QString &range,
                           const QStringList &patterns, const QStringList &kinds) {
        // A command without %F can take one item at most, so a larger selection is refused.
        if (!command.contains(QLatin1String("%F")) && paths.size() > 1) {
            return false;
        }
        // "2-5" allows two to five items. An empty range or "*" does not split into two parts and
        // sets no limit.
        const QStringList limits = range.split(QLatin1Char('-'));
        if (limits.size() == 2 && (paths.size() < limits[0].toInt() || paths.size() > limits[1].toInt())) {
            return false;
        }
        for (const QString &path : paths) {
            const QFileInfo info(path);
            // Thunar's kinds, from the item's type.
            const QString type = m_mime.mimeTypeForFile(info).name();
            // The fallback for types outside the four families below: application/pdf ends as
            // "other-files", image/jpeg as "image-files" and inode/directory as "directories".
            QString kind = QStringLiteral("other-files");
            if (type == QLatin1String("inode/directory")) {
                kind = QStringLiteral("directories");
            } else {
                for (const char *prefix : {"audio", "image", "text", "video"}) {
                    if (type.startsWith(QLatin1String(prefix) + QLatin1Char('/'))) {
                        kind = QLatin1String(prefix) + QStringLiteral("-files");
                    }
                }
            }
            // This is what keeps Album.pdf out: its name would fit a PDF pattern, but its kind is
            // "directories".
            if (!kinds.contains(kind)) {
                return false;
            }
            // Held in a variable so that constData() stays valid through the loop over the
            // patterns.
            const QByteArray name = info.fileName().toUtf8();
            bool matched = false;
            for (const QString &pattern : patterns) {
                // The pattern must cover the whole name and is case-sensitive: "*.pdf" fits
                // Report.pdf but not SCAN.PDF, so capitals need a pattern of their own. An empty
                // pattern list matches nothing.
                matched = matched || g_pattern_match_simple(pattern.toUtf8().constData(), name.constData());
            }
            if (!matched) {
                return false;
            }
        }
        return true;
    }

    // Any name other than the first two is treated as Thunar, so the manager strings in the data
    // rows must be spelled exactly as here.
    bool offers(const QString &manager, const QStringList &paths) {
        if (manager == QLatin1String("Dolphin")) {
            return dolphinOffers(paths);
        }
        if (manager == QLatin1String("Nemo")) {
            return nemoOffers(paths);
        }
        return thunarOffers(paths);
    }

    // The manager's command line for `paths`: "%F" becomes one argument per path.
    QStringList commandFor(const QString &manager, const QStringList &paths) {
        QString exec;
        if (manager == QLatin1String("Dolphin")) {
            // The group name must equal the action's id in the menu file; after a rename there,
            // the lookup gives an empty command.
            exec = readKeyFile(QStringLiteral(DROPVANE_DOLPHIN_MENU))
                       .value(QStringLiteral("Desktop Action addToDropvane"))
                       .value(QStringLiteral("Exec"));
        } else if (manager == QLatin1String("Nemo")) {
            exec = readKeyFile(QStringLiteral(DROPVANE_NEMO_ACTION))
                       .value(QStringLiteral("Nemo Action"))
                       .value(QStringLiteral("Exec"));
        } else {
            exec = thunarCommand();
        }
        QStringList command;
        // Split first, expanded afterwards: "tool %F" with two paths becomes three arguments,
        // whatever spaces the paths contain.
        for (const QString &word : QProcess::splitCommand(exec)) {
            if (word == QLatin1String("%F")) {
                command.append(paths);
            } else {
                command.append(word);
            }
        }
        return command;
    }

    // Runs `command` as the manager does: its program found on PATH, which
    // here leads to the built one, or named by its path (Thunar's).
    int run(QStringList command) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The built command's directory goes in front of the existing PATH, so it wins over an
        // installed copy while other programs are still found.
        environment.insert(QStringLiteral("PATH"),
                           QFileInfo(QStringLiteral(DROPVANE_HANDOFF_COMMAND)).path() + QLatin1Char(':') +
                               environment.value(QStringLiteral("PATH")));
        process.setProcessEnvironment(environment);
        // Needs a non-empty command, so the manager's Exec or command entry must have been found
        // first.
        const QString program = command.takeFirst();
        // Resolving symbolic links on both sides lets a differently written path to the same
        // program pass. A path that does not exist resolves to an empty string and is refused.
        const QString built = QFileInfo(QStringLiteral(DROPVANE_HANDOFF_COMMAND)).canonicalFilePath();
        if (program != QLatin1String("dropvane-handoff") && QFileInfo(program).canonicalFilePath() != built) {
            return -1;
        }
        // Always starts the built program; the word from the menu was only checked above.
        process.start(QStringLiteral(DROPVANE_HANDOFF_COMMAND), command);
        if (!process.waitForStarted(20'000)) {
            return -1;
        }
        // The stand-ins answer from this event loop.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 40'000)) {
            // Leaving here destroys the QProcess, which kills a command that is still running.
            return -1;
        }
        // -1 covers crashes, timeouts and a wrong program, so none of them can pass for the exit
        // codes 0, 1 and 2 that the tests expect.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Replaces an existing file of that name. The size comes from the byte array, so contents with
    // zero bytes are written whole, and a short write fails the check.
    void write(const QString &name, const QByteArray &contents) {
        QFile file(filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), contents.size());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        m_files = m_root.filePath(QStringLiteral("files"));
        // mkpath() also creates the parent "files" directory, so this must come before the first
        // write(). Album.pdf is a folder on purpose, to catch matching by name alone.
        QVERIFY(QDir().mkpath(filePath(QStringLiteral("Album.pdf"))));
        QVERIFY(QDir().mkpath(filePath(QStringLiteral("Folder"))));
        const QByteArray pdf("%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n%%EOF\n");
        write(QStringLiteral("Report.pdf"), pdf);
        write(QStringLiteral("Invoice.pdf"), pdf);
        write(QStringLiteral("SCAN.PDF"), pdf);
        write(QStringLiteral("Photo.jpg"),
              QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9"));
        // The same bytes as raw.dng below, so only the name tells the two apart; one must be
        // offered and the other not.
        write(QStringLiteral("Page.tif"), QByteArray::fromHex("49492a0008000000000000000000"));
        write(QStringLiteral("Letter.docx"), QByteArray::fromHex("504b030414000000000000000000"));
        write(QStringLiteral("Notes.txt"), "Shopping list\n");
        write(QStringLiteral("Letter.rtf"), "{\\rtf1\\ansi Hello}\n");
        write(QStringLiteral("x.csv"), "a,b\n1,2\n");
        write(QStringLiteral("README.md"), "# Title\n");
        write(QStringLiteral("build.log"), "started\n");
        write(QStringLiteral("main.c"), "int main(void) { return 0; }\n");
        write(QStringLiteral("tool.py"), "print('hi')\n");
        write(QStringLiteral("run.sh"), "#!/bin/sh\necho hi\n");
        write(QStringLiteral("data.xml"), "<?xml version=\"1.0\"?><a/>\n");
        write(QStringLiteral("page.html"), "<!DOCTYPE html><html></html>\n");
        write(QStringLiteral("logo.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
        write(QStringLiteral("raw.dng"), QByteArray::fromHex("49492a0008000000000000000000"));
        write(QStringLiteral("clip.mp4"), QByteArray::fromHex("0000001866747970") + "mp42");
        // PDF contents under a name with no extension, to show which managers go by the name.
        write(QStringLiteral("notapdf"), pdf);

        // Thunar's action as the installer adds it for a user with no actions yet.
        m_thunarFile = m_root.filePath(QStringLiteral("config/Thunar/uca.xml"));
        // No file exists at this path yet, hence the expected result "added". The command is built
        // from the full path of the built program, which is why run() accepts a path as well as
        // the bare name.
        QCOMPARE(ThunarAction::install(m_thunarFile.toStdString(), {},
                                       ThunarAction::commandFor(DROPVANE_HANDOFF_COMMAND))
                     .result,
                 ThunarAction::Result::added);
    }

    void offeredWhereTheManagersMatch_data() {
        QTest::addColumn<QString>("manager");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("offered");
        for (const QString &manager :
             {QStringLiteral("Dolphin"), QStringLiteral("Nemo"), QStringLiteral("Thunar")}) {
            const auto row = [&](const char *what, const QStringList &names, bool offered) {
                // Puts the manager in front of the row name, as in "Nemo: a PDF", so that the
                // names stay distinct across the three passes.
                QTest::addRow("%s: %s", qPrintable(manager), what) << manager << names << offered;
            };
            row("a PDF", {QStringLiteral("Report.pdf")}, true);
            row("two PDFs", {QStringLiteral("Report.pdf"), QStringLiteral("Invoice.pdf")}, true);
            row("a PDF in capitals", {QStringLiteral("SCAN.PDF")}, true);
            // One mixed selection, so each type has to be accepted beside the others. For Thunar
            // it spans several kinds: Photo.jpg is an image, Notes.txt is text and Letter.docx
            // falls under the other files.
            row("the other accepted types",
                {QStringLiteral("Photo.jpg"), QStringLiteral("Page.tif"), QStringLiteral("Letter.docx"),
                 QStringLiteral("Notes.txt"), QStringLiteral("Letter.rtf")},
                true);
            row("folder Album.pdf", {QStringLiteral("Album.pdf")}, false);
            row("a folder", {QStringLiteral("Folder")}, false);
            row("x.csv", {QStringLiteral("x.csv")}, false);
            // Near misses: several of these are plain text underneath and would slip in through
            // inheritance from text/plain, while others share a family such as image with an
            // accepted type.
            for (const char *name : {"README.md", "build.log", "main.c", "tool.py", "run.sh", "data.xml",
                                     "page.html", "logo.svg", "raw.dng", "clip.mp4"}) {
                row(name, {QString::fromLatin1(name)}, false);
            }
            // Every item must match in these managers, so a film beside a PDF hides the item.
            row("a PDF and a film", {QStringLiteral("Report.pdf"), QStringLiteral("clip.mp4")}, false);
        }
        // Nemo and Thunar match names; a PDF without the ending is not offered by them.
        QTest::newRow("Nemo: a PDF named without extension")
            << QStringLiteral("Nemo") << QStringList{QStringLiteral("notapdf")} << false;
        QTest::newRow("Thunar: a PDF named without extension")
            << QStringLiteral("Thunar") << QStringList{QStringLiteral("notapdf")} << false;
    }
    void offeredWhereTheManagersMatch() {
        QFETCH(QString, manager);
        QFETCH(QStringList, names);
        QFETCH(bool, offered);
        QCOMPARE(offers(manager, pathsOf(names)), offered);
    }

    // No type that merely inherits an accepted one gets the Dolphin item,
    // whatever its name: every such type the database knows.
    void dolphinLeavesOutEveryInheritingType() {
        const QStringList accepted = listOf(readKeyFile(QStringLiteral(DROPVANE_DOLPHIN_MENU))
                                                .value(QStringLiteral("Desktop Entry"))
                                                .value(QStringLiteral("MimeType")),
                                            QLatin1Char(';'));
        const QStringList excluded = listOf(readKeyFile(QStringLiteral(DROPVANE_DOLPHIN_MENU))
                                                .value(QStringLiteral("Desktop Entry"))
                                                .value(QStringLiteral("ExcludeServiceTypes")),
                                            QLatin1Char(','));
        // Counts every known type that the menu does not list by name, whether or not it inherits
        // from a listed one.
        int inheriting = 0;
        for (const QMimeType &type : m_mime.allMimeTypes()) {
            // The same test dolphinOffers() applies, with every type treated as that of a file.
            // text/csv, for instance, inherits text/plain, so it or one of its parents must be
            // among the excluded types.
            const bool offered =
                kioTypeMatches(accepted, type, true) && !kioTypeMatches(excluded, type, true);
            // Compares canonical names. A type listed in the menu under an alias would land in the
            // other branch and fail there as offered, so MimeType has to use the database's own
            // names.
            if (accepted.contains(type.name())) {
                QVERIFY2(offered, qPrintable(type.name()));
            } else {
                ++inheriting;
                QVERIFY2(!offered, qPrintable(type.name()));
            }
        }
        QVERIFY(inheriting > 200); // the database was there to be read
    }

    void clickHandsBothFilesOverInOrder_data() {
        QTest::addColumn<QString>("manager");
        for (const QString &manager :
             {QStringLiteral("Dolphin"), QStringLiteral("Nemo"), QStringLiteral("Thunar")}) {
            QTest::newRow(qPrintable(manager)) << manager;
        }
    }
    void clickHandsBothFilesOverInOrder() {
        QFETCH(QString, manager);
        // Deliberately not in alphabetical order, so a hand-over that sorted the files would fail
        // the comparison below.
        const QStringList paths = pathsOf({QStringLiteral("Report.pdf"), QStringLiteral("Invoice.pdf")});
        QVERIFY(offers(manager, paths));
        StandInApplication application;
        QVERIFY(application.start());
        NotificationServiceFixture notifications(QDBusConnection::sessionBus());
        QVERIFY(notifications.start());
        QCOMPARE(run(commandFor(manager, paths)), 0);
        // One call for the whole selection, not one per file.
        QCOMPARE(application.calls.size(), 1);
        QCOMPARE(application.calls.constFirst().action, QStringLiteral("add-files"));
        // The outer list holds a single parameter, which is itself the list of both paths in
        // selection order.
        QCOMPARE(application.calls.constFirst().parameter, QVariantList{paths});
        QVERIFY(notifications.calls.isEmpty());
    }

    // Where a manager shows the item but nothing can go (Dolphin cannot tell
    // .heif from .heic: one type has both), the click says why.
    void refusedClickIsNotified_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("summary");
        QTest::newRow("x.csv")
            << QStringList{QStringLiteral("x.csv")}
            << QStringLiteral("Dropvane can't send \u201cx.csv\u201d: not a file type Dropvane reads");
        QTest::newRow("a HEIF photo")
            << QStringList{QStringLiteral("photo.heif")}
            << QStringLiteral("Dropvane can't send \u201cphoto.heif\u201d: not a file type "
                              "Dropvane reads");
        QTest::newRow("folder Album.pdf")
            << QStringList{QStringLiteral("Album.pdf")}
            << QStringLiteral(
                   "Dropvane can't send \u201cAlbum.pdf\u201d: a folder, not a file Dropvane reads");
        // With several refused files the summary names the first and counts the rest: two names
        // give "x.csv" and "1 other file".
        QTest::newRow("two refused") << QStringList{QStringLiteral("x.csv"), QStringLiteral("main.c")}
                                     << QStringLiteral(
                                            "Dropvane can't send \u201cx.csv\u201d and 1 other file: not "
                                            "file types Dropvane reads");
    }
    void refusedClickIsNotified() {
        QFETCH(QStringList, names);
        QFETCH(QString, summary);
        // Needed by the HEIF row only, but written again for each row, which is harmless because
        // the file is replaced.
        write(QStringLiteral("photo.heif"), QByteArray::fromHex("0000001c6674797068656963"));
        // Only the HEIF row claims that Dolphin shows the item. The other rows give the command
        // files its menu leaves out, to test the command's own refusal.
        if (names == QStringList{QStringLiteral("photo.heif")}) {
            QVERIFY(dolphinOffers(pathsOf(names))); // shown by Dolphin, so the notice is what the user gets
        }
        // Running even though nothing should reach it: this separates a refusal, exit code 1, from
        // an unreachable application, exit code 2, and lets the test prove that no call was made.
        StandInApplication application;
        QVERIFY(application.start());
        NotificationServiceFixture notifications(QDBusConnection::sessionBus());
        QVERIFY(notifications.start());
        QCOMPARE(run(commandFor(QStringLiteral("Dolphin"), pathsOf(names))), 1);
        QVERIFY(application.calls.isEmpty());
        QCOMPARE(notifications.calls.size(), 1);
        QCOMPARE(notifications.calls.constFirst().appName, QStringLiteral("Dropvane"));
        QCOMPARE(notifications.calls.constFirst().summary, summary);
        // Checks only the beginning, so the list of supported files can grow without changing this
        // test.
        QVERIFY(notifications.calls.constFirst().body.startsWith(QStringLiteral("Supported files: PDF")));
    }

    void unreachableApplicationIsNotified() {
        // No stand-in owns the application's name and the private bus cannot start one.
        NotificationServiceFixture notifications(QDBusConnection::sessionBus());
        QVERIFY(notifications.start());
        QCOMPARE(run(commandFor(QStringLiteral("Nemo"), pathsOf({QStringLiteral("Report.pdf")}))), 2);
        QCOMPARE(notifications.calls.size(), 1);
        QCOMPARE(notifications.calls.constFirst().summary, QStringLiteral("Dropvane can't send the files"));
        QCOMPARE(notifications.calls.constFirst().body,
                 QStringLiteral("Dropvane could not be reached or started (is it installed?)."));
    }
};

QTEST_GUILESS_MAIN(TestStaticMenus)
#include "tst_finderhandoff_static_menus.moc"
