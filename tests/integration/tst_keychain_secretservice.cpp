// KeychainManager on a real Secret Service. Run through
// tests/support/with-secret-service, which provides a private session bus with
// a throwaway gnome-keyring, or (--no-service) with no Secret Service at all.
#include "platform/SecretStore.h"
#include "service/KeychainManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <libsecret/secret.h>

#include <cstdio>
#include <memory>

using namespace dropvane;

namespace {

// Checks that what KeychainManager saves ends up in the Secret Service in the expected form, and
// that a bus without one gives quick, quiet failures. main() picks one of two test classes from an
// environment variable, since a process sees either a running service or none. Each class owns a
// LibsecretSecretStore and a KeychainManager built on it. Tests act through the manager or the
// store, then look at the result a second way: itemsMatching() and defaultCollectionPath() ask
// libsecret directly, so a mistake shared by save and load would still show. With a service
// present, cleanup() empties the keyring between tests.
const QString schemaName = QStringLiteral("app.dropvane.DropvaneApp");

// What the Secret Service holds under the given attributes, whatever their schema.
struct StoredItem {
    QString label;
    // Includes xdg:schema, which libsecret adds to the item itself when it is stored under a
    // schema.
    QHash<QString, QString> attributes;
    // D-Bus path of the item; its leading part tells which collection holds it.
    QString objectPath;
};

// Searches by service and account with libsecret alone and copies each hit into plain Qt values.
// Secrets are not loaded, only labels, attributes and paths.
QList<StoredItem> itemsMatching(const QString &account) {
    QList<StoredItem> items;
    const QByteArray service = KeychainManager::service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    // The table is made without destroy functions, so it only borrows its keys and values. The two
    // byte arrays above must stay alive until the search is over.
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>(service.constData()));
    g_hash_table_insert(attributes, const_cast<char *>("account"),
                        const_cast<char *>(accountBytes.constData()));
    GError *error = nullptr;
    // The null schema keeps the schema name out of the match, so an item stored under a wrong
    // schema is still found and can be examined. SECRET_SEARCH_ALL returns every match instead of
    // just the first, which is what makes duplicates countable.
    GList *found =
        secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    // A failed search gives the caller an empty list, just as no match does; the warning tells the
    // two apart.
    if (error) {
        qWarning() << "search failed:" << error->message;
        g_error_free(error);
        return items;
    }
    for (GList *node = found; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        StoredItem stored;
        // The label is a fresh copy owned by the caller, hence g_free() once it has been
        // converted.
        gchar *label = secret_item_get_label(item);
        stored.label = QString::fromUtf8(label);
        g_free(label);
        // This call hands over a reference to the table, released after the loop.
        GHashTable *itemAttributes = secret_item_get_attributes(item);
        GHashTableIter iter;
        gpointer key = nullptr;
        gpointer value = nullptr;
        g_hash_table_iter_init(&iter, itemAttributes);
        while (g_hash_table_iter_next(&iter, &key, &value)) {
            stored.attributes.insert(QString::fromUtf8(static_cast<const char *>(key)),
                                     QString::fromUtf8(static_cast<const char *>(value)));
        }
        g_hash_table_unref(itemAttributes);
        // The path string belongs to the proxy and must not be freed.
        stored.objectPath = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
        items.append(stored);
    }
    // The list holds one reference per item, so both the items and the list nodes are released
    // here. Nothing in the result points back into them.
    g_list_free_full(found, g_object_unref);
    return items;
}

// The object path of the collection the "default" alias names.
QString defaultCollectionPath() {
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    // g_clear_error() accepts a null error and sets the pointer back to null, which the second
    // call below needs before it can reuse the variable.
    g_clear_error(&error);
    if (!service) {
        return {};
    }
    SecretCollection *collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    g_clear_error(&error);
    g_object_unref(service);
    // Null means either a failed call or an alias that names no collection. Both come back as an
    // empty path, which the caller has to check before using it as a prefix.
    if (!collection) {
        return {};
    }
    const QString path = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)));
    g_object_unref(collection);
    return path;
}

// Every message logged while it exists, still passed on to QtTest.
class LogCapture {
public:
    LogCapture() {
        // The list is static and outlives each capture, so it is emptied before the handler goes
        // in.
        s_messages.clear();
        // Only one capture may exist at a time. A second would save handle() itself as s_previous,
        // and handle() would then call itself without end.
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    QStringList messages() const { return s_messages; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message) {
        s_messages.append(message);
        s_previous(type, context, message);
    }
    // Static because Qt's message handler is a plain function pointer and carries no object to
    // store the messages in.
    static inline QStringList s_messages;
    static inline QtMessageHandler s_previous = nullptr;
};

// Expects a KeychainError with a nonzero status whose description does not reveal the value. The
// value must not be empty, because every string contains the empty one and the last check would
// fail. The QtTest macros return from this helper only, so the calling test carries on after a
// failure.
void expectSaveFails(KeychainManager &keychain, const QString &value, const QString &key) {
    try {
        keychain.save(value, key);
        QFAIL("save did not throw");
    } catch (const KeychainError &error) {
        QVERIFY2(error.status() != 0, qPrintable(error.description()));
        QVERIFY(!error.description().contains(value));
    }
}

} // namespace

