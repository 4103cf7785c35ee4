// The built Nautilus module, loaded the way Nautilus loads it, asked for its
// menu items over real files, and activated with a URL handler registered the
// freedesktop way in a private data directory.
#include "NotificationServiceFixture.h"
#include "PrivateHandler.h"
#include "ShownLabel.h"
#include "StandInApplication.h"

#include <gio/gio.h>
#include <glib-object.h>
#include <gmodule.h>
extern "C" {
#include <nautilus-extension.h>
}

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using dropvane::test::NotificationServiceFixture;
using dropvane::test::PrivateHandler;
using dropvane::test::shownLabel;
using dropvane::test::StandInApplication;

namespace {

// MARK: a GTypeModule like Nautilus's, which runs the module's initializer on load

using ModuleInitialize = void (*)(GTypeModule *);
using ModuleListTypes = void (*)(const GType **, int *);
using ModuleShutdown = void (*)();

// A GTypeModule's load function gets no user data, so the initializer found in the loaded module
// is passed through this global. It must be set before g_type_module_use, which calls loadModule.
ModuleInitialize moduleInitialize = nullptr;

// Runs inside g_type_module_use, when the use count goes from 0 to 1. The module registers its
// dynamic types here, and TRUE reports that loading worked.
gboolean loadModule(GTypeModule *module) {
    moduleInitialize(module);
    return TRUE;
}
// Has nothing to undo, since the test never gives back its use of the type module.
void unloadModule(GTypeModule *) {}
void typeModuleClassInit(gpointer klass, gpointer) {
    G_TYPE_MODULE_CLASS(klass)->load = loadModule;
    G_TYPE_MODULE_CLASS(klass)->unload = unloadModule;
}
// Registered once and kept in a static, because GType refuses a second type of the same name in
// one process. The sizes are those of GTypeModule itself, as the subclass adds no fields and only
// fills in the two functions.
GType testTypeModuleType() {
    static const GType type =
        g_type_register_static_simple(G_TYPE_TYPE_MODULE, "DropvaneTestTypeModule", sizeof(GTypeModuleClass),
                                      typeModuleClassInit, sizeof(GTypeModule), nullptr, GTypeFlags(0));
    return type;
}

// MARK: a NautilusFileInfo over a GFile, standing in for Nautilus's files

struct TestFileInfo {
    // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
    // parent.
    GObject parent;
    // An owned reference, released in fileInfoFinalize.
    GFile *location;
    // Looked up once when the info is made, so later changes on disk do not show.
    GFileType type;
};

// Valid because a GObject interface pointer is the instance pointer itself, with no offset to
// correct.
TestFileInfo *asTest(NautilusFileInfo *info) {
    return reinterpret_cast<TestFileInfo *>(info);
}
gboolean isGone(NautilusFileInfo *) {
    return FALSE;
}
// This string and those of the next three functions are newly allocated, and the caller frees them
// with g_free.
char *getName(NautilusFileInfo *info) {
    return g_file_get_basename(asTest(info)->location);
}
char *getUri(NautilusFileInfo *info) {
    return g_file_get_uri(asTest(info)->location);
}
char *getUriScheme(NautilusFileInfo *info) {
    return g_file_get_uri_scheme(asTest(info)->location);
}
// Every non-folder gets the same generic type, even a PDF, so a module that chose files by MIME
// type would fail these tests. The literal is duplicated because the caller frees the result.
char *getMimeType(NautilusFileInfo *info) {
    return g_strdup(asTest(info)->type == G_FILE_TYPE_DIRECTORY ? "inode/directory"
                                                                : "application/octet-stream");
}
gboolean isDirectory(NautilusFileInfo *info) {
    return asTest(info)->type == G_FILE_TYPE_DIRECTORY;
}
GFileType getFileType(NautilusFileInfo *info) {
    return asTest(info)->type;
}
// Hands out a new reference, so the caller can release its own without taking the location away
// from this object.
GFile *getLocation(NautilusFileInfo *info) {
    return G_FILE(g_object_ref(asTest(info)->location));
}

// Fills in the functions these tests rely on. Slots that are not set stay null, so a module that
// starts asking for another property needs a matching function here.
void fileInfoInterfaceInit(gpointer iface, gpointer) {
    auto *fileInfo = static_cast<NautilusFileInfoInterface *>(iface);
    fileInfo->is_gone = isGone;
    fileInfo->get_name = getName;
    fileInfo->get_uri = getUri;
    fileInfo->get_uri_scheme = getUriScheme;
    fileInfo->get_mime_type = getMimeType;
    fileInfo->is_directory = isDirectory;
    fileInfo->get_file_type = getFileType;
    fileInfo->get_location = getLocation;
}
// Drops the location first and then chains up, since GObject's own finalize frees the instance.
// The parent is looked up from the object's actual class, which works only while nothing derives
// from this type: for a subclass the lookup would find this function again and recurse.
void fileInfoFinalize(GObject *object) {
    g_clear_object(&reinterpret_cast<TestFileInfo *>(object)->location);
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}
void fileInfoClassInit(gpointer klass, gpointer) {
    G_OBJECT_CLASS(klass)->finalize = fileInfoFinalize;
}
// The lambda makes registration and interface one step that runs once. The interface is added
// before the type is returned, so no instance can exist without it.
GType testFileInfoType() {
    static const GType type = [] {
        const GType t =
            g_type_register_static_simple(G_TYPE_OBJECT, "DropvaneTestFileInfo", sizeof(GObjectClass),
                                          fileInfoClassInit, sizeof(TestFileInfo), nullptr, GTypeFlags(0));
        const GInterfaceInfo fileInfo = {fileInfoInterfaceInit, nullptr, nullptr};
        g_type_add_interface_static(t, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
        return t;
    }();
    return type;
}

// A file as Nautilus would show it: the type is the one on disk.
NautilusFileInfo *fileInfoFor(GFile *location) {
    auto *info = static_cast<TestFileInfo *>(g_object_new(testFileInfoType(), nullptr));
    // Takes over the caller's reference instead of adding one; the g_file_new functions return a
    // fresh reference that nobody else releases.
    info->location = location;
    // Symbolic links are followed. A location that cannot be queried, such as the sftp address,
    // gives G_FILE_TYPE_UNKNOWN and therefore does not count as a folder.
    info->type = g_file_query_file_type(location, G_FILE_QUERY_INFO_NONE, nullptr);
    return NAUTILUS_FILE_INFO(info);
}

// Owns a selection of file infos the way Nautilus hands them out.
class Selection {
public:
    Selection() = default;
    // A copy would hold the same list, and both destructors would free it.
    Selection(const Selection &) = delete;
    Selection &operator=(const Selection &) = delete;
    // Releases the infos as well as the list. An empty selection is a null pointer, GLib's empty
    // list.
    ~Selection() { nautilus_file_info_list_free(m_files); }
    void addPath(const QString &path) {
        m_files =
            g_list_append(m_files, fileInfoFor(g_file_new_for_path(QFile::encodeName(path).constData())));
    }
    // Takes addresses without a local path, which addPath cannot express.
    void addUri(const char *uri) { m_files = g_list_append(m_files, fileInfoFor(g_file_new_for_uri(uri))); }
    // A path as the file system holds it, whatever its encoding.
    void addBytes(const QByteArray &path) {
        m_files = g_list_append(m_files, fileInfoFor(g_file_new_for_path(path.constData())));
    }
    // Borrowed: the list lives only as long as the Selection, and a module that needs the files
    // later has to keep its own references.
    GList *files() const { return m_files; }

private:
    GList *m_files = nullptr;
};

// Owns the menu items a provider returned.
class Items {
public:
    // Takes ownership of the list, so a result of menuFor belongs in one Items only. A null list
    // is accepted and counts as 0 items.
    explicit Items(GList *items)
        : m_items(items) {}
    Items(const Items &) = delete;
    Items &operator=(const Items &) = delete;
    ~Items() { nautilus_menu_item_list_free(m_items); }
    int count() const { return static_cast<int>(g_list_length(m_items)); }
    // Reads the first node without a check, so the list must not be empty.
    NautilusMenuItem *first() const { return NAUTILUS_MENU_ITEM(m_items->data); }
    // For string properties only. g_object_get returns a copy, which is freed here after the
    // conversion; a property that is unset gives an empty string.
    QString text(const char *property) const {
        char *value = nullptr;
        g_object_get(first(), property, &value, nullptr);
        const QString result = QString::fromUtf8(value);
        g_free(value);
        return result;
    }
    bool sensitive() const {
        // g_object_get writes a gboolean, which is as wide as an int, so a plain bool would be
        // overrun.
        gboolean value = FALSE;
        g_object_get(first(), "sensitive", &value, nullptr);
        return value;
    }

private:
    GList *m_items;
};

// Shared by all tests: init empties it, and cleanup fails the test if anything is left in it.
QStringList glibMessages;

// Stores each message as "domain: text". A message without a domain keeps the separator, so
// "Failed" is stored as ": Failed".
void recordGLibMessage(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer) {
    // Debug and info lines are GLib's own chatter (GDBus reports how it authenticated).
    if ((level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO)) != 0) {
        return;
    }
    glibMessages.append(QString::fromUtf8(domain ? domain : "") + QStringLiteral(": ") +
                        QString::fromUtf8(message));
}

} // namespace

