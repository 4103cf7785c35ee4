// Adding "Add to Dropvane" to Thunar's custom actions: once, beside the
// user's own actions, and never into a file that is not Thunar's XML.
#include "ThunarAction.h"

#include <glib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using dropvane::finderhandoff::ThunarAction;

namespace {

// The fixture holds what a careless rewrite would lose: a comment ahead of the root, escaped
// characters, empty elements and an action without an icon. Tests compare its actions by parsed
// text, since a writer may put a plain quote where &quot; stood without changing the meaning.
const QByteArray twoActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- kept by the user -->\n"
    "<actions>\n"
    "<action>\n"
    "\t<icon>utilities-terminal</icon>\n"
    "\t<name>Open Terminal Here</name>\n"
    "\t<unique-id>1667782009341942-1</unique-id>\n"
    "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
    "\t<description>Example for a custom action</description>\n"
    "\t<patterns>*</patterns>\n"
    "\t<startup-notify/>\n"
    "\t<directories/>\n"
    "</action>\n"
    "<action>\n"
    "\t<name>Say &quot;hi&quot; &amp; more</name>\n"
    "\t<unique-id>2-2</unique-id>\n"
    "\t<command>echo &apos;%n&apos; &gt; /dev/null</command>\n"
    "\t<patterns>*.txt</patterns>\n"
    "\t<text-files/>\n"
    "</action>\n"
    "</actions>\n";

// A file that cannot be opened reads as an empty array, just like an empty file, so
// removalLeavesOtherFilesAlone asks separately whether the file exists.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check in here returns from this helper only, not from the test that called it, though
// the test is still marked as failed. The file is flushed and closed when the helper returns, so
// whatever runs next finds the contents on disk.
void writeAll(const QString &path, const QByteArray &contents) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
}

// The permission bits of what `path` names (links followed), -1 when nothing.
int modeOf(const QString &path) {
    // The mask drops the file type that stat reports along with the mode: a regular file's 0100644
    // becomes 0644. Set-id and sticky bits are kept, so a stray one would fail a comparison too.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// chmod ignores the umask, unlike the creation of a file, so the file gets exactly the mode a test
// row names.
bool setMode(const QString &path, int mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// What the link at `path` says, or nothing when it is no link.
QString linkText(const QString &path) {
    // readlink ends its text with no null byte, so the string is built from the returned length.
    // The text is read without following the link, which also works when its target is missing.
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(n)));
}

// Each action as "field=text" lines, read back with a real XML parser.
QStringList actionsIn(const QByteArray &contents) {
    // Comments and whitespace are left out of the result, so tests that care about those search
    // the raw bytes as well. Order is kept, both of actions and of fields within one.
    QStringList actions;
    // The name serves only as the document's address in the parser's messages; nothing is read
    // from disk. A null encoding leaves the choice to the XML declaration, and XML_PARSE_NONET
    // forbids network access.
    xmlDoc *doc = xmlReadMemory(contents.constData(), static_cast<int>(contents.size()), "uca.xml", nullptr,
                                XML_PARSE_NONET);
    if (doc == nullptr) {
        // This marker keeps a broken file from passing for one without actions, which gives an
        // empty list.
        return {QStringLiteral("<not XML>")};
    }
    xmlNode *root = xmlDocGetRootElement(doc);
    for (xmlNode *action = root->children; action != nullptr; action = action->next) {
        // The line breaks between elements are text nodes of their own, and comments are nodes
        // too.
        if (action->type != XML_ELEMENT_NODE) {
            continue;
        }
        QStringList fields;
        for (xmlNode *field = action->children; field != nullptr; field = field->next) {
            if (field->type == XML_ELEMENT_NODE) {
                // The content comes with entities resolved, so the second action's name reads: Say
                // "hi" & more. An empty element gives an empty text, as in "startup-notify=". The
                // string is a copy that the caller must release with xmlFree.
                xmlChar *text = xmlNodeGetContent(field);
                fields.append(QString::fromUtf8(reinterpret_cast<const char *>(field->name)) +
                              QLatin1Char('=') + QString::fromUtf8(reinterpret_cast<const char *>(text)));
                xmlFree(text);
            }
        }
        actions.append(fields.join(QLatin1Char('\n')));
    }
    xmlFreeDoc(doc);
    return actions;
}

