// The built Caja module, loaded the way Caja loads extensions, asked for its
// menu items over real files, and activated with a URL handler registered the
// freedesktop way in private folders.
#include "NotificationServiceFixture.h"
#include "PrivateHandler.h"
#include "ShownLabel.h"
#include "StandInApplication.h"

#include <gio/gio.h>
#include <glib-object.h>
#include <gmodule.h>
extern "C" {
#include <libcaja-extension/caja-file-info.h>
#include <libcaja-extension/caja-menu-provider.h>
}

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using dropvane::test::NotificationServiceFixture;
using dropvane::test::PrivateHandler;
using dropvane::test::shownLabel;
using dropvane::test::StandInApplication;

namespace {

using ModuleInitialize = void (*)(GTypeModule *);
using ModuleListTypes = void (*)(const GType **, int *);
// Global because GTypeModule's load function receives only the module. It must be set before
// g_type_module_use(), which ends up calling it.
ModuleInitialize moduleInitialize = nullptr;

// Called by GLib on the first use of the type module. The extension registers its types against
// `module` here, so they don't exist any earlier.
gboolean loadModule(GTypeModule *module) {
    moduleInitialize(module);
    return TRUE;
}
// Nothing to undo: the library stays loaded until the process ends, since the provider's code
// lives in it.
void unloadModule(GTypeModule *) {}
void typeModuleClassInit(gpointer klass, gpointer) {
    G_TYPE_MODULE_CLASS(klass)->load = loadModule;
    G_TYPE_MODULE_CLASS(klass)->unload = unloadModule;
}
// GTypeModule is abstract, so a small subclass supplies load and unload. It adds no fields, hence
// the parent's sizes. The static variable makes the registration happen once, as a type name can't
// be registered twice.
GType testTypeModuleType() {
    static const GType type = g_type_register_static_simple(G_TYPE_TYPE_MODULE, "DropvaneCajaTestTypeModule",
                                                            sizeof(GTypeModuleClass), typeModuleClassInit,
                                                            sizeof(GTypeModule), nullptr, GTypeFlags(0));
    return type;
}

// A CajaFileInfo over a GFile, standing in for Caja's files.
struct TestFileInfo {
    // Must stay the first field: GObject treats the start of the instance as a GObject, and the
    // casts in this file depend on it.
    GObject parent;
    // A reference owned by this object, given up in fileInfoFinalize().
    GFile *location;
    GFileType type;
};
// Unchecked, so it is valid only for objects of testFileInfoType(), which Selection::add() makes.
TestFileInfo *asTest(CajaFileInfo *info) {
    return reinterpret_cast<TestFileInfo *>(info);
}
char *getName(CajaFileInfo *info) {
    return g_file_get_basename(asTest(info)->location);
}
char *getUri(CajaFileInfo *info) {
    return g_file_get_uri(asTest(info)->location);
}
GFileType getFileType(CajaFileInfo *info) {
    return asTest(info)->type;
}
// The caller owns the result and will unreference it, so it gets a reference of its own. Without
// g_object_ref() that would release the one held by the object.
GFile *getLocation(CajaFileInfo *info) {
    return G_FILE(g_object_ref(asTest(info)->location));
}
// Fills in only these four functions. If the module starts to ask a file for something else, its
// function has to be added here.
void fileInfoInterfaceInit(gpointer iface, gpointer) {
    auto *fileInfo = static_cast<CajaFileInfoIface *>(iface);
    fileInfo->get_name = getName;
    fileInfo->get_uri = getUri;
    fileInfo->get_file_type = getFileType;
    fileInfo->get_location = getLocation;
}
void fileInfoFinalize(GObject *object) {
    g_clear_object(&reinterpret_cast<TestFileInfo *>(object)->location);
    // Chains up so that GObject can release its own part. The parent is looked up from the
    // object's actual class, which is right only as long as nothing derives from this type: a
    // subclass would find this same function again.
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}
void fileInfoClassInit(gpointer klass, gpointer) {
    G_OBJECT_CLASS(klass)->finalize = fileInfoFinalize;
}
// The lambda runs once, so the type and its interface are registered together, before the first
// object can be made.
GType testFileInfoType() {
    static const GType type = [] {
        const GType t =
            g_type_register_static_simple(G_TYPE_OBJECT, "DropvaneCajaTestFileInfo", sizeof(GObjectClass),
                                          fileInfoClassInit, sizeof(TestFileInfo), nullptr, GTypeFlags(0));
        const GInterfaceInfo fileInfo = {fileInfoInterfaceInit, nullptr, nullptr};
        g_type_add_interface_static(t, CAJA_TYPE_FILE_INFO, &fileInfo);
        return t;
    }();
    return type;
}

// Owns a selection of file infos the way Caja hands them out.
class Selection {
public:
    Selection() = default;
    Selection(const Selection &) = delete;
    Selection &operator=(const Selection &) = delete;
    // Drops one reference for each file and frees the list; an empty selection is a null list.
    // Copying is disabled because two owners would free the same list.
    ~Selection() { caja_file_info_list_free(m_files); }
    // Takes over the caller's reference to `location`.
    void add(GFile *location) {
        auto *info = static_cast<TestFileInfo *>(g_object_new(testFileInfoType(), nullptr));
        info->location = location;
        // Asks the file system now, so files have to exist before they are added. A location that
        // can't be reached gets the type "unknown".
        info->type = g_file_query_file_type(location, G_FILE_QUERY_INFO_NONE, nullptr);
        // Appending keeps the order of the calls, which the activation test compares with the
        // order of the paths handed over.
        m_files = g_list_append(m_files, info);
    }
    void addPath(const QString &path) { add(g_file_new_for_path(QFile::encodeName(path).constData())); }
    GList *files() const { return m_files; }

private:
    GList *m_files = nullptr;
};

// Owns the menu items a provider returned.
class Items {
public:
    // Takes over the list and its items. Null is allowed and counts as 0, but first(), and with it
    // text() and sensitive(), needs at least one item.
    explicit Items(GList *items)
        : m_items(items) {}
    Items(const Items &) = delete;
    Items &operator=(const Items &) = delete;
    ~Items() { caja_menu_item_list_free(m_items); }
    int count() const { return static_cast<int>(g_list_length(m_items)); }
    CajaMenuItem *first() const { return CAJA_MENU_ITEM(m_items->data); }
    // g_object_get() returns a copy of a string property, which has to be freed.
    QString text(const char *property) const {
        char *value = nullptr;
        g_object_get(first(), property, &value, nullptr);
        const QString result = QString::fromUtf8(value);
        g_free(value);
        return result;
    }
    bool sensitive() const {
        // g_object_get() writes a gboolean, which is an int, through the pointer; a C++ bool would
        // be too small for it.
        gboolean value = FALSE;
        g_object_get(first(), "sensitive", &value, nullptr);
        return value;
    }

private:
    GList *m_items;
};

} // namespace