// Behaviours with gnome-keyring running and unlocked.
class TestKeychainWithService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this after each test, failed ones included. The list has to name every key the
    // tests save, so a new key must be added here. Most keys are absent at that point, which
    // relies on remove() being silent for them.
    void cleanup() {
        for (const QString &key :
             {QStringLiteral("apiToken"), QStringLiteral("token1"), QStringLiteral("token2"),
              QStringLiteral("empty"), QStringLiteral("raw"), QStringLiteral("k")}) {
            m_keychain.remove(key);
        }
    }

    void saveTwiceKeepsOneItemWithTheSecondValue() {
        m_keychain.save(QStringLiteral("first"), QStringLiteral("apiToken"));
        m_keychain.save(QStringLiteral("second"), QStringLiteral("apiToken"));
        // Counted with a direct search, because load() returns a single value and could not reveal
        // a second item.
        QCOMPARE(itemsMatching(QStringLiteral("apiToken")).size(), 1);
        QCOMPARE(m_keychain.load(QStringLiteral("apiToken")),
                 std::optional<QString>(QStringLiteral("second")));
    }

    void itemCarriesTheSchemaAttributes() {
        const QString value = QStringLiteral("tok-attr");
        m_keychain.save(value, QStringLiteral("apiToken"));
        const QList<StoredItem> items = itemsMatching(QStringLiteral("apiToken"));
        QCOMPARE(items.size(), 1);
        const StoredItem &item = items.first();
        QCOMPARE(item.attributes.value(QStringLiteral("service")), KeychainManager::service);
        QCOMPARE(item.attributes.value(QStringLiteral("account")), QStringLiteral("apiToken"));
        QCOMPARE(item.attributes.value(QStringLiteral("xdg:schema")), schemaName);
        QCOMPARE(item.label, QStringLiteral("Dropvane: apiToken"));
        // The label can be read without loading the secret, as itemsMatching() does, so the value
        // must not appear in it.
        QVERIFY(!item.label.contains(value));
        // Stored in the collection the "default" alias names.
        const QString collection = defaultCollectionPath();
        QVERIFY(!collection.isEmpty());
        // The added slash makes the prefix end at a path element: without it, an item under
        // ".../login2/5" would pass for the collection ".../login".
        QVERIFY2(item.objectPath.startsWith(collection + QLatin1Char('/')), qPrintable(item.objectPath));
    }

    void anotherClientFindsTheItem() {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
        if (tool.isEmpty()) {
            QSKIP("secret-tool is not installed");
        }
        m_keychain.save(QStringLiteral("seen-by-secret-tool"), QStringLiteral("apiToken"));
        QProcess lookup;
        lookup.start(tool, {QStringLiteral("lookup"), QStringLiteral("service"), KeychainManager::service,
                            QStringLiteral("account"), QStringLiteral("apiToken")});
        // False as well when the tool could not be started, so the exit code is read only after a
        // real run.
        QVERIFY(lookup.waitForFinished(10000));
        QCOMPARE(lookup.exitCode(), 0);
        // An exact comparison: even a trailing newline in the output would fail it.
        QCOMPARE(lookup.readAllStandardOutput(), QByteArray("seen-by-secret-tool"));
    }

    void loadMissingIsNothing() { QCOMPARE(m_keychain.load(QStringLiteral("missing")), std::nullopt); }

    void removeMissingIsSilent() {
        m_keychain.remove(QStringLiteral("missing"));
        QCOMPARE(itemsMatching(QStringLiteral("missing")).size(), 0);
    }

    void removeForgetsTheValue() {
        m_keychain.save(QStringLiteral("v"), QStringLiteral("apiToken"));
        m_keychain.remove(QStringLiteral("apiToken"));
        QCOMPARE(m_keychain.load(QStringLiteral("apiToken")), std::nullopt);
        QCOMPARE(itemsMatching(QStringLiteral("apiToken")).size(), 0);
    }

    // An empty value still makes an item, and loading it gives an empty string rather than
    // nothing, so a caller can tell "saved empty" from "never saved".
    void emptyStringRoundTripsAsEmpty() {
        m_keychain.save(QString(), QStringLiteral("empty"));
        QCOMPARE(itemsMatching(QStringLiteral("empty")).size(), 1);
        const std::optional<QString> loaded = m_keychain.load(QStringLiteral("empty"));
        QVERIFY(loaded.has_value());
        QVERIFY(loaded->isEmpty());
    }

    void nonAsciiRoundTrips() {
        // Covers UTF-8 sequences of two, three and four bytes; the last character also takes two
        // UTF-16 units in a QString.
        const QString value = QStringLiteral("pässwörd-日本-📄");
        m_keychain.save(value, QStringLiteral("k"));
        QCOMPARE(m_keychain.load(QStringLiteral("k")), std::optional<QString>(value));
    }

    void keysDifferingByOneCharacterAreIndependent() {
        m_keychain.save(QStringLiteral("a"), QStringLiteral("token1"));
        m_keychain.save(QStringLiteral("b"), QStringLiteral("token2"));
        QCOMPARE(m_keychain.load(QStringLiteral("token1")), std::optional<QString>(QStringLiteral("a")));
        QCOMPARE(m_keychain.load(QStringLiteral("token2")), std::optional<QString>(QStringLiteral("b")));
        // Removing one key must match the whole account name and leave its neighbour in place.
        m_keychain.remove(QStringLiteral("token1"));
        QCOMPARE(m_keychain.load(QStringLiteral("token1")), std::nullopt);
        QCOMPARE(m_keychain.load(QStringLiteral("token2")), std::optional<QString>(QStringLiteral("b")));
    }

    void storeKeepsBytesExactly() {
        // The length is given because the text starts with a zero byte, where a plain C string
        // would end at once. The ten bytes are 0, 1, 0xff, a space, four letters, a space and 0.
        const QByteArray bytes("\0\x01\xff text \0", 10);
        QCOMPARE(m_store.add(KeychainManager::service, QStringLiteral("raw"), bytes), 0);
        QCOMPARE(m_store.find(KeychainManager::service, QStringLiteral("raw")),
                 std::optional<QByteArray>(bytes));
    }

    void invalidUtf8LoadsAsNothing() {
        QCOMPARE(m_store.add(KeychainManager::service, QStringLiteral("raw"), QByteArray("ab\xff\xfe")), 0);
        // The bytes are there in the store, so the empty result below comes from the manager
        // refusing to decode them.
        QVERIFY(m_store.find(KeychainManager::service, QStringLiteral("raw")).has_value());
        QCOMPARE(m_keychain.load(QStringLiteral("raw")), std::nullopt);
    }