// The module is loaded and its provider created once, in initTestCase; each test then builds a
// Selection, asks for the menu through menuFor and may activate the item. Warnings from the module
// are checked after every test by cleanup, so even a test about labels fails when GLib logs
// something.
class TestFinderHandoffModule : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Needs m_root to be initialised first, so it has to stay declared after it.
    PrivateHandler m_handler{m_root.path()};
    QString m_files;      // the files the selections point at
    QString m_handlerLog; // one line per URL the handler received
    int m_testNumber = 0;
    GModule *m_module = nullptr;
    GTypeModule *m_typeModule = nullptr;
    GType m_providerType = 0;
    // One provider serves all tests, as in a running file manager, so anything it cached in one
    // test would show in the next.
    NautilusMenuProvider *m_provider = nullptr;

    QString filePath(const QString &name) const { return m_files + QLatin1Char('/') + name; }

    // The checks leave only this helper when they fail; the failure is recorded, but the calling
    // test goes on. Existing contents are replaced, which the label tests use to change the
    // settings.
    void writeFile(const QString &path, const QByteArray &contents) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
        QCOMPARE(file.write(contents), contents.size());
    }

    // The caller owns the returned list and normally wraps it in Items. An empty selection passes
    // a null list to the provider.
    GList *menuFor(const Selection &selection) {
        return nautilus_menu_provider_get_file_items(m_provider, selection.files());
    }

    QStringList receivedURLs(pid_t before) const {
        return PrivateHandler::receivedURLs(m_handlerLog, before);
    }

