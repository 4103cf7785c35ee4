/*
 * Exercises a key-value store that keeps each suite as one JSON file in a folder, every entry
 * being an object with a type and a value. Many tests write through one instance and read through
 * a fresh one on the same folder, so the value compared has been through the file and not just
 * through memory. Each test gets an empty temporary folder, while the process-wide instances use a
 * separate config home set up once at the start. Expected warnings are announced before the call
 * that logs them. Root is given up before anything else, because permission bits do not bind root.
 */
#include "TestSupport.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include <sys/stat.h>

using namespace dropvane;

namespace {

// The suite name is also the file name: with this one, the data lands in test.suite.json in the
// folder given to the constructor.
const QString suite = QStringLiteral("test.suite");

// A file that cannot be opened reads as empty, so a comparison with non-empty content also proves
// that the file is there.
QByteArray readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// Plants file content without going through the class under test. Existing content is cut off
// first, and the file is closed when the local goes out of scope, before the caller opens it
// again.
bool writeAll(const QString &path, const QByteArray &content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The permission bits of a file or folder, -1 when there is none.
int modeOf(const QString &path) {
    // The mask 07777 drops the file type and keeps the permission bits together with setuid,
    // setgid and sticky, so a stray special bit would also fail a comparison with 0600 or 0700.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// mkdir takes the umask off the mode it is given: 0777 under umask 022 would give 0755. The chmod
// then sets the exact bits. Only the last folder of the path is made, and one that already exists
// is a failure.
bool makeFolder(const QString &path, mode_t mode) {
    return ::mkdir(QFile::encodeName(path).constData(), mode) == 0 &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Typed payloads of the round-trip table; the kind picks the setter and getter.
enum class Kind { String, Bool, Int, Double, Data };

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, after the unnamed
// namespace is closed.
Q_DECLARE_METATYPE(Kind)

class TestUserDefaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // standard() and shared() use the default directory: keep it away from the real one.
        QVERIFY(m_configHome.isValid());
        // Set before the first test runs, so the process-wide instances cannot be created with the
        // user's own folder.
        qputenv("XDG_CONFIG_HOME", m_configHome.path().toLocal8Bit());
        // The usual umask, under which files and folders would otherwise be readable by all.
        ::umask(022);
    }

    // Qt Test calls this before each test function and again for each data row. emplace() destroys
    // the previous QTemporaryDir, which deletes its folder, so no row sees files left by another.
    void init() {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
    }

    void roundTrip_data() {
        QTest::addColumn<Kind>("kind");
        // One QVariant column carries all payload types; the kind in the same row says how to
        // unpack it.
        QTest::addColumn<QVariant>("value");
        QTest::newRow("string") << Kind::String << QVariant(QStringLiteral("plain"));
        // An empty text is still a stored value: contains() has to report the key afterwards.
        QTest::newRow("string empty") << Kind::String << QVariant(QString(""));
        QTest::newRow("string non-ASCII")
            << Kind::String << QVariant(QStringLiteral("Grüße, 日本語, emoji 📄, \"quoted\"\n"));
        QTest::newRow("bool true") << Kind::Bool << QVariant(true);
        QTest::newRow("bool false") << Kind::Bool << QVariant(false);
        QTest::newRow("int zero") << Kind::Int << QVariant(qint64(0));
        QTest::newRow("int negative") << Kind::Int << QVariant(qint64(-42));
        QTest::newRow("int above 2^53") << Kind::Int << QVariant(qint64(9007199254740993)); // 2^53 + 1
        QTest::newRow("int max") << Kind::Int << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("int min") << Kind::Int << QVariant(std::numeric_limits<qint64>::min());
        QTest::newRow("double") << Kind::Double << QVariant(0.1);
        QTest::newRow("double negative") << Kind::Double << QVariant(-1234.5678e-9);
        // A whole number stored as a double has to stay a double. The test checks below that
        // integer() refuses it, so the type cannot be guessed from the value 3.
        QTest::newRow("double integral") << Kind::Double << QVariant(3.0);
        // The smallest positive double, followed by the largest finite one. Text with too few
        // digits would lose or overflow these first.
        QTest::newRow("double tiny") << Kind::Double << QVariant(4.9406564584124654e-324);
        QTest::newRow("double huge") << Kind::Double << QVariant(1.7976931348623157e308);
        // JSON has no notation for infinity, so these rows pass only if the store has its own way
        // to write it.
        QTest::newRow("double infinity") << Kind::Double << QVariant(std::numeric_limits<double>::infinity());
        QTest::newRow("double -infinity")
            << Kind::Double << QVariant(-std::numeric_limits<double>::infinity());
        QTest::newRow("data") << Kind::Data << QVariant(QByteArray("bookmark"));
        QTest::newRow("data empty") << Kind::Data << QVariant(QByteArray(""));
        // The length is given because the data contains zero bytes; without it the array would end
        // at the first one and be empty.
        QTest::newRow("data binary zeros") << Kind::Data << QVariant(QByteArray("\0\x01\xff\0\xfe\0", 6));
    }
    void roundTrip() {
        QFETCH(Kind, kind);
        QFETCH(QVariant, value);
        const QString key = QStringLiteral("key");
        {
            // The writer has its own scope, so it is gone before the reader is created and nothing
            // but the file can connect the two.
            UserDefaults writer(suite, m_dir->path());
            bool written = false;
            switch (kind) {
            case Kind::String:
                written = writer.setString(key, value.toString());
                break;
            case Kind::Bool:
                written = writer.setBoolean(key, value.toBool());
                break;
            case Kind::Int:
                written = writer.setInteger(key, value.toLongLong());
                break;
            case Kind::Double:
                written = writer.setDouble(key, value.toDouble());
                break;
            case Kind::Data:
                written = writer.setData(key, value.toByteArray());
                break;
            }
            // The setters report whether the value was saved. A value that stays only in memory
            // returns false, as the tests for unwritable folders show.
            QVERIFY(written);
        }
        // A fresh instance sees only what reached the file.
        const UserDefaults reader(suite, m_dir->path());
        QVERIFY(reader.contains(key));
        switch (kind) {
        case Kind::String:
            QCOMPARE(reader.string(key), std::optional<QString>(value.toString()));
            // Asking for another type must give nothing, not a converted value.
            QVERIFY(!reader.boolean(key));
            break;
        case Kind::Bool:
            QCOMPARE(reader.boolean(key), std::optional<bool>(value.toBool()));
            QVERIFY(!reader.string(key));
            break;
        case Kind::Int:
            QCOMPARE(reader.integer(key), std::optional<qint64>(value.toLongLong()));
            // An integer can also be read as a double, which may round. The expected value is
            // converted in the same way, so 9007199254740993 is compared as 9007199254740992.
            QCOMPARE(reader.number(key), std::optional<double>(double(value.toLongLong())));
            break;
        case Kind::Double: {
            const std::optional<double> read = reader.number(key);
            QVERIFY(read);
            // Bit-exact, not just close.
            const double expected = value.toDouble();
            // QCOMPARE accepts doubles that differ by about one part in 10^12, so the 64-bit
            // patterns are compared as integers. This also tells 0.1 from its nearest neighbours.
            QCOMPARE(std::bit_cast<quint64>(*read), std::bit_cast<quint64>(expected));
            QVERIFY(!reader.integer(key));
            break;
        }
        case Kind::Data:
            QCOMPARE(reader.data(key), std::optional<QByteArray>(value.toByteArray()));
            QVERIFY(!reader.string(key));
            break;
        }
    }

    void nanRoundTrips() {
        // NaN is unequal to itself and has many bit patterns, so neither comparison of the
        // round-trip table fits. It only has to come back as some NaN. Each temporary instance
        // ends with its statement, so the read goes through the file.
        QVERIFY(UserDefaults(suite, m_dir->path()).setDouble(QStringLiteral("n"), std::nan("")));
        const std::optional<double> read = UserDefaults(suite, m_dir->path()).number(QStringLiteral("n"));
        QVERIFY(read);
        QVERIFY(std::isnan(*read));
    }

    void integerIsWrittenAsJsonInteger() {
        UserDefaults defaults(suite, m_dir->path());
        QVERIFY(defaults.setInteger(QStringLiteral("big"), 9007199254740993));
        const QByteArray file = readAll(defaults.filePath());
        // The digits are searched for in the raw text, because a writer that went through a double
        // would leave 9007199254740992 or an exponent there. On failure the file's content is
        // printed.
        QVERIFY2(file.contains("9007199254740993"), file.constData());
        const QJsonObject entry =
            QJsonDocument::fromJson(file).object().value(QStringLiteral("big")).toObject();
        QCOMPARE(entry.value(QStringLiteral("type")).toString(), QStringLiteral("int"));
        QCOMPARE(entry.value(QStringLiteral("value")).toInteger(), qint64(9007199254740993));
    }

    void dataIsWrittenAsBase64() {
        UserDefaults defaults(suite, m_dir->path());
        QVERIFY(defaults.setData(QStringLiteral("blob"), QByteArray("\0\xff", 2)));
        const QJsonObject entry = QJsonDocument::fromJson(readAll(defaults.filePath()))
                                      .object()
                                      .value(QStringLiteral("blob"))
                                      .toObject();
        QCOMPARE(entry.value(QStringLiteral("type")).toString(), QStringLiteral("data"));
        // The bytes 00 FF are padded to 18 bits and split into 000000, 001111 and 111100, which
        // are A, P and 8 in base64. One "=" fills the group of four.
        QCOMPARE(entry.value(QStringLiteral("value")).toString(), QStringLiteral("AP8="));
    }

    void typeCheckedReads() {
        // Getters go by the stored type and do not convert, with one exception: an integer may be
        // read through number(). The reads use the instance that did the writing, so the rule is
        // checked for values in memory as well.
        UserDefaults defaults(suite, m_dir->path());
        QVERIFY(defaults.setBoolean(QStringLiteral("flag"), true));
        QVERIFY(defaults.setDouble(QStringLiteral("ratio"), 2.5));
        QVERIFY(defaults.setDouble(QStringLiteral("whole"), 3.0));
        QVERIFY(defaults.setInteger(QStringLiteral("count"), 7));
        QVERIFY(defaults.setString(QStringLiteral("text"), QStringLiteral("7")));

        QVERIFY(!defaults.string(QStringLiteral("flag")));
        QVERIFY(!defaults.integer(QStringLiteral("flag")));
        QVERIFY(!defaults.number(QStringLiteral("flag")));
        QVERIFY(!defaults.data(QStringLiteral("flag")));
        QVERIFY(!defaults.integer(QStringLiteral("ratio")));
        // 3.0 was stored as a double, and being whole does not make it an integer.
        QVERIFY(!defaults.integer(QStringLiteral("whole")));
        QCOMPARE(defaults.number(QStringLiteral("count")), std::optional<double>(7.0));
        QVERIFY(!defaults.boolean(QStringLiteral("count")));
        QVERIFY(!defaults.string(QStringLiteral("count")));
        // Text is not parsed on reading: "7" is no integer, and it is not taken for base64 data
        // either.
        QVERIFY(!defaults.integer(QStringLiteral("text")));
        QVERIFY(!defaults.data(QStringLiteral("text")));
        QVERIFY(!defaults.string(QStringLiteral("missing")));
        QVERIFY(!defaults.contains(QStringLiteral("missing")));
    }

    void overwriteChangesType() {
        UserDefaults defaults(suite, m_dir->path());
        QVERIFY(defaults.setInteger(QStringLiteral("k"), 1));
        // A key holds one entry, so the second write replaces the type along with the value, and
        // no integer may be left beside the string.
        QVERIFY(defaults.setString(QStringLiteral("k"), QStringLiteral("one")));
        const UserDefaults reader(suite, m_dir->path());
        QVERIFY(!reader.integer(QStringLiteral("k")));
        QCOMPARE(reader.string(QStringLiteral("k")), std::optional<QString>(QStringLiteral("one")));
    }

    void removeForgetsTheKey() {
        UserDefaults defaults(suite, m_dir->path());
        QVERIFY(defaults.setString(QStringLiteral("gone"), QStringLiteral("x")));
        QVERIFY(defaults.setString(QStringLiteral("kept"), QStringLiteral("y")));
        QVERIFY(defaults.remove(QStringLiteral("gone")));
        QVERIFY(!defaults.contains(QStringLiteral("gone")));
        // Removing a key that does not exist counts as success, since the key is absent afterwards
        // either way.
        QVERIFY(defaults.remove(QStringLiteral("never there")));

        // The removal has to reach the file too, and it must leave the other key there.
        const UserDefaults reader(suite, m_dir->path());
        QVERIFY(!reader.contains(QStringLiteral("gone")));
        QVERIFY(!reader.string(QStringLiteral("gone")));
        QCOMPARE(reader.string(QStringLiteral("kept")), std::optional<QString>(QStringLiteral("y")));
    }

    void reloadSeesAnotherWriter() {
        UserDefaults first(suite, m_dir->path());
        UserDefaults second(suite, m_dir->path());
        // Both instances exist before this write, and each works on what it loaded earlier. The
        // second therefore misses the new value until reload() reads the file again.
        QVERIFY(first.setBoolean(QStringLiteral("b"), true));
        QVERIFY(!second.boolean(QStringLiteral("b")));
        second.reload();
        QCOMPARE(second.boolean(QStringLiteral("b")), std::optional<bool>(true));
    }

    void missingFileReadsEmpty() {
        const UserDefaults defaults(suite, m_dir->path() + QStringLiteral("/not/yet"));
        QVERIFY(!defaults.contains(QStringLiteral("anything")));
        // Constructing and reading must not create the file; that is left to the first write.
        QVERIFY(!QFile::exists(defaults.filePath()));
    }

    void writeCreatesTheDirectory() {
        UserDefaults defaults(suite, m_dir->path() + QStringLiteral("/not/yet"));
        // Neither "not" nor "yet" exists, so the write has to create both levels before it can
        // save.
        QVERIFY(defaults.setString(QStringLiteral("k"), QStringLiteral("v")));
        QVERIFY(QFile::exists(m_dir->path() + QStringLiteral("/not/yet/test.suite.json")));
    }

    void corruptedFileReadsEmpty_data() {
        // The rows fail at three levels: text that is not JSON, JSON whose top level is not an
        // object, and an object whose entry "k" is malformed. All of them must read as if "k" were
        // not there.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n not json at all {{{");
        QTest::newRow("empty") << QByteArray("");
        // Both closing braces are missing, so the entry is lost with the document even though its
        // own fields look complete.
        QTest::newRow("truncated") << QByteArray(R"({"k": {"type": "string", "value": "v")");
        QTest::newRow("array") << QByteArray(R"([{"type": "string", "value": "v"}])");
        QTest::newRow("scalar") << QByteArray("42");
        QTest::newRow("bare value") << QByteArray(R"({"k": "v"})");
        QTest::newRow("no type") << QByteArray(R"({"k": {"value": "v"}})");
        QTest::newRow("no value") << QByteArray(R"({"k": {"type": "string"}})");
        QTest::newRow("unknown type") << QByteArray(R"({"k": {"type": "date", "value": "v"}})");
        QTest::newRow("type not a string") << QByteArray(R"({"k": {"type": 1, "value": "v"}})");
        QTest::newRow("string of number") << QByteArray(R"({"k": {"type": "string", "value": 5}})");
        QTest::newRow("bool of string") << QByteArray(R"({"k": {"type": "bool", "value": "true"}})");
        // 1.5 must not be cut to 1; the entry is dropped instead.
        QTest::newRow("int of fraction") << QByteArray(R"({"k": {"type": "int", "value": 1.5}})");
        QTest::newRow("int of string") << QByteArray(R"({"k": {"type": "int", "value": "1"}})");
        QTest::newRow("double of string") << QByteArray(R"({"k": {"type": "double", "value": "1.5"}})");
        // The character * is outside the base64 alphabet. A lenient decoder would skip it and
        // return some bytes, so this row demands strict decoding.
        QTest::newRow("data not base64") << QByteArray(R"({"k": {"type": "data", "value": "*not base64*"}})");
        QTest::newRow("data of array") << QByteArray(R"({"k": {"type": "data", "value": [1, 2]}})");
    }
    void corruptedFileReadsEmpty() {
        QFETCH(QByteArray, content);
        const QString path = m_dir->filePath(suite + QStringLiteral(".json"));
        QVERIFY(writeAll(path, content));

        // Registered ahead of the constructor, which reads the file and logs the warning. Qt Test
        // fails a test whose announced message does not come, so this also proves that the warning
        // is given. The pattern has two forms because a row is rejected either as a whole file or
        // as one entry.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^Ignoring the (corrupted file|malformed entry)")));
        UserDefaults defaults(suite, m_dir->path());
        QCOMPARE(defaults.filePath(), path);
        QVERIFY(!defaults.contains(QStringLiteral("k")));
        QVERIFY(!defaults.string(QStringLiteral("k")));
        QVERIFY(!defaults.boolean(QStringLiteral("k")));
        QVERIFY(!defaults.integer(QStringLiteral("k")));
        QVERIFY(!defaults.number(QStringLiteral("k")));
        QVERIFY(!defaults.data(QStringLiteral("k")));

        // The next write replaces the file with a valid one holding only what was written.
        QVERIFY(defaults.setString(QStringLiteral("fresh"), QStringLiteral("value")));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(readAll(path), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(document.isObject());
        // Only the new key may be in the file: the malformed "k" is not carried over.
        QCOMPARE(document.object().keys(), QStringList{QStringLiteral("fresh")});
        const UserDefaults reader(suite, m_dir->path());
        QCOMPARE(reader.string(QStringLiteral("fresh")), std::optional<QString>(QStringLiteral("value")));
    }

    void malformedEntryDoesNotHideGoodOnes() {
        const QString path = m_dir->filePath(suite + QStringLiteral(".json"));
        QVERIFY(writeAll(path, R"({"bad": {"type": "int", "value": "x"},
                                   "good": {"type": "bool", "value": true}})"));
        // The pattern names "bad", so the warning has to tell which entry was dropped. The good
        // entry in the same file must survive.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Ignoring the malformed entry \"bad\"")));
        const UserDefaults defaults(suite, m_dir->path());
        QVERIFY(!defaults.contains(QStringLiteral("bad")));
        QCOMPARE(defaults.boolean(QStringLiteral("good")), std::optional<bool>(true));
    }

    void unwritableDirectoryFailsWithoutCrashing() {
        // A regular file where a directory should be stops even root, unlike permission bits.
        const QString blocker = m_dir->filePath(QStringLiteral("blocker"));
        QVERIFY(writeAll(blocker, "file"));
        UserDefaults defaults(suite, blocker + QStringLiteral("/sub"));
        // Each ignoreMessage covers one message, and six calls below try to save: five setters and
        // one remove. Adding a call there means raising this count.
        for (int i = 0; i < 6; ++i) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not create ")));
        }
        QVERIFY(!defaults.setString(QStringLiteral("s"), QStringLiteral("v")));
        QVERIFY(!defaults.setBoolean(QStringLiteral("b"), true));
        QVERIFY(!defaults.setInteger(QStringLiteral("i"), 1));
        QVERIFY(!defaults.setDouble(QStringLiteral("d"), 1.5));
        QVERIFY(!defaults.setData(QStringLiteral("x"), "x"));
        QVERIFY(!defaults.remove(QStringLiteral("s")));
        // Kept in memory for this process.
        QCOMPARE(defaults.boolean(QStringLiteral("b")), std::optional<bool>(true));
        // The file standing in the way must come through with its content unchanged.
        QCOMPARE(readAll(blocker), QByteArray("file"));
    }

    void unwritableFileFailsWithoutCrashing() {
        // The target path is a directory, so the atomic rename cannot replace it.
        QVERIFY(QDir(m_dir->path()).mkdir(suite + QStringLiteral(".json")));
        // One warning for the constructor, which finds a directory where it wants to read a file,
        // and one for setString().
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not read ")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not write ")));
        UserDefaults defaults(suite, m_dir->path());
        QVERIFY(!defaults.contains(QStringLiteral("k")));
        QVERIFY(!defaults.setString(QStringLiteral("k"), QStringLiteral("v")));
    }

    // Permission bits bind only because the test gave up root (see main).
    void unreadableFileIsNeverOverwritten() {
        const QString path = m_dir->filePath(suite + QStringLiteral(".json"));
        const QByteArray stored = R"({"accounts": {"type": "data", "value": "W10="}})";
        QVERIFY(writeAll(path, stored));
        // Leaves the owner write access only, so reading fails. Replacing the file by a rename
        // would still work, because that depends on the folder's permissions. The store itself
        // therefore has to refuse to save after a failed read, or the accounts would be lost.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not read ")));
        UserDefaults defaults(suite, m_dir->path());
        QVERIFY(!defaults.contains(QStringLiteral("accounts")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not write ")));
        QVERIFY(!defaults.setDouble(QStringLiteral("dock.tabPosition"), 0.5));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not write ")));
        // remove() would rewrite the file as well, so it has to be refused like a setter.
        QVERIFY(!defaults.remove(QStringLiteral("accounts")));
        // The value could not be saved, but this instance still returns it.
        QCOMPARE(defaults.number(QStringLiteral("dock.tabPosition")), std::optional<double>(0.5));
        // Makes the file readable again, so its content can be compared with what was planted.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(readAll(path), stored);
        // The suite's file must be the only one listed: a file that cannot be read is not treated
        // as corrupted, so no copy is set aside.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{suite + QStringLiteral(".json")});
    }

    void corruptedFileIsKeptAsideBeforeItIsReplaced_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("\x89PNG\r\n\x1a\n not json at all {{{");
        QTest::newRow("truncated") << QByteArray(R"({"accounts": {"type": "data", "value": "W10=")");
        // This is valid JSON with one bad entry. It needs a copy as well, because the next write
        // drops that entry.
        QTest::newRow("malformed entry") << QByteArray(R"({"k": {"type": "int", "value": "1"}})");
    }
    void corruptedFileIsKeptAsideBeforeItIsReplaced() {
        QFETCH(QByteArray, content);
        const QString path = m_dir->filePath(suite + QStringLiteral(".json"));
        QVERIFY(writeAll(path, content));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Ignoring the ")));
        UserDefaults defaults(suite, m_dir->path());
        QVERIFY(defaults.setString(QStringLiteral("dock.edge"), QStringLiteral("left")));
        // The copy has to match byte for byte, so whatever could still be recovered from the old
        // file remains available.
        QCOMPARE(readAll(path + QStringLiteral(".corrupted")), content);
        // writeAll() created the original with mode 0644 under the umask of 022, so a copy that
        // merely kept its mode would fail here.
        QCOMPARE(modeOf(path + QStringLiteral(".corrupted")), 0600);
        // Kept once: later writes leave the copy alone.
        QVERIFY(defaults.setString(QStringLiteral("dock.edge"), QStringLiteral("right")));
        QCOMPARE(readAll(path + QStringLiteral(".corrupted")), content);

        // A second corrupted file does not replace the first one kept aside.
        QVERIFY(writeAll(path, "second"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Ignoring the ")));
        UserDefaults again(suite, m_dir->path());
        QVERIFY(again.setString(QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(readAll(path + QStringLiteral(".corrupted")), content);
        // The name ending in .corrupted is taken by the first copy, so the second gets the suffix
        // -2 and both survive.
        QCOMPARE(readAll(path + QStringLiteral(".corrupted-2")), QByteArray("second"));
    }

    // The suites hold accounts: the user's alone, whatever the umask, while a
    // folder that is not ours (the config home) keeps its mode.
    void filesAndFoldersArePrivate_data() {
        QTest::addColumn<QString>("folder");   // the suite's folder, under the config home
        QTest::addColumn<int>("folderBefore"); // its mode before the first write; 0: missing
        QTest::addColumn<int>("fileBefore");   // the file's mode before; 0: missing
        QTest::newRow("first write") << "dropvane" << 0 << 0;
        QTest::newRow("loose file and folder of an earlier version") << "dropvane" << 0755 << 0644;
        // Even modes wider than the umask allows have to be tightened, both on the folder and on
        // the file.
        QTest::newRow("open to everyone") << "dropvane" << 0777 << 0666;
        // Neither "one" nor "one/two" exists, so this is the row in which the loop over the parent
        // folders below has something to check.
        QTest::newRow("missing parents") << "one/two/dropvane" << 0 << 0;
    }
    void filesAndFoldersArePrivate() {
        QFETCH(QString, folder);
        QFETCH(int, folderBefore);
        QFETCH(int, fileBefore);
        const QString configHome = m_dir->filePath(QStringLiteral("config"));
        // Others may enter a folder with mode 0755. The test expects the same mode at the end,
        // although folders below this one become private.
        QVERIFY(makeFolder(configHome, 0755));
        const QString directory = configHome + QLatin1Char('/') + folder;
        if (folderBefore != 0) {
            QVERIFY(makeFolder(directory, mode_t(folderBefore)));
        }
        UserDefaults standard(UserDefaults::standardSuite, directory);
        UserDefaults shared(UserDefaults::sharedSuite, directory);
        if (fileBefore != 0) {
            // The file is planted after the instance was constructed, so reload() has to follow
            // for the instance to take it in. The chmod is needed because the umask would turn
            // 0666 into 0644. Rows with a file also have a folder, which was made above.
            QVERIFY(writeAll(standard.filePath(), R"({"k": {"type": "string", "value": "before"}})"));
            QCOMPARE(::chmod(QFile::encodeName(standard.filePath()).constData(), mode_t(fileBefore)), 0);
            standard.reload();
        }

        QVERIFY(standard.setString(QStringLiteral("k"), QStringLiteral("first")));
        QVERIFY(shared.setString(QStringLiteral("finderMenuTitle"), QStringLiteral("Add to Dropvane")));
        QCOMPARE(modeOf(standard.filePath()), 0600);
        QCOMPARE(modeOf(shared.filePath()), 0600);
        // The folder ends at 0700 whether the store created it or found it at 0755 or 0777.
        QCOMPARE(modeOf(directory), 0700);
        // Folders made on the way are private; the config home was there and is not ours.
        for (QString parent = QFileInfo(directory).path(); parent != configHome;
             parent = QFileInfo(parent).path()) {
            // For "one/two/dropvane" this checks "one/two" and then "one", and stops at the config
            // home. For plain "dropvane" the loop does not run.
            QCOMPARE(modeOf(parent), 0700);
        }
        QCOMPARE(modeOf(configHome), 0755);

        // A rewrite replaces the file: still private, and still readable by its owner.
        QVERIFY(standard.setString(QStringLiteral("k"), QStringLiteral("second")));
        // remove() rewrites the file too, so the private mode has to survive that path as well as
        // a setter.
        QVERIFY(shared.remove(QStringLiteral("finderMenuTitle")));
        QCOMPARE(modeOf(standard.filePath()), 0600);
        QCOMPARE(modeOf(shared.filePath()), 0600);
        QCOMPARE(UserDefaults(UserDefaults::standardSuite, directory).string(QStringLiteral("k")),
                 std::optional<QString>(QStringLiteral("second")));
        QStringList files{shared.filePath().section(u'/', -1), standard.filePath().section(u'/', -1)};
        files.sort();
        // Exactly the two suite files may be listed, so a temporary file left behind by a rewrite
        // would show up here. Both lists are sorted by name before they are compared.
        QCOMPARE(QDir(directory).entryList(QDir::Files, QDir::Name), files);
    }

    void suitesMapToTwoFiles() {
        UserDefaults standard(UserDefaults::standardSuite, m_dir->path());
        UserDefaults shared(UserDefaults::sharedSuite, m_dir->path());
        QCOMPARE(standard.filePath(), m_dir->filePath(QStringLiteral("app.dropvane.DropvaneApp.json")));
        QCOMPARE(shared.filePath(),
                 m_dir->filePath(QStringLiteral("K7QX2M9WRB.app.dropvane.dropvaneapp.json")));
        // The same key gets a different value in each suite. Suites that shared a file or memory
        // would return the later value for both.
        QVERIFY(standard.setString(QStringLiteral("k"), QStringLiteral("standard")));
        QVERIFY(shared.setString(QStringLiteral("k"), QStringLiteral("shared")));
        QCOMPARE(UserDefaults(UserDefaults::standardSuite, m_dir->path()).string(QStringLiteral("k")),
                 std::optional<QString>(QStringLiteral("standard")));
        QCOMPARE(UserDefaults(UserDefaults::sharedSuite, m_dir->path()).string(QStringLiteral("k")),
                 std::optional<QString>(QStringLiteral("shared")));
    }

    void processWideInstancesUseTheDefaultDirectory() {
        const QString directory = m_configHome.path() + QStringLiteral("/dropvane");
        // The default folder is "dropvane" below XDG_CONFIG_HOME, which initTestCase() pointed at
        // the temporary config home.
        QCOMPARE(UserDefaults::defaultDirectory(), directory);
        QCOMPARE(UserDefaults::standard().filePath(),
                 directory + QStringLiteral("/app.dropvane.DropvaneApp.json"));
        QCOMPARE(UserDefaults::shared().filePath(),
                 directory + QStringLiteral("/K7QX2M9WRB.app.dropvane.dropvaneapp.json"));
        // Repeated calls must return the same object, so that all code in the process sees the
        // same values without a reload().
        QCOMPARE(&UserDefaults::standard(), &UserDefaults::standard());
        QVERIFY(UserDefaults::standard().setInteger(QStringLiteral("n"), 1));
        QVERIFY(!UserDefaults::shared().contains(QStringLiteral("n")));
    }

private:
    // Belongs to the test object and not to a single test, because the process-wide instances keep
    // using this folder for the whole run.
    QTemporaryDir m_configHome;
    // Empty until init() fills it for the first time. Being optional lets init() swap the folder
    // for a new one.
    std::optional<QTemporaryDir> m_dir;
};

int main(int argc, char **argv) {
    // Before any thread exists: file permissions must apply to this test.
    if (!dropvane::test::giveUpRoot()) {
        std::fprintf(stderr, "could not give up root\n");
        // Stopping is the only useful result: root could read the write-only file in
        // unreadableFileIsNeverOverwritten(), and the outcome would say nothing about the store.
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestUserDefaults test;
    // qExec() returns the number of failed tests, so the process exits with 0 only when all have
    // passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_userdefaults.moc"