private:
    // Declared before m_keychain, whose initializer uses it: members are built in declaration
    // order.
    LibsecretSecretStore m_store;
    KeychainManager m_keychain{m_store};
};

// Behaviours on a session bus where nothing provides the Secret Service.
class TestKeychainWithoutService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saveFailsFast() {
        const QString value = QStringLiteral("never-stored-secret");
        const LogCapture log;
        QElapsedTimer timer;
        timer.start();
        expectSaveFails(m_keychain, value, QStringLiteral("apiToken"));
        // Read before the log checks, so that only the failed save is timed.
        const qint64 elapsed = timer.elapsed();
        // The failure must leave some trace in the log; this also keeps the loop below from
        // passing on an empty list.
        QVERIFY(!log.messages().isEmpty());
        for (const QString &message : log.messages()) {
            QVERIFY2(!message.contains(value), "the secret was logged");
        }
        qInfo("save failed after %lld ms", static_cast<long long>(elapsed));
        // One second is far below the 25 s that GDBus waits for a reply by default, so a save that
        // sat out such a timeout would fail here.
        QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
    }

    // Uses the same store and manager as the test before it, so in a full run this checks that an
    // earlier failure does not change the outcome of the next save.
    void saveFailsAgain() {
        expectSaveFails(m_keychain, QStringLiteral("second-secret"), QStringLiteral("apiToken"));
    }

    // An unreachable service reads the same as a missing key, in the manager and in the store
    // below it.
    void loadIsNothing() {
        QCOMPARE(m_keychain.load(QStringLiteral("apiToken")), std::nullopt);
        QCOMPARE(m_store.find(KeychainManager::service, QStringLiteral("apiToken")), std::nullopt);
    }

    // Has no check of its own: it passes as long as no exception escapes.
    void removeIsSilent() { m_keychain.remove(QStringLiteral("apiToken")); }

private:
    LibsecretSecretStore m_store;
    KeychainManager m_keychain{m_store};
};

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Only the wrapper's private bus is safe: never write to the user's real keyring.
    const QByteArray mode = qgetenv("DROPVANE_TEST_SECRET_SERVICE");
    // An unset variable reads as an empty array, matches neither mode and ends in exit status 2,
    // before any test object exists.
    if (mode == "running") {
        TestKeychainWithService test;
        return QTest::qExec(&test, argc, argv);
    }
    if (mode == "absent") {
        TestKeychainWithoutService test;
        return QTest::qExec(&test, argc, argv);
    }
    std::fprintf(stderr, "Run through tests/support/with-secret-service [--no-service].\n");
    return 2;
}

#include "tst_keychain_secretservice.moc"