// The command of the installed helper, as `--install-thunar-action` names it.
const std::string installedCommand = "/usr/bin/dropvane-handoff %F";

// The fields must stand in the order in which install writes them, because the whole action is
// compared as one string. The patterns come from ThunarAction itself, so this shows only that they
// reach the file; patternsCoverEachAcceptedTypeInBothCases looks at what they are.
QString ourAction(const QString &command = QString::fromStdString(installedCommand)) {
    return QStringList{QStringLiteral("icon=app.dropvane.ContextMenuIcon"),
                       QStringLiteral("name=Add to Dropvane"),
                       QStringLiteral("submenu="),
                       QStringLiteral("unique-id=app.dropvane.DropvaneApp.handoff"),
                       QStringLiteral("command=") + command,
                       QStringLiteral("description=Send the selected files to Dropvane"),
                       QStringLiteral("range=*"),
                       QStringLiteral("patterns=") + QString::fromStdString(ThunarAction::patterns()),
                       QStringLiteral("image-files="),
                       QStringLiteral("other-files="),
                       QStringLiteral("text-files=")}
        .join(QLatin1Char('\n'));
}

} // namespace

// Qt Test runs each private slot as a test, once for each row of the slot with the same name and
// "_data", and calls init before each run. Files are written only under that run's temporary
// folder, so the real Thunar settings of whoever runs the tests stay out of it.
class TestThunarAction : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_user;   // the user's uca.xml
    QString m_system; // the system's uca.xml

    // The first system path is never created, so a test that relies on the system file also shows
    // that the search goes on past a missing one.
    ThunarAction::Outcome install(const std::string &command = installedCommand) {
        return ThunarAction::install(
            m_user.toStdString(),
            {m_dir->filePath(QStringLiteral("missing/Thunar/uca.xml")).toStdString(), m_system.toStdString()},
            command);
    }

