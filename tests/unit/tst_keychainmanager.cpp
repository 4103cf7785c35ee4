/*
 * Checks saving, loading and removing secrets through KeychainManager, with an in-memory store in
 * place of the real keyring. Values go in as strings, are held by the store as UTF-8 bytes under a
 * service and a key, and are decoded again on load. The tests look at both ends: what the manager
 * returns, and what the store holds or is asked to do. The store can also be told to refuse an
 * add, which shows how a failure is reported and what is left behind.
 */
#include "platform/SecretStore.h"
#include "service/KeychainManager.h"

#include <QTest>

using namespace dropvane;

class TestKeychainManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test and each data row, so no item, add status or callback carries over.
    // The store comes first because the manager is built on it.
    void init() {
        m_store.emplace();
        m_keychain.emplace(*m_store);
    }

    void savedValueLoads() {
        m_keychain->save(QStringLiteral("tok-123"), QStringLiteral("apiToken"));
        QCOMPARE(m_keychain->load(QStringLiteral("apiToken")),
                 std::optional<QString>(QStringLiteral("tok-123")));
        // Looks past the manager to show that the item lies under its own service name, as plain
        // UTF-8 bytes.
        QCOMPARE(m_store->find(KeychainManager::service, QStringLiteral("apiToken")),
                 std::optional<QByteArray>("tok-123"));
    }

    void saveTwiceKeepsOneItemWithTheSecondValue() {
        m_keychain->save(QStringLiteral("first"), QStringLiteral("apiToken"));
        m_keychain->save(QStringLiteral("second"), QStringLiteral("apiToken"));
        QCOMPARE(m_store->itemCount(), 1);
        QCOMPARE(m_keychain->load(QStringLiteral("apiToken")),
                 std::optional<QString>(QStringLiteral("second")));
    }

    void loadMissingIsNothing() { QCOMPARE(m_keychain->load(QStringLiteral("missing")), std::nullopt); }

    // Removing an absent key must not throw: an exception escaping here would fail the test.
    void removeMissingIsSilent() {
        m_keychain->remove(QStringLiteral("missing"));
        QCOMPARE(m_store->itemCount(), 0);
    }

    void removeForgetsTheValue() {
        m_keychain->save(QStringLiteral("v"), QStringLiteral("apiToken"));
        m_keychain->remove(QStringLiteral("apiToken"));
        QCOMPARE(m_keychain->load(QStringLiteral("apiToken")), std::nullopt);
        QCOMPARE(m_store->itemCount(), 0);
    }

    // An empty value must stay distinct from a missing one: load gives an optional holding an
    // empty string, not nullopt. Only emptiness is checked, so a null QString need not come back
    // as null.
    void emptyStringRoundTripsAsEmpty() {
        m_keychain->save(QString(), QStringLiteral("empty"));
        const std::optional<QString> loaded = m_keychain->load(QStringLiteral("empty"));
        QVERIFY(loaded.has_value());
        QVERIFY(loaded->isEmpty());
    }

    void nonAsciiRoundTrips() {
        const QString value = QStringLiteral("pässwörd-日本-📄");
        m_keychain->save(value, QStringLiteral("k"));
        QCOMPARE(m_keychain->load(QStringLiteral("k")), std::optional<QString>(value));
    }

    // Decoders often take a leading U+FEFF for an encoding mark and drop it, which would turn this
    // value into "token". The secret must come back with all its characters.
    void byteOrderMarkIsKept() {
        const QString value = QStringLiteral("\uFEFFtoken");
        m_keychain->save(value, QStringLiteral("k"));
        QCOMPARE(m_keychain->load(QStringLiteral("k")), std::optional<QString>(value));
    }

    void keysDifferingByOneCharacterAreIndependent() {
        m_keychain->save(QStringLiteral("a"), QStringLiteral("token1"));
        m_keychain->save(QStringLiteral("b"), QStringLiteral("token2"));
        // Differs from "token1" only in case, so a lookup that ignored case would overwrite "a"
        // with "c".
        m_keychain->save(QStringLiteral("c"), QStringLiteral("Token1"));
        QCOMPARE(m_keychain->load(QStringLiteral("token1")), std::optional<QString>(QStringLiteral("a")));
        QCOMPARE(m_keychain->load(QStringLiteral("token2")), std::optional<QString>(QStringLiteral("b")));
        QCOMPARE(m_keychain->load(QStringLiteral("Token1")), std::optional<QString>(QStringLiteral("c")));
        m_keychain->remove(QStringLiteral("token1"));
        QCOMPARE(m_keychain->load(QStringLiteral("token1")), std::nullopt);
        QCOMPARE(m_keychain->load(QStringLiteral("token2")), std::optional<QString>(QStringLiteral("b")));
        QCOMPARE(m_keychain->load(QStringLiteral("Token1")), std::optional<QString>(QStringLiteral("c")));
    }

    // The same key "k" exists under two services. Both the save and the remove must stay within
    // the manager's own service, or the other item would be replaced or lost.
    void itemsOfOtherServicesAreUntouched() {
        QCOMPARE(m_store->add(QStringLiteral("other.service"), QStringLiteral("k"), "theirs"), 0);
        m_keychain->save(QStringLiteral("ours"), QStringLiteral("k"));
        m_keychain->remove(QStringLiteral("k"));
        QCOMPARE(m_store->find(QStringLiteral("other.service"), QStringLiteral("k")),
                 std::optional<QByteArray>("theirs"));
    }

    void refusedAddThrowsWithTheStatus() {
        const QString secret = QStringLiteral("super-secret-value");
        // From here each add to this store fails with this status, until it is set back to 0.
        m_store->setAddStatus(-25308);
        try {
            m_keychain->save(secret, QStringLiteral("apiToken"));
            // Without this line a save that wrongly succeeded would skip the catch block and its
            // checks.
            QFAIL("save did not throw");
        } catch (const KeychainError &error) {
            QCOMPARE(error.kind(), KeychainError::Kind::saveFailed);
            QCOMPARE(error.status(), -25308);
            QVERIFY(error.description().contains(QStringLiteral("-25308")));
            // The secret must not appear in either text of the error, since such texts tend to end
            // up in logs and messages.
            QVERIFY(!error.description().contains(secret));
            QVERIFY(!QString::fromUtf8(error.what()).contains(secret));
            QCOMPARE(describe(error), error.description());
        }
        QCOMPARE(m_keychain->load(QStringLiteral("apiToken")), std::nullopt);

        // The same manager must work again once the store accepts adds; the earlier failure leaves
        // nothing that blocks a retry.
        m_store->setAddStatus(0);
        m_keychain->save(secret, QStringLiteral("apiToken"));
        QCOMPARE(m_keychain->load(QStringLiteral("apiToken")), std::optional<QString>(secret));
    }

    void descriptionNamesTheStatus() {
        QCOMPARE(KeychainError::saveFailed(7).description(),
                 QStringLiteral("Could not save to the keyring (status 7)"));
    }

    // Each row breaks UTF-8 in its own way: 0x80 has no lead byte before it, 0xff can never start
    // a sequence, 0xc3 lacks the byte that should follow, c0 af spells "/" in two bytes instead of
    // one, and ed a0 80 encodes the surrogate U+D800.
    void invalidUtf8LoadsAsNothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("lone continuation byte") << QByteArray("ab\x80");
        QTest::newRow("invalid lead byte") << QByteArray("\xff\xfe");
        QTest::newRow("truncated sequence at the end") << QByteArray("abc\xc3");
        QTest::newRow("overlong encoding") << QByteArray("\xc0\xaf");
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80");
    }
    void invalidUtf8LoadsAsNothing() {
        QFETCH(QByteArray, bytes);
        // Added to the store directly, because save takes a QString and could not produce these
        // bytes. Load must then give nothing, rather than text with replacement characters.
        QCOMPARE(m_store->add(KeychainManager::service, QStringLiteral("raw"), bytes), 0);
        QCOMPARE(m_keychain->load(QStringLiteral("raw")), std::nullopt);
    }

    void storeReplacesAMatchingItem() {
        // As the Secret Service does: storing again under the same attributes replaces the item.
        QCOMPARE(m_store->add(QStringLiteral("s"), QStringLiteral("a"), "1"), 0);
        QCOMPARE(m_store->add(QStringLiteral("s"), QStringLiteral("a"), "2"), 0);
        QCOMPARE(m_store->itemCount(), 1);
        QCOMPARE(m_store->find(QStringLiteral("s"), QStringLiteral("a")), std::optional<QByteArray>("2"));
    }

    // A refused add over an existing item must leave the old value in place, so a failed update
    // does not cost the user a token that still works.
    void refusedReplacementKeepsTheWorkingValue() {
        m_keychain->save(QStringLiteral("working"), QStringLiteral("apiToken"));
        m_store->setAddStatus(-25308);
        QVERIFY_THROWS_EXCEPTION(KeychainError,
                                 m_keychain->save(QStringLiteral("new"), QStringLiteral("apiToken")));
        QCOMPARE(m_keychain->load(QStringLiteral("apiToken")), std::optional<QString>("working"));
        QCOMPARE(m_store->itemCount(), 1);
    }

    void replacingNeverLeavesTheKeyEmpty() {
        m_keychain->save(QStringLiteral("first"), QStringLiteral("apiToken"));
        int removals = 0;
        // Set after the first save, so only removals made by the second are counted. Zero means
        // the value is replaced in one step; removing first and adding afterwards would leave a
        // gap with no value, and a refused add would make the loss permanent.
        m_store->onRemove = [&] { ++removals; };
        m_keychain->save(QStringLiteral("second"), QStringLiteral("apiToken"));
        QCOMPARE(removals, 0);
        QCOMPARE(m_keychain->load(QStringLiteral("apiToken")), std::optional<QString>("second"));
    }

private:
    // Declared before the manager, so it is destroyed after it; the manager works on this store.
    std::optional<InMemorySecretStore> m_store;
    std::optional<KeychainManager> m_keychain;
};

QTEST_GUILESS_MAIN(TestKeychainManager)
#include "tst_keychainmanager.moc"