private Q_SLOTS:
    // The order matters: the environment first, then GLib's view of it, then the module, whose
    // types can be registered only after its initializer is known.
    void initTestCase() {
        QVERIFY(m_root.isValid());
        m_files = m_root.filePath(QStringLiteral("files"));
        QVERIFY(QDir().mkpath(m_files));
        QVERIFY(m_handler.isValid());
        // The folder for the settings file that the label tests write; writeFile does not create
        // folders.
        QVERIFY(QDir().mkpath(m_handler.configHome() + QStringLiteral("/dropvane")));
        // GLib reads these once per process, so they are set before any use.
        m_handler.exportToThisProcess(m_root.filePath(QStringLiteral("handler-0.log")));
        // Installed before the module is loaded, so all its later warnings are caught. What is
        // logged during this setup is cleared by init before the first test.
        g_log_set_default_handler(recordGLibMessage, nullptr);

        // Proves that GLib picked up the private folders. Had something read them earlier, the
        // cached values would lead to the user's real data.
        QCOMPARE(QString::fromUtf8(g_get_user_data_dir()), m_handler.dataHome());
        // With the local VFS no gvfs service is involved, so an sftp address has no local path on
        // any machine.
        QCOMPARE(QString::fromUtf8(G_OBJECT_TYPE_NAME(g_vfs_get_default())), QStringLiteral("GLocalVfs"));
        // Without a registered handler the later checks that no URL was opened would pass whatever
        // the module did.
        GAppInfo *registered = g_app_info_get_default_for_uri_scheme("dropvaneapp");
        QVERIFY(registered);
        QCOMPARE(QString::fromUtf8(g_app_info_get_id(registered)),
                 QStringLiteral("dropvane-test-handler.desktop"));
        g_object_unref(registered);

        // Loaded as Nautilus loads extensions.
        m_module =
            g_module_open(DROPVANE_NAUTILUS_MODULE, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
        // g_module_open returns null on failure, and g_module_error then tells why, for instance
        // an unresolved symbol.
        QVERIFY2(m_module, g_module_error());
        gpointer initialize = nullptr;
        gpointer listTypes = nullptr;
        gpointer shutdown = nullptr;
        QVERIFY(g_module_symbol(m_module, "nautilus_module_initialize", &initialize));
        QVERIFY(g_module_symbol(m_module, "nautilus_module_list_types", &listTypes));
        // Only its presence is checked; it is never called, because the module stays loaded.
        QVERIFY(g_module_symbol(m_module, "nautilus_module_shutdown", &shutdown));
        moduleInitialize = reinterpret_cast<ModuleInitialize>(initialize);

        m_typeModule = G_TYPE_MODULE(g_object_new(testTypeModuleType(), nullptr));
        // Calls loadModule, and with it the module's initializer. The use is never given back, so
        // the registered types stay valid for the whole run.
        QVERIFY(g_type_module_use(m_typeModule));
        const GType *types = nullptr;
        int count = 0;
        // The array belongs to the module and is not freed here. Exactly one type is expected, and
        // the next lines check that it provides menus.
        reinterpret_cast<ModuleListTypes>(listTypes)(&types, &count);
        QCOMPARE(count, 1);
        m_providerType = types[0];
        QVERIFY(g_type_is_a(m_providerType, NAUTILUS_TYPE_MENU_PROVIDER));
        m_provider = NAUTILUS_MENU_PROVIDER(g_object_new(m_providerType, nullptr));
        QVERIFY(m_provider);

        // The contents are mostly nonsense on purpose: the menu has to decide by name and kind of
        // file, not by what is inside.
        writeFile(filePath(QStringLiteral("Report.pdf")), "%PDF-1.4\n");
        writeFile(filePath(QStringLiteral("clip.mp4")), "not really a film");
        writeFile(filePath(QStringLiteral("PHOTO.JPG")), "not really a photo");
        writeFile(filePath(QStringLiteral("K\u00fcche & Bad #1 (100%).pdf")), "%PDF-1.4\n");
        writeFile(filePath(QStringLiteral("a+b=c?.txt")), "text");
        writeFile(filePath(QStringLiteral("x.csv")), "a,b\n1,2\n");
        QVERIFY(QDir().mkpath(filePath(QStringLiteral("many"))));
        for (int i = 1; i <= 200; ++i) {
            // For i = 7 this gives "many/Scan 007 (7%).pdf". The percent sign would be misread if
            // a path were decoded as a URL.
            writeFile(
                filePath(QStringLiteral("many/Scan %1 (%2%).pdf").arg(i, 3, 10, QLatin1Char('0')).arg(i)),
                "%PDF");
        }
        QVERIFY(QDir().mkpath(filePath(QStringLiteral("Folder"))));
        QVERIFY(QDir().mkpath(filePath(QStringLiteral("Album.pdf"))));
    }

    // Starts each test with an empty message list and a log name of its own, so a late entry from
    // an earlier test does not count here.
    void init() {
        glibMessages.clear();
        m_handlerLog = m_root.filePath(QStringLiteral("handler-%1.log").arg(++m_testNumber));
        // Handlers inherit the environment at launch.
        qputenv("DROPVANE_TEST_HANDLER_LOG", QFile::encodeName(m_handlerLog));
    }
    // A test that expects a GLib message must check it and clear the list itself before it ends.
    void cleanup() { QVERIFY2(glibMessages.isEmpty(), qPrintable(glibMessages.join(QLatin1Char('\n')))); }

    void cleanupTestCase() {
        g_clear_object(&m_provider);
        // Nautilus never unloads extensions; the type module stays in use.
    }

    // One accepted file is enough: the film beside the PDF neither disables the item nor adds a
    // second one.
    void pdfAndFilmGiveOneSensitiveItem() {
        Selection selection;
        selection.addPath(filePath(QStringLiteral("Report.pdf")));
        selection.addPath(filePath(QStringLiteral("clip.mp4")));
        Items items(menuFor(selection));
        QCOMPARE(items.count(), 1);
        QCOMPARE(items.text("name"), QStringLiteral("Dropvane::AddToDropvane"));
        QCOMPARE(items.text("label"), QStringLiteral("Add to Dropvane"));
        QCOMPARE(items.text("icon"), QStringLiteral("app.dropvane.ContextMenuIcon"));
        QVERIFY(!items.text("tip").isEmpty());
        QVERIFY(items.sensitive());
    }

    // Unsuitable files give a greyed item, not a missing one; only an empty selection and the
    // folder background give none.
    void filmAloneGivesAnInsensitiveItem() {
        Selection selection;
        selection.addPath(filePath(QStringLiteral("clip.mp4")));
        Items items(menuFor(selection));
        QCOMPARE(items.count(), 1);
        QVERIFY(!items.sensitive());
    }

    void foldersAloneGiveAnInsensitiveItem() {
        Selection selection;
        selection.addPath(filePath(QStringLiteral("Folder")));
        selection.addPath(filePath(QStringLiteral("Album.pdf"))); // a folder, whatever its name
        Items items(menuFor(selection));
        QCOMPARE(items.count(), 1);
        QVERIFY(!items.sensitive());
    }

    void csvAloneGivesAnInsensitiveItem() {
        Selection selection;
        selection.addPath(filePath(QStringLiteral("x.csv")));
        Items items(menuFor(selection));
        QCOMPARE(items.count(), 1);
        QVERIFY(!items.sensitive());
    }

    // The extension is compared without regard to case, and a folder in the selection does not
    // spoil it.
    void capitalJpgGivesASensitiveItem() {
        Selection selection;
        selection.addPath(filePath(QStringLiteral("Folder")));
        selection.addPath(filePath(QStringLiteral("PHOTO.JPG")));
        Items items(menuFor(selection));
        QCOMPARE(items.count(), 1);
        QVERIFY(items.sensitive());
    }

    void remoteFileAloneGivesAnInsensitiveItem() {
        // No local path: the application could not read it.
        Selection selection;
        // The extension would be accepted, so the missing local path is the only reason left to
        // disable the item.
        selection.addUri("sftp://host.invalid/Remote.pdf");
        Items items(menuFor(selection));
        QCOMPARE(items.count(), 1);
        QVERIFY(!items.sensitive());
    }

    void emptySelectionGivesNoItem() {
        Selection selection;
        QCOMPARE(menuFor(selection), nullptr);
    }

    void backgroundGivesNoItem() {
        Selection selection;
        selection.addPath(filePath(QStringLiteral("Folder")));
        // Nautilus asks separately for the menu of a folder's empty area, with the folder itself
        // as the argument. The info is borrowed from the selection, which outlives the call.
        QCOMPARE(nautilus_menu_provider_get_background_items(m_provider,
                                                             NAUTILUS_FILE_INFO(selection.files()->data)),
                 nullptr);
    }

    // The same provider and selection are asked four times while the settings change underneath,
    // so a title cached by the module would fail the second comparison. Broken JSON and a missing
    // file both fall back to the plain label.
    void labelIsTheSharedTitleReadAnew() {
        const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") +
                                 QStringLiteral("/dropvane/K7QX2M9WRB.app.dropvane.dropvaneapp.json");
        Selection selection;
        selection.addPath(filePath(QStringLiteral("Report.pdf")));
        // The dash arrives as a JSON escape, as a JSON writer may store it.
        writeFile(settings, R"j({"finderMenuTitle": {"type": "string", )j"
                            R"j("value": "Add to Dropvane (a@b.org \u2013 Household)"}})j");
        // The temporary Items lives until the end of the statement, long enough for text to copy
        // the label before the menu is freed.
        QCOMPARE(Items(menuFor(selection)).text("label"),
                 QStringLiteral("Add to Dropvane (a@b.org \u2013 Household)"));
        writeFile(settings,
                  R"j({"finderMenuTitle": {"type": "string", "value": "Add to Dropvane (b@c.org)"}})j");
        QCOMPARE(Items(menuFor(selection)).text("label"), QStringLiteral("Add to Dropvane (b@c.org)"));
        writeFile(settings, "{ corrupted");
        QCOMPARE(Items(menuFor(selection)).text("label"), QStringLiteral("Add to Dropvane"));
        QVERIFY(QFile::remove(settings));
        QCOMPARE(Items(menuFor(selection)).text("label"), QStringLiteral("Add to Dropvane"));
    }

    // In a menu label a single underscore marks the next letter as a keyboard shortcut and is not
    // shown, so the module has to double each one: a_b becomes a__b, and a__b becomes a____b. The
    // characters & and < stay as they are, since the label is not markup.
    void labelShowsTheTitleAsWritten_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::newRow("underscore in an address")
            << QStringLiteral("Add to Dropvane (anna_maier@example.org \u2013 Haushalt)")
            << QStringLiteral("Add to Dropvane (anna__maier@example.org \u2013 Haushalt)");
        QTest::newRow("two underscores, one at the end")
            << QStringLiteral("Add to Dropvane (a__b@c.org \u2013 Steuer_)")
            << QStringLiteral("Add to Dropvane (a____b@c.org \u2013 Steuer__)");
        QTest::newRow("markup characters stay text")
            << QStringLiteral("Add to Dropvane (x_y@c.org \u2013 Haus & <Hof>)")
            << QStringLiteral("Add to Dropvane (x__y@c.org \u2013 Haus & <Hof>)");
        QTest::newRow("no underscore")
            << QStringLiteral("Add to Dropvane") << QStringLiteral("Add to Dropvane");
    }
    void labelShowsTheTitleAsWritten() {
        QFETCH(QString, title);
        QFETCH(QString, label);
        const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") +
                                 QStringLiteral("/dropvane/K7QX2M9WRB.app.dropvane.dropvaneapp.json");
        // Built with QJsonObject, so that any quoting the title needs is done by the writer.
        const QJsonObject entry{{QStringLiteral("type"), QStringLiteral("string")},
                                {QStringLiteral("value"), title}};
        writeFile(settings, QJsonDocument(QJsonObject{{QStringLiteral("finderMenuTitle"), entry}}).toJson());
        Selection selection;
        selection.addPath(filePath(QStringLiteral("Report.pdf")));
        Items items(menuFor(selection));
        // Removed before the comparisons, because a failed one leaves the function at once and the
        // file would change the labels in later tests.
        QVERIFY(QFile::remove(settings));
        QCOMPARE(items.text("label"), label);
        // The round trip: what the user sees after the menu has resolved the underscores must be
        // the original title.
        QCOMPARE(shownLabel(items.text("label")), title);
    }

    void activationHandsTheSelectionOverInOneCall() {
        // 200 files in the order selected, then names that once needed encoding, a film and a folder.
        QStringList paths;
        // Selected from 200 down to 1, so a module that sorted the files would not match the
        // expected order.
        for (int i = 200; i >= 1; --i) {
            paths.append(
                filePath(QStringLiteral("many/Scan %1 (%2%).pdf").arg(i, 3, 10, QLatin1Char('0')).arg(i)));
        }
        paths << filePath(QStringLiteral("K\u00fcche & Bad #1 (100%).pdf"))
              << filePath(QStringLiteral("clip.mp4")) << filePath(QStringLiteral("a+b=c?.txt"))
              << filePath(QStringLiteral("Folder")) << filePath(QStringLiteral("Report.pdf"));
        Selection selection;
        for (int i = 0; i < paths.size(); ++i) {
            selection.addPath(paths[i]);
            // Index 100 holds "Scan 100", so the remote file sits in the middle of the selection.
            // Skipping it must neither end the list early nor disturb the order; it is missing
            // from paths for that reason.
            if (i == 100) {
                selection.addUri("sftp://host.invalid/Remote.pdf"); // skipped: no local path
            }
        }
        Items items(menuFor(selection));
        QCOMPARE(items.count(), 1);
        QVERIFY(items.sensitive());

        // Started only after the menu was built, so the item has to find the application when it
        // is clicked and not when it is shown.
        StandInApplication application;
        QVERIFY(application.start());
        const pid_t before = PrivateHandler::freshProcessId();
        nautilus_menu_item_activate(items.first());
        // Activation may return before the call has arrived, so the event loop runs until it does,
        // for up to 10 seconds.
        QVERIFY(QTest::qWaitFor([&] { return !application.calls.isEmpty(); }, 10'000));
        // Anything more would have come right behind the first call.
        QTest::qWait(300);
        QCOMPARE(application.calls.size(), 1);
        const StandInApplication::Call &call = application.calls.constFirst();
        QCOMPARE(call.member, QStringLiteral("ActivateAction"));
        QCOMPARE(call.action, QStringLiteral("add-files"));
        QCOMPARE(call.parameter.size(), 1);
        // The type is checked before the conversion, because toStringList would also turn a single
        // string into a list and hide a wrong D-Bus type.
        QCOMPARE(call.parameter.constFirst().metaType(), QMetaType::fromType<QStringList>());
        QCOMPARE(call.parameter.constFirst().toStringList(), paths);
        // Made from Nautilus's own process: no helper process, and no URL opened.
        QCOMPARE(call.callerPid, getpid());
        QVERIFY(receivedURLs(before).isEmpty());
    }

    // The closing brace frees the selection and its file infos while the menu lives on. The item
    // must have kept its own references or copies of the paths, or activating it would read freed
    // memory.
    void selectionOutlivesTheCaller() {
        // Nautilus may free its selection before the item is chosen.
        GList *menu = nullptr;
        {
            Selection selection;
            selection.addPath(filePath(QStringLiteral("Report.pdf")));
            menu = menuFor(selection);
        }
        Items items(menu);
        StandInApplication application;
        QVERIFY(application.start());
        nautilus_menu_item_activate(items.first());
        QVERIFY(QTest::qWaitFor([&] { return !application.calls.isEmpty(); }, 10'000));
        QCOMPARE(application.calls.size(), 1);
        QCOMPARE(application.calls.constFirst().parameter,
                 QVariantList{QStringList{filePath(QStringLiteral("Report.pdf"))}});
    }

    // A click that cannot reach the application (purged, or the bus cannot
    // start it) says so the way dropvane-handoff does for the static menus:
    // in a notification, since nobody reads the file manager's output.
    void withoutTheApplicationItSaysSo() {
        // This bus can start nothing, and nothing owns the name.
        NotificationServiceFixture notifications(QDBusConnection::sessionBus());
        QVERIFY(notifications.start());
        Selection selection;
        selection.addPath(filePath(QStringLiteral("Report.pdf")));
        Items items(menuFor(selection));
        nautilus_menu_item_activate(items.first());
        QVERIFY(QTest::qWaitFor([&] { return !notifications.calls.isEmpty(); }, 10'000));
        // Leaves time for a second notification, so that the count below means exactly one.
        QTest::qWait(200);
        QCOMPARE(notifications.calls.size(), 1);
        QCOMPARE(notifications.calls.constFirst().appName, QStringLiteral("Dropvane"));
        QCOMPARE(notifications.calls.constFirst().summary, QStringLiteral("Dropvane can't send the files"));
        QCOMPARE(notifications.calls.constFirst().body,
                 QStringLiteral("Dropvane could not be reached or started (is it installed?)."));
        // This hint lets the desktop link the notification to the application's desktop file, for
        // its name and icon.
        QCOMPARE(notifications.calls.constFirst().hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("app.dropvane.DropvaneApp"));
        // The text starts with a colon because the message has no log domain. The log line carries
        // a "Dropvane: " prefix and no full stop, while the notification body has the full stop
        // and no prefix.
        QCOMPARE(glibMessages,
                 QStringList{QStringLiteral(
                     ": Dropvane: Dropvane could not be reached or started (is it installed?)")});
        // The message was expected, so it is taken out before cleanup would count it as a failure.
        glibMessages.clear();
    }

    // Paths a D-Bus string cannot carry (not UTF-8) are left out, and said to be.
    void pathsLeftOutAreToldOf() {
        // "März" written in Latin-1, as an old archive may hold it.
        const QByteArray latin1 = QFile::encodeName(m_files) + "/Rechnung M\xe4rz.pdf";
        // Created through the C library, because the name as raw bytes would not survive the way
        // through a QString.
        std::FILE *file = std::fopen(latin1.constData(), "wb");
        QVERIFY(file);
        std::fputs("%PDF-1.4\n", file);
        std::fclose(file);
        StandInApplication application;
        QVERIFY(application.start());
        NotificationServiceFixture notifications(QDBusConnection::sessionBus());
        QVERIFY(notifications.start());
        Selection selection;
        selection.addPath(filePath(QStringLiteral("Report.pdf")));
        // Added as bytes for the same reason; addPath would encode the name again and point to a
        // file that does not exist.
        selection.addBytes(latin1);
        Items items(menuFor(selection));
        nautilus_menu_item_activate(items.first());
        // Waits for the notification and not for the call, so the call must have arrived by the
        // time the user is told. The GLib messages are not cleared here, so leaving files out may
        // be reported by notification only, without a warning in the log.
        QVERIFY(QTest::qWaitFor([&] { return !notifications.calls.isEmpty(); }, 10'000));
        QCOMPARE(application.calls.size(), 1);
        QCOMPARE(application.calls.constFirst().parameter,
                 QVariantList{QStringList{filePath(QStringLiteral("Report.pdf"))}});
        QCOMPARE(notifications.calls.size(), 1);
        // Both files count in the total: one path was sent and one left out, hence 1 of 2.
        QCOMPARE(notifications.calls.constFirst().summary, QStringLiteral("Dropvane left out 1 of 2 files"));
        QCOMPARE(::unlink(latin1.constData()), 0);
    }
};

// No display is needed, as the menu items are plain objects that are never drawn; the event loop
// serves D-Bus and the waits.
QTEST_GUILESS_MAIN(TestFinderHandoffModule)
#include "tst_finderhandoff_module.moc"