private Q_SLOTS:
    // Assigning the new folder deletes the one from the previous run with all it held. Only the
    // paths are set here: neither file nor its parent folders exist until a test or install makes
    // them.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_user = m_dir->filePath(QStringLiteral("config/Thunar/uca.xml"));
        m_system = m_dir->filePath(QStringLiteral("etc/Thunar/uca.xml"));
    }

    void patternsCoverEachAcceptedTypeInBothCases() {
        const QStringList patterns = QString::fromStdString(ThunarAction::patterns()).split(QLatin1Char(';'));
        // The count guards the list as a whole, so a type added or dropped shows up even though
        // only a few are looked for by name. The last check stands for a type that must stay out.
        QCOMPARE(patterns.size(), 22);
        QVERIFY(patterns.contains(QStringLiteral("*.pdf")));
        QVERIFY(patterns.contains(QStringLiteral("*.DOCX")));
        QVERIFY(patterns.contains(QStringLiteral("*.heic")));
        QVERIFY(!patterns.contains(QStringLiteral("*.mp4")));
    }

    void addedOnceBesideTheUsersActions() {
        writeAll(m_user, twoActions);
        // The expected list is read from the fixture by the same parser as the result, so both
        // sides have the same form.
        const QStringList before = actionsIn(twoActions);
        QCOMPARE(before.size(), 2);

        const auto first = install();
        QCOMPARE(first.result, ThunarAction::Result::added);
        QVERIFY2(QString::fromStdString(first.message).contains(m_user), first.message.c_str());
        const QByteArray once = readAll(m_user);
        // The user's actions must come first and in their old order, with ours after them.
        QCOMPARE(actionsIn(once), before + QStringList{ourAction()});
        // The user's comment and the first action's lines stay as they were.
        QVERIFY(once.contains("<!-- kept by the user -->"));
        QVERIFY(once.contains(
            "\t<name>Open Terminal Here</name>\n\t<unique-id>1667782009341942-1</unique-id>\n"));

        // The second run is compared byte for byte, not by its actions: when ours is already
        // there, the file must not even be laid out anew.
        const auto second = install();
        QCOMPARE(second.result, ThunarAction::Result::alreadyPresent);
        QCOMPARE(readAll(m_user), once);
    }

    void commandNamesTheHelperByItsPath_data() {
        QTest::addColumn<QString>("helper");
        QTest::addColumn<QString>("command");
        QTest::newRow("installed") << "/usr/bin/dropvane-handoff"
                                   << "/usr/bin/dropvane-handoff %F";
        QTest::newRow("a build tree") << "/docs/src/build/dev/FinderHandoff/dropvane-handoff"
                                      << "/docs/src/build/dev/FinderHandoff/dropvane-handoff %F";
        // Only the path goes inside the quotes. %F stays outside, so that what Thunar puts there
        // forms words of its own.
        QTest::newRow("a space") << "/docs/My Builds/dropvane-handoff"
                                 << "'/docs/My Builds/dropvane-handoff' %F";
        // A single quote cannot be escaped inside single quotes, so the text is closed, a
        // backslash and quote are added, and it is opened again: Dana's becomes 'Dana'\''s. The
        // dollar needs nothing more, since a shell expands no variable inside single quotes.
        QTest::newRow("a quote and a dollar") << "/docs/Dana's $HOME/dropvane-handoff"
                                              << "'/docs/Dana'\\''s $HOME/dropvane-handoff' %F";
    }
    void commandNamesTheHelperByItsPath() {
        QFETCH(QString, helper);
        QFETCH(QString, command);
        const std::string line = ThunarAction::commandFor(helper.toStdString());
        QCOMPARE(QString::fromStdString(line), command);
        // Thunar puts the quoted files in place of %F and hands the line to /bin/sh.
        gchar **words = nullptr;
        // GLib splits the line by the shell's quoting rules but expands no variables. The round
        // trip therefore proves the quoting of spaces and quotes, while a dollar left bare would
        // be caught only by the comparison with the expected command above.
        QVERIFY(g_shell_parse_argv(line.c_str(), nullptr, &words, nullptr));
        QCOMPARE(QString::fromUtf8(words[0]), helper);
        QCOMPARE(QString::fromUtf8(words[1]), QStringLiteral("%F"));
        g_strfreev(words);
    }

    // An item an older version added runs a bare "dropvane-handoff", which
    // Thunar's shell finds only where PATH leads to it; another build's names
    // that build. Installing again points it at this helper, and only that changes.
    void anItemRunningAnotherCommandIsPointedHere_data() {
        QTest::addColumn<QString>("before");
        QTest::newRow("bare name") << "dropvane-handoff %F";
        QTest::newRow("another build") << "/docs/old/build/dev/FinderHandoff/dropvane-handoff %F";
    }
    void anItemRunningAnotherCommandIsPointedHere() {
        QFETCH(QString, before);
        writeAll(m_user, twoActions);
        // The older item is made by install itself with the other command, and the comparison
        // below makes sure that it differs from today's in that command alone.
        QCOMPARE(install(before.toStdString()).result, ThunarAction::Result::added);
        const QStringList older = actionsIn(readAll(m_user));
        QCOMPARE(older, actionsIn(twoActions) + QStringList{ourAction(before)});

        const auto pointed = install();
        // The item is recognised in spite of its other command, so the result is an update and the
        // list still has three actions, not four.
        QCOMPARE(pointed.result, ThunarAction::Result::updated);
        QVERIFY2(QString::fromStdString(pointed.message).contains(QString::fromStdString(installedCommand)),
                 pointed.message.c_str());
        const QByteArray after = readAll(m_user);
        QCOMPARE(actionsIn(after), actionsIn(twoActions) + QStringList{ourAction()});
        QVERIFY(after.contains("<!-- kept by the user -->"));
        // After the update the file has settled: a further run finds nothing to change and leaves
        // the bytes alone.
        QCOMPARE(install().result, ThunarAction::Result::alreadyPresent);
        QCOMPARE(readAll(m_user), after);
    }

    void removedLeavingTheUsersActionsAsTheyWere() {
        writeAll(m_user, twoActions);
        QCOMPARE(install().result, ThunarAction::Result::added);
        const auto removed = ThunarAction::remove(m_user.toStdString());
        QCOMPARE(removed.result, ThunarAction::Result::removed);
        QVERIFY2(QString::fromStdString(removed.message).contains(m_user), removed.message.c_str());
        // Byte for byte what the user had, but for the XML declaration the writer adds.
        const QByteArray after = readAll(m_user);
        QCOMPARE(actionsIn(after), actionsIn(twoActions));
        // The search goes over the raw bytes, so it would also find a leftover outside the
        // elements that actionsIn reads.
        QVERIFY(!after.contains(ThunarAction::uniqueId.data()));
        QVERIFY(after.contains("<!-- kept by the user -->"));
        QVERIFY(after.contains(
            "\t<name>Open Terminal Here</name>\n\t<unique-id>1667782009341942-1</unique-id>\n"));
        // Once more: nothing left to take out, and the file stays.
        QCOMPARE(ThunarAction::remove(m_user.toStdString()).result, ThunarAction::Result::absent);
        QCOMPARE(readAll(m_user), after);
    }

    // In none of these rows may remove write anything. A missing file counts as absent, not as a
    // failure, and a file that cannot be parsed is reported as malformed instead of being taken
    // for one without our action.
    void removalLeavesOtherFilesAlone_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<ThunarAction::Result>("result");
        QTest::newRow("no file") << false << QByteArray() << ThunarAction::Result::absent;
        QTest::newRow("without our action") << true << twoActions << ThunarAction::Result::absent;
        QTest::newRow("not XML") << true << QByteArray("[Thunar]\nactions=none\n")
                                 << ThunarAction::Result::malformed;
    }
    void removalLeavesOtherFilesAlone() {
        QFETCH(bool, exists);
        QFETCH(QByteArray, contents);
        QFETCH(ThunarAction::Result, result);
        if (exists) {
            writeAll(m_user, contents);
        }
        QCOMPARE(ThunarAction::remove(m_user.toStdString()).result, result);
        // This also catches a file made where there was none.
        QCOMPARE(QFileInfo::exists(m_user), exists);
        if (exists) {
            QCOMPARE(readAll(m_user), contents);
        }
    }

    // The user's new file must take over the system's actions as well as ours, and the system file
    // is only read, so its bytes are compared at the end.
    void startsFromTheSystemActionsWithoutAUserFile() {
        writeAll(m_system, twoActions);
        QCOMPARE(install().result, ThunarAction::Result::added);
        QCOMPARE(actionsIn(readAll(m_user)), actionsIn(twoActions) + QStringList{ourAction()});
        QCOMPARE(readAll(m_system), twoActions);
    }

    // With neither file there, install has to make the folders and a document of its own. The
    // second run shows that it can read back what it wrote.
    void startsEmptyWithoutAnyFile() {
        QCOMPARE(install().result, ThunarAction::Result::added);
        QCOMPARE(actionsIn(readAll(m_user)), QStringList{ourAction()});
        QCOMPARE(install().result, ThunarAction::Result::alreadyPresent);
        QCOMPARE(actionsIn(readAll(m_user)), QStringList{ourAction()});
    }

    // A dotfiles setup links ~/.config/Thunar/uca.xml elsewhere: the link stays
    // and the file it points to gets the action, keeping its mode.
    void symlinkedFileIsWrittenThroughTheLink_data() {
        QTest::addColumn<QString>("link");   // the link's text; "@" stands for the temporary folder
        QTest::addColumn<QString>("target"); // the file finally written, under the temporary folder
        QTest::addColumn<QString>("hop");    // a link in between, "" when none
        QTest::addColumn<int>("targetMode"); // 0: the target does not exist yet
        QTest::addColumn<int>("modeAfter");
        QTest::newRow("absolute link") << "@/dotfiles/uca.xml"
                                       << "dotfiles/uca.xml"
                                       << "" << 0644 << 0644;
        // A relative link is resolved from the folder it lies in. From config/Thunar, two steps up
        // lead to the temporary folder, and from there to dotfiles/uca.xml.
        QTest::newRow("relative link") << "../../dotfiles/uca.xml"
                                       << "dotfiles/uca.xml"
                                       << "" << 0640 << 0640;
        // The hop lies in the temporary folder itself, so its text needs no steps up. Each link of
        // the chain has to be resolved from its own folder, not from that of the first.
        QTest::newRow("link to a link") << "../../hop.xml"
                                        << "dotfiles/uca.xml"
                                        << "dotfiles/uca.xml" << 0600 << 0600;
        // Here even the folder of the target is missing, so install must make it, and the file
        // gets the private mode of a new one.
        QTest::newRow("dangling link") << "../../dotfiles/new/uca.xml"
                                       << "dotfiles/new/uca.xml"
                                       << "" << 0 << 0600;
    }
    void symlinkedFileIsWrittenThroughTheLink() {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(QString, hop);
        QFETCH(int, targetMode);
        QFETCH(int, modeAfter);
        // A fixed mask makes the modes the same on every machine. Under 022 a file created with
        // the usual 0666 would end up as 0644, so 0600 can only come from a deliberate choice.
        const mode_t savedMask = ::umask(022);
        link.replace(QLatin1Char('@'), m_dir->path());
        const QString targetPath = m_dir->filePath(target);
        // Without a target the actions come from the system file, so the expected list is the same
        // for every row.
        if (targetMode != 0) {
            writeAll(targetPath, twoActions);
            QVERIFY(setMode(targetPath, targetMode));
        } else {
            writeAll(m_system, twoActions);
        }
        if (!hop.isEmpty()) {
            QVERIFY(QFile::link(hop, m_dir->filePath(QStringLiteral("hop.xml"))));
        }
        QVERIFY(QDir().mkpath(QFileInfo(m_user).path()));
        // The first argument is stored as the link's text, unresolved, which is why a relative or
        // dangling one can be made and later compared as it is.
        QVERIFY(QFile::link(link, m_user));

        // Both runs finish and the mask is put back before the results are compared, because a
        // failed QCOMPARE leaves the test at once.
        const auto first = install();
        const auto second = install();
        ::umask(savedMask);
        QCOMPARE(first.result, ThunarAction::Result::added);
        QCOMPARE(linkText(m_user), link);
        QCOMPARE(actionsIn(readAll(targetPath)), actionsIn(twoActions) + QStringList{ourAction()});
        QCOMPARE(modeOf(targetPath), modeAfter);
        if (!hop.isEmpty()) {
            QCOMPARE(linkText(m_dir->filePath(QStringLiteral("hop.xml"))), hop);
        }
        // Read back through the link, the action is there once.
        QCOMPARE(second.result, ThunarAction::Result::alreadyPresent);
        // Nothing but the target (and its temporary, gone) was written beside it.
        QCOMPARE(QDir(QFileInfo(targetPath).path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("uca.xml")});
        // QDir::System adds dangling links and special files to the listing, so leftovers of that
        // kind would show up too.
        QCOMPARE(QDir(QFileInfo(m_user).path()).entryList(QDir::Files | QDir::System),
                 QStringList{QStringLiteral("uca.xml")});
    }

    void linkLoopFailsWithoutWriting() {
        QVERIFY(QDir().mkpath(QFileInfo(m_user).path()));
        // The two links name each other: uca.xml leads to loop.xml and that back to uca.xml.
        // Following them never reaches a file, and install must report this instead of treating
        // the file as missing and replacing the link.
        QVERIFY(QFile::link(QStringLiteral("loop.xml"), m_user));
        QVERIFY(
            QFile::link(QStringLiteral("uca.xml"), QFileInfo(m_user).path() + QStringLiteral("/loop.xml")));
        const auto outcome = install();
        QCOMPARE(outcome.result, ThunarAction::Result::failed);
        QVERIFY2(QString::fromStdString(outcome.message).contains(QStringLiteral("symbolic links")),
                 outcome.message.c_str());
        QCOMPARE(linkText(m_user), QStringLiteral("loop.xml"));
    }

    // A file made here holds the user's actions for the user alone; a file
    // the user already had keeps its mode.
    void modesOfWhatIsWritten_data() {
        QTest::addColumn<int>("before"); // the user file's mode; 0: none yet
        QTest::addColumn<int>("after");
        QTest::newRow("new file") << 0 << 0600;
        QTest::newRow("the user's file") << 0644 << 0644;
        QTest::newRow("the user's private file") << 0600 << 0600;
    }
    void modesOfWhatIsWritten() {
        QFETCH(int, before);
        QFETCH(int, after);
        const mode_t savedMask = ::umask(022);
        // Two steps up from the file: config/Thunar/uca.xml gives config, the folder that holds
        // Thunar's own.
        const QString config = QFileInfo(QFileInfo(m_user).path()).path();
        QVERIFY(QDir().mkpath(config));
        QVERIFY(setMode(config, 0755));
        // Without a user file Thunar's folder is missing as well, so install makes both.
        if (before != 0) {
            writeAll(m_user, twoActions);
            QVERIFY(setMode(m_user, before));
        }
        const auto outcome = install();
        ::umask(savedMask);
        QCOMPARE(outcome.result, ThunarAction::Result::added);
        QCOMPARE(modeOf(m_user), after);
        QVERIFY(!QFileInfo(m_user).isSymLink());
        // Thunar's folder made here is private; the config folder was there and keeps its mode.
        if (before == 0) {
            QCOMPARE(modeOf(QFileInfo(m_user).path()), 0700);
        }
        QCOMPARE(modeOf(config), 0755);
    }

    void malformedFileIsLeftAlone_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("unclosed element")
            << QByteArray("<actions>\n<action>\n\t<name>Mine</name>\n</actions>\n")
            << QStringLiteral("line 5: Premature end of data");
        // Where the cut falls depends on the fixture's length, so only the mention of some line is
        // checked.
        QTest::newRow("truncated") << twoActions.left(twoActions.size() / 2) << QStringLiteral("line ");
        QTest::newRow("not XML") << QByteArray("[Thunar]\nactions=none\n") << QStringLiteral("line 1");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("line ");
        // This one is well-formed XML, so the parser has no complaint; the message has to name the
        // root that was expected.
        QTest::newRow("another root") << QByteArray("<?xml version=\"1.0\"?>\n<menus><action/></menus>\n")
                                      << QStringLiteral("<actions>");
    }
    void malformedFileIsLeftAlone() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, complaint);
        writeAll(m_user, contents);
        // A good system file is at hand on purpose: install must not fall back to it when the
        // user's own file is broken.
        writeAll(m_system, twoActions);
        const auto outcome = install();
        QCOMPARE(outcome.result, ThunarAction::Result::malformed);
        const QString message = QString::fromStdString(outcome.message);
        QVERIFY2(message.contains(m_user) && message.contains(QStringLiteral("left as it is")) &&
                     message.contains(complaint),
                 qPrintable(message));
        QCOMPARE(readAll(m_user), contents);
    }

    void unreadableFileFails() {
        writeAll(m_user, twoActions);
        QVERIFY(QFile::setPermissions(m_user, QFileDevice::Permissions()));
        // The superuser can open the file whatever its mode, so the case cannot be set up there
        // and is skipped.
        if (QFile(m_user).open(QIODevice::ReadOnly)) {
            QSKIP("running as root: permissions do not keep the file from being read");
        }
        QCOMPARE(install().result, ThunarAction::Result::failed);
        // Reading has to be allowed again before the test can see that the contents are unchanged.
        QVERIFY(QFile::setPermissions(m_user, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(readAll(m_user), twoActions);
    }

    void userFileFollowsTheEnvironment() {
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", "/config/home");
        // The paths are collected while the variables are set and compared only afterwards, so a
        // failed comparison does not leave the made-up folder in the environment.
        const std::string path = ThunarAction::userFilePath();
        qputenv("XDG_CONFIG_DIRS", "/etc/one:/etc/two");
        const std::vector<std::string> system = ThunarAction::systemFilePaths();
        qputenv("XDG_CONFIG_HOME", saved);
        qunsetenv("XDG_CONFIG_DIRS");
        QCOMPARE(QString::fromStdString(path), QStringLiteral("/config/home/Thunar/uca.xml"));
        // The folders keep the order of the variable. The parentheses are needed because the
        // preprocessor would otherwise split the macro's arguments at the comma inside the braces.
        QCOMPARE(system, (std::vector<std::string>{"/etc/one/Thunar/uca.xml", "/etc/two/Thunar/uca.xml"}));
        // With the variable unset, the search falls back to the XDG default, /etc/xdg.
        QCOMPARE(ThunarAction::systemFilePaths(), std::vector<std::string>{"/etc/xdg/Thunar/uca.xml"});
    }
};

// This main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestThunarAction)
#include "tst_finderhandoff_thunar.moc"