// Plays the part of Caja in one process: initTestCase() loads the module, makes a single provider
// and creates the files that all tests share. A test fills a Selection, gets menu items from the
// provider and reads or activates them. Activation is observed from outside, through
// StandInApplication, the notification fixture or the handler's log.
class TestCajaModule : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Built from the path of m_root, so it has to be declared after it.
    PrivateHandler m_handler{m_root.path()};
    QString m_files;
    QString m_log;
    int m_testNumber = 0;
    CajaMenuProvider *m_provider = nullptr;

    QString filePath(const QString &name) const { return m_files + QLatin1Char('/') + name; }
    // The result belongs to the caller, who hands it to Items. There is no window, so null is
    // passed for it.
    GList *menuFor(const Selection &selection) {
        return caja_menu_provider_get_file_items(m_provider, nullptr, selection.files());
    }

private Q_SLOTS:
    // The provider is Caja's to drop; the type module stays, as GLib requires.
    void cleanupTestCase() { g_clear_object(&m_provider); }

    // The order is fixed: environment, module, provider, then files. Qt Test runs no test when a
    // check here fails.
    void initTestCase() {
        QVERIFY(m_root.isValid());
        QVERIFY(m_handler.isValid());
        // GLib reads these once per process, so they are set before any use.
        m_handler.exportToThisProcess(m_root.filePath(QStringLiteral("handler-0.log")));
        // Shows that GLib took the private folder, which would not be so if something had read the
        // variable earlier.
        QCOMPARE(QString::fromUtf8(g_get_user_data_dir()), m_handler.dataHome());

        GModule *module =
            g_module_open(DROPVANE_CAJA_MODULE, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
        QVERIFY2(module, g_module_error());
        gpointer initialize = nullptr;
        gpointer listTypes = nullptr;
        gpointer shutdown = nullptr;
        // Caja expects all three entry points. The shutdown function is only looked up, not
        // called, as the module stays in use.
        QVERIFY(g_module_symbol(module, "caja_module_initialize", &initialize));
        QVERIFY(g_module_symbol(module, "caja_module_list_types", &listTypes));
        QVERIFY(g_module_symbol(module, "caja_module_shutdown", &shutdown));
        moduleInitialize = reinterpret_cast<ModuleInitialize>(initialize);
        auto *typeModule = G_TYPE_MODULE(g_object_new(testTypeModuleType(), nullptr));
        // Runs loadModule() and through it the module's own initialization, which is why
        // moduleInitialize was set just before.
        QVERIFY(g_type_module_use(typeModule));
        const GType *types = nullptr;
        int count = 0;
        // The types can be listed only after initialization has registered them.
        reinterpret_cast<ModuleListTypes>(listTypes)(&types, &count);
        QCOMPARE(count, 1);
        QVERIFY(g_type_is_a(types[0], CAJA_TYPE_MENU_PROVIDER));
        m_provider = CAJA_MENU_PROVIDER(g_object_new(types[0], nullptr));

        m_files = m_root.filePath(QStringLiteral("files"));
        QVERIFY(QDir().mkpath(m_files + QStringLiteral("/Folder")));
        // A folder named like a PDF, to show that the name alone doesn't make something sendable.
        QVERIFY(QDir().mkpath(m_files + QStringLiteral("/Album.pdf")));
        QVERIFY(QDir().mkpath(m_files + QStringLiteral("/many")));
        // The first number is padded to three digits, the second is not: for 7 the name is "File
        // 007 & #7.pdf". The activation test builds the same names again, so both places must
        // agree.
        for (int i = 1; i <= 200; ++i) {
            QFile file(
                filePath(QStringLiteral("many/File %1 & #%2.pdf").arg(i, 3, 10, QLatin1Char('0')).arg(i)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        for (const QString &name : {QStringLiteral("Report.pdf"), QStringLiteral("clip.mp4"),
                                    QStringLiteral("K\u00fcche & Bad #1 (100%).pdf"), QStringLiteral("x.csv"),
                                    QStringLiteral("Invoice.pdf")}) {
            QFile file(filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("content") > 0);
        }
    }
    void init() {
        // Counts from 1, as handler-0.log is the name set at start-up. A log for each test keeps
        // late lines of one handler out of the next test.
        m_log = m_root.filePath(QStringLiteral("handler-%1.log").arg(++m_testNumber));
        // Handlers inherit the environment at launch.
        qputenv("DROPVANE_TEST_HANDLER_LOG", QFile::encodeName(m_log));
    }

    // The item is enabled as soon as one selected entry is a regular file of an accepted kind: the
    // film alone disables it, the film next to a PDF doesn't.
    void sensitivity_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("sensitive");
        QTest::newRow("a PDF and a film")
            << QStringList{QStringLiteral("Report.pdf"), QStringLiteral("clip.mp4")} << true;
        QTest::newRow("a film") << QStringList{QStringLiteral("clip.mp4")} << false;
        QTest::newRow("a folder") << QStringList{QStringLiteral("Folder")} << false;
        QTest::newRow("folder Album.pdf") << QStringList{QStringLiteral("Album.pdf")} << false;
        QTest::newRow("x.csv") << QStringList{QStringLiteral("x.csv")} << false;
        QTest::newRow("two PDFs") << QStringList{QStringLiteral("Report.pdf"), QStringLiteral("Invoice.pdf")}
                                  << true;
    }
    void sensitivity() {
        QFETCH(QStringList, names);
        QFETCH(bool, sensitive);
        Selection selection;
        for (const QString &name : names) {
            selection.addPath(filePath(name));
        }
        Items items(menuFor(selection));
        // There is one item even when nothing can be sent; it is then greyed out, not left out.
        QCOMPARE(items.count(), 1);
        QCOMPARE(items.text("name"), QStringLiteral("Dropvane::AddToDropvane"));
        QCOMPARE(items.text("label"), QStringLiteral("Add to Dropvane"));
        QCOMPARE(items.text("icon"), QStringLiteral("app.dropvane.ContextMenuIcon"));
        QCOMPARE(items.sensitive(), sensitive);
    }

    void underscoresShowAsThemselves() {
        const QString title = QStringLiteral("Add to Dropvane (anna_maier@example.org \u2013 Haushalt)");
        const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") +
                                 QStringLiteral("/dropvane/K7QX2M9WRB.app.dropvane.dropvaneapp.json");
        // XDG_CONFIG_HOME points into the private folder since initTestCase(), so the user's own
        // settings are not touched.
        QVERIFY(QDir().mkpath(QFileInfo(settings).path()));
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QJsonObject entry{{QStringLiteral("type"), QStringLiteral("string")},
                                {QStringLiteral("value"), title}};
        QVERIFY(file.write(QJsonDocument(QJsonObject{{QStringLiteral("finderMenuTitle"), entry}}).toJson()) >
                0);
        // Writes out what is still buffered, so that the module reads the complete file when the
        // menu is built.
        file.close();
        Selection selection;
        selection.addPath(filePath(QStringLiteral("Report.pdf")));
        Items items(menuFor(selection));
        // Removed as soon as the menu exists and before the comparisons: a failed one leaves the
        // function, and the title would then change the label that other tests expect.
        QVERIFY(QFile::remove(settings));
        // A single underscore would mark an access key and vanish, so the module doubles it.
        // shownLabel() reads the pair as one underscore again, which gives back the title.
        QCOMPARE(items.text("label"),
                 QStringLiteral("Add to Dropvane (anna__maier@example.org \u2013 Haushalt)"));
        QCOMPARE(shownLabel(items.text("label")), title);
    }

    void emptySelectionAndBackgroundGiveNoItem() {
        Selection selection;
        // A null list, so the file manager gets no item at all, not a disabled one.
        QCOMPARE(menuFor(selection), nullptr);
        selection.addPath(m_files);
        // A click on the folder's background gives nothing either, although the folder is a valid
        // file info.
        QCOMPARE(caja_menu_provider_get_background_items(m_provider, nullptr,
                                                         CAJA_FILE_INFO(selection.files()->data)),
                 nullptr);
    }

    void activationHandsTheSelectionOverInOneCall() {
        // 200 files, some with names that once needed encoding, then a film and a folder.
        QStringList paths;
        for (int i = 1; i <= 200; ++i) {
            paths.append(
                filePath(QStringLiteral("many/File %1 & #%2.pdf").arg(i, 3, 10, QLatin1Char('0')).arg(i)));
        }
        // The film and the folder are expected in the call as well: what enables the item doesn't
        // filter what is handed over. That makes 203 paths.
        paths << filePath(QStringLiteral("K\u00fcche & Bad #1 (100%).pdf"))
              << filePath(QStringLiteral("clip.mp4")) << filePath(QStringLiteral("Folder"));
        GList *menu = nullptr;
        {
            // Caja may free its selection before the item is chosen.
            Selection selection;
            for (const QString &path : paths) {
                selection.addPath(path);
            }
            // The 204th entry of the selection, which must not appear among the paths received.
            selection.add(g_file_new_for_uri("sftp://host.invalid/Remote.pdf")); // no local path: skipped
            menu = menuFor(selection);
        }
        Items items(menu);
        StandInApplication application;
        // Owns the application's name before the item is activated, so the call finds a receiver.
        QVERIFY(application.start());
        // Marks the point from which receivedURLs() looks for handlers; it has to be taken before
        // the activation.
        const pid_t before = PrivateHandler::freshProcessId();
        caja_menu_item_activate(items.first());
        QVERIFY(QTest::qWaitFor([&] { return !application.calls.isEmpty(); }, 10'000));
        // Anything more would have come right behind the first call.
        QTest::qWait(300);
        QCOMPARE(application.calls.size(), 1);
        const StandInApplication::Call &call = application.calls.constFirst();
        QCOMPARE(call.member, QStringLiteral("ActivateAction"));
        QCOMPARE(call.action, QStringLiteral("add-files"));
        QCOMPARE(call.parameter.size(), 1);
        // Checks the type as well, since the paths have to arrive as one list of strings inside
        // the parameter array, not as separate parameters.
        QCOMPARE(call.parameter.constFirst().metaType(), QMetaType::fromType<QStringList>());
        QCOMPARE(call.parameter.constFirst().toStringList(), paths);
        // Made from Caja's own process: no helper process, and no URL opened.
        QCOMPARE(call.callerPid, getpid());
        QVERIFY(PrivateHandler::receivedURLs(m_log, before).isEmpty());
    }

    // As in Nautilus, and as dropvane-handoff does for the static menus.
    void withoutTheApplicationItSaysSo() {
        NotificationServiceFixture notifications(QDBusConnection::sessionBus());
        QVERIFY(notifications.start());
        Selection selection;
        selection.addPath(filePath(QStringLiteral("Report.pdf")));
        Items items(menuFor(selection));
        // This bus can start nothing, and nothing owns the name.
        QStringList warnings;
        // Installed after the menu has been built, so only messages from the activation are
        // collected.
        g_log_set_default_handler(
            [](const gchar *, GLogLevelFlags level, const gchar *message, gpointer data) {
                // Not GLib's debug chatter (GDBus reports how it authenticated).
                if ((level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO)) == 0) {
                    static_cast<QStringList *>(data)->append(QString::fromUtf8(message));
                }
            },
            &warnings);
        caja_menu_item_activate(items.first());
        QVERIFY(QTest::qWaitFor([&] { return !notifications.calls.isEmpty(); }, 10'000));
        // Time for a second notification or warning to show up before the counts are checked.
        QTest::qWait(200);
        g_log_set_default_handler(g_log_default_handler, nullptr);
        QCOMPARE(notifications.calls.size(), 1);
        QCOMPARE(notifications.calls.constFirst().summary, QStringLiteral("Dropvane can't send the files"));
        QCOMPARE(notifications.calls.constFirst().body,
                 QStringLiteral("Dropvane could not be reached or started (is it installed?)."));
        // Compares the complete list, so one warning and no other is accepted. It has the text of
        // the notification, with a prefix and without the full stop.
        QCOMPARE(warnings, QStringList{QStringLiteral("Dropvane: Dropvane could not be reached or started "
                                                      "(is it installed?)")});
    }
};

// Without a GUI application: menu items are plain objects here and are never drawn.
QTEST_GUILESS_MAIN(TestCajaModule)
#include "tst_finderhandoff_caja_module.moc"
