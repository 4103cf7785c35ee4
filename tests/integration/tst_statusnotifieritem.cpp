// The status item's D-Bus face as any client of the session bus can call it:
// a panel, or a program that is not one. Run through
// tests/support/with-private-bus; the caller has a connection of its own.
#include "app/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QTest>

#include <climits>
#include <memory>

using namespace dropvane;

namespace {

// Builds a status item on the session bus, calls its menu and item interfaces as a stranger would,
// and compares both the replies and the effects. init() gives the item callbacks that record into
// the fixture, the tests send through call() on a second connection, and cleanup() drops both ends
// again. Item and caller share one thread, so a call has to wait with the event loop running.
// Actions run after the reply, so a test calls settle() before it reads m_performed. The ids and
// child counts the tests expect follow from the order of entries().
const QString menuPath = QStringLiteral("/MenuBar");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// Open, a separator, a check box: ids 1, 2, 3.
QList<StatusMenuEntry> entries() {
    // The position gives the id: the first entry is 1, and 0 stands for the menu itself. The
    // default-constructed entry is the separator, which uses up id 2 although it has no label and
    // runs no action. So 4 is the first id that does not exist; adding or moving an entry shifts
    // the ids written into the tests.
    return {{QStringLiteral("Open Dropvane"), StatusAction::openDropper},
            {},
            {QStringLiteral("Open at Login"), StatusAction::toggleOpenAtLogin, true, true}};
}

// (isvu): one event of a group, as a panel sends it.
struct ClickEvent {
    int id = 0;
    QString eventId;
};

// The order and exact types of the four members make up the signature (isvu). The last one has to
// be 0u: a plain 0 would go out as a signed int and give (isvi), a different type on the bus.
QDBusArgument &operator<<(QDBusArgument &argument, const ClickEvent &event) {
    argument.beginStructure();
    argument << event.id << event.eventId << QDBusVariant(0) << 0u;
    argument.endStructure();
    return argument;
}

// Registering the type with Qt D-Bus takes both operators, though the tests only ever send a
// ClickEvent. The variant and the timestamp are read and dropped, since the members of a structure
// have to be taken in order.
const QDBusArgument &operator>>(const QDBusArgument &argument, ClickEvent &event) {
    QDBusVariant data;
    uint timestamp = 0;
    argument.beginStructure();
    argument >> event.id >> event.eventId >> data >> timestamp;
    argument.endStructure();
    return argument;
}

struct LayoutNode {
    // Starts at -1, an id no layout row expects, so a node that was never filled in cannot pass
    // for the menu, which is 0.
    int id = -1;
    QVariantMap properties;
    int children = 0;
};

// (ia{sv}av), read by hand: the test does not share the item's types.
LayoutNode readLayout(const QVariant &value) {
    LayoutNode node;
    // The const matters: beginStructure() and beginArray() on a const QDBusArgument open the value
    // for reading, while the non-const overloads are for writing.
    const auto argument = value.value<QDBusArgument>();
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    // Each child has to be extracted even though it is just counted: reading is what moves the
    // argument on, and without it atEnd() would never become true. Grandchildren are not looked
    // at.
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        ++node.children;
    }
    argument.endArray();
    argument.endStructure();
    return node;
}

} // namespace

// Has to stand at global scope, outside the unnamed namespace; it lets a QVariant carry the type.
Q_DECLARE_METATYPE(ClickEvent)

class TstStatusNotifierItem final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // The element type comes before its list, because the list's signature a(isvu) is built
        // from the element's. The registration holds for the whole process, so once before the
        // first test is enough.
        qDBusRegisterMetaType<ClickEvent>();
        qDBusRegisterMetaType<QList<ClickEvent>>();
    }
    void init();
    void cleanup();

    void clickPerformsTheEntryOnce();
    void eventsThatNameNoActionDoNothing_data();
    void eventsThatNameNoActionDoNothing();
    void callsWithWrongTypesAreRefused_data();
    void callsWithWrongTypesAreRefused();
    void groupsReportTheIdsThatDoNotExist();
    void layoutOfAnUnknownParentIsTheMenu_data();
    void layoutOfAnUnknownParentIsTheMenu();
    void propertiesOfUnknownIdsAreEmpty();
    void itemRefusesActivate();

private:
    QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments);
    QDBusMessage menuCall(const QString &method, const QVariantList &arguments) {
        return call(menuPath, menuInterface, method, arguments);
    }
    // Actions run queued, after the call is answered: let them.
    void settle() {
        // Tests that expect no action depend on this as much as the others: without it a wrongly
        // queued action would still be waiting, and m_performed would look empty. The second pass
        // gives a turn to work that turns up as the first one ends.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<StatusNotifierItem> m_item;
    // Actions in the order they ran. Tests compare the whole list, so a repeated, missing or
    // misplaced action fails alike.
    QList<StatusAction> m_performed;
    QList<QPoint> m_menusShown;
    int m_entriesRead = 0;
};

// connectToBus() hands back the existing connection when the name is in use, so all calls within
// one test come from the same sender until cleanup() gives the name up.
QDBusMessage TstStatusNotifierItem::call(const QString &path, const QString &interface, const QString &method,
                                         const QVariantList &arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(m_item->serviceName(), path, interface, method);
    // Each QVariant's own type decides the type on the wire: an int goes as i, an unsigned as u, a
    // QDBusVariant as v. Hence the 0u and the wrapped variants in the tests' argument lists.
    message.setArguments(arguments);
    // Another connection, as a stranger on the bus has; the item answers from this thread's loop.
    QDBusConnection caller =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
    // BlockWithGui keeps the event loop turning during the wait. With plain Block this thread
    // would stand still, the item could not answer, and the call would end in a timeout error
    // after 5000 ms.
    return caller.call(message, QDBus::BlockWithGui, 5000);
}

void TstStatusNotifierItem::init() {
    m_performed.clear();
    m_menusShown.clear();
    m_entriesRead = 0;
    StatusNotifierItem::Menu menu;
    menu.entries = [this] {
        ++m_entriesRead;
        return entries();
    };
    // The callbacks capture the fixture, which owns the item through m_item and so outlives it.
    menu.perform = [this](StatusAction action) { m_performed.append(action); };
    menu.showMenu = [this](QPoint at) { m_menusShown.append(at); };
    m_item = std::make_unique<StatusNotifierItem>(QDBusConnection::sessionBus(), QStringLiteral("Dropvane"),
                                                  QIcon(), std::move(menu));
    // Checked here because an error reply is what some tests want: if nobody owned the name, the
    // bus would answer with an error too, and they could pass for the wrong reason.
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(m_item->serviceName()));
}

void TstStatusNotifierItem::cleanup() {
    // init() assigns the result of make_unique, which builds the new item before the old one is
    // released. Resetting here keeps two items from being on the bus at once.
    m_item.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
}

void TstStatusNotifierItem::clickPerformsTheEntryOnce() {
    const QDBusMessage reply = menuCall(
        QStringLiteral("Event"), {1, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    settle();
    QCOMPARE(m_performed, QList<StatusAction>{StatusAction::openDropper});

    menuCall(QStringLiteral("Event"),
             {3, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    settle();
    // The list is not cleared between the clicks, so this also shows that the first one did not
    // run again later. The extra parentheses keep the macro from splitting the braced list at its
    // comma.
    QCOMPARE(m_performed, (QList<StatusAction>{StatusAction::openDropper, StatusAction::toggleOpenAtLogin}));
}

void TstStatusNotifierItem::eventsThatNameNoActionDoNothing_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("eventId");

    QTest::newRow("the menu itself") << 0 << QStringLiteral("clicked");
    QTest::newRow("a separator") << 2 << QStringLiteral("clicked");
    QTest::newRow("one past the last entry") << 4 << QStringLiteral("clicked");
    QTest::newRow("negative") << -1 << QStringLiteral("clicked");
    // The ends of the int range catch arithmetic on an unchecked id: an index worked out as id -
    // 1, for example, would overflow here.
    QTest::newRow("lowest int") << INT_MIN << QStringLiteral("clicked");
    QTest::newRow("highest int") << INT_MAX << QStringLiteral("clicked");
    QTest::newRow("hovered, not clicked") << 1 << QStringLiteral("hovered");
    QTest::newRow("opened") << 1 << QStringLiteral("opened");
    // This row and the one with a trailing space pin an exact comparison of the event name, with
    // no case folding and no trimming.
    QTest::newRow("clicked in other case") << 1 << QStringLiteral("Clicked");
    QTest::newRow("empty event") << 1 << QString();
    QTest::newRow("clicked with a space after it") << 1 << QStringLiteral("clicked ");
}

void TstStatusNotifierItem::eventsThatNameNoActionDoNothing() {
    QFETCH(int, id);
    QFETCH(QString, eventId);
    const QDBusMessage reply =
        menuCall(QStringLiteral("Event"), {id, eventId, QVariant::fromValue(QDBusVariant(0)), 0u});
    // A well-formed event that leads nowhere gets a normal reply, not an error; errors are for
    // calls of the wrong shape, tested next.
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    settle();
    QVERIFY2(m_performed.isEmpty(), "an event that names no entry's click ran an action");
}

void TstStatusNotifierItem::callsWithWrongTypesAreRefused_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");

    const QVariant data = QVariant::fromValue(QDBusVariant(0));
    QTest::newRow("Event, id as a string")
        << QStringLiteral("Event") << QVariantList{QStringLiteral("1"), QStringLiteral("clicked"), data, 0u};
    // D-Bus tells u from i, so even the valid id 1 must not be converted when it comes unsigned.
    QTest::newRow("Event, id as unsigned")
        << QStringLiteral("Event") << QVariantList{1u, QStringLiteral("clicked"), data, 0u};
    QTest::newRow("Event, too few arguments")
        << QStringLiteral("Event") << QVariantList{1, QStringLiteral("clicked")};
    QTest::newRow("Event, one too many")
        << QStringLiteral("Event") << QVariantList{1, QStringLiteral("clicked"), data, 0u, 7};
    // The third value is a bare int here, so the call's signature is isiu instead of isvu.
    QTest::newRow("Event, data not a variant")
        << QStringLiteral("Event") << QVariantList{1, QStringLiteral("clicked"), 0, 0u};
    QTest::newRow("EventGroup, a bare id list")
        << QStringLiteral("EventGroup") << QVariantList{QVariant::fromValue(QList<int>{1})};
    QTest::newRow("AboutToShow, a string")
        << QStringLiteral("AboutToShow") << QVariantList{QStringLiteral("0")};
    QTest::newRow("GetLayout, no arguments") << QStringLiteral("GetLayout") << QVariantList{};
    QTest::newRow("a method the menu has not") << QStringLiteral("Activate") << QVariantList{1};
}

void TstStatusNotifierItem::callsWithWrongTypesAreRefused() {
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    const QDBusMessage reply = menuCall(method, arguments);
    // Only the kind of reply is compared, not the error's name, because the rows fail for
    // different reasons: a signature that does not match, or a method that does not exist.
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    settle();
    QVERIFY(m_performed.isEmpty());
    // The item still answers.
    const QDBusMessage after = menuCall(QStringLiteral("AboutToShow"), {0});
    QCOMPARE(after.type(), QDBusMessage::ReplyMessage);
}

void TstStatusNotifierItem::groupsReportTheIdsThatDoNotExist() {
    const QList<int> ids{0, 1, 3, 4, -5, INT_MAX};
    const QDBusMessage shown = menuCall(QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(ids)});
    QCOMPARE(shown.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(shown.arguments().size(), 2);
    // 0, 1 and 3 exist, 0 being the menu itself. The other three come back in the order they were
    // asked for.
    QCOMPARE(qdbus_cast<QList<int>>(shown.arguments().at(1)), (QList<int>{4, -5, INT_MAX}));

    // A group of clicks: only the entries that exist run, each once; the rest are named back.
    const QList<ClickEvent> events{{1, QStringLiteral("clicked")},  {2, QStringLiteral("clicked")},
                                   {9, QStringLiteral("clicked")},  {3, QStringLiteral("hovered")},
                                   {-1, QStringLiteral("clicked")}, {3, QStringLiteral("clicked")}};
    const QDBusMessage clicked = menuCall(QStringLiteral("EventGroup"), {QVariant::fromValue(events)});
    QCOMPARE(clicked.type(), QDBusMessage::ReplyMessage);
    // Id 2 is not named back: the separator exists, it just has nothing to run. Traced through the
    // group: 1 opens, 2 does nothing, 9 and -1 are unknown, the hover on 3 is ignored and the
    // click on 3 toggles, which leaves two actions and two reported ids.
    QCOMPARE(qdbus_cast<QList<int>>(clicked.arguments().at(0)), (QList<int>{9, -1}));
    settle();
    QCOMPARE(m_performed, (QList<StatusAction>{StatusAction::openDropper, StatusAction::toggleOpenAtLogin}));
}

void TstStatusNotifierItem::layoutOfAnUnknownParentIsTheMenu_data() {
    QTest::addColumn<int>("parent");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("expectedId");
    QTest::addColumn<int>("expectedChildren");

    QTest::newRow("the menu, all levels") << 0 << -1 << 0 << 3;
    // Depth 0 returns the node without its children, while -1 returns all levels.
    QTest::newRow("the menu, no levels") << 0 << 0 << 0 << 0;
    // A parent that exists is answered with its own node: id 1, without children. An unknown one,
    // such as 4 in the next row, falls back to the menu, id 0 with three children.
    QTest::newRow("an entry") << 1 << -1 << 1 << 0;
    QTest::newRow("past the last entry") << 4 << -1 << 0 << 3;
    QTest::newRow("negative parent") << -7 << -1 << 0 << 3;
    QTest::newRow("highest parent, huge depth") << INT_MAX << INT_MAX << 0 << 3;
    // Negative depths other than -1 count as all levels too.
    QTest::newRow("lowest depth") << 0 << INT_MIN << 0 << 3;
}

void TstStatusNotifierItem::layoutOfAnUnknownParentIsTheMenu() {
    QFETCH(int, parent);
    QFETCH(int, depth);
    QFETCH(int, expectedId);
    QFETCH(int, expectedChildren);
    const QDBusMessage reply = menuCall(QStringLiteral("GetLayout"), {parent, depth, QStringList()});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments().size(), 2);
    // The layout is the second of the two values. It arrives as a raw QDBusArgument because no
    // type is registered here for its signature.
    const LayoutNode node = readLayout(reply.arguments().at(1));
    QCOMPARE(node.id, expectedId);
    QCOMPARE(node.children, expectedChildren);
}

void TstStatusNotifierItem::propertiesOfUnknownIdsAreEmpty() {
    // A known id and name first, to show that the method works, so the errors below come from the
    // ids and names and not from the call itself.
    const QDBusMessage known = menuCall(QStringLiteral("GetProperty"), {1, QStringLiteral("label")});
    QCOMPARE(known.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(qvariant_cast<QDBusVariant>(known.arguments().at(0)).variant().toString(),
             QStringLiteral("Open Dropvane"));

    // Unknown ids and names are answered at once, with an error (an empty value cannot be sent).
    const QList<std::pair<int, QString>> unknown{
        {-1, QStringLiteral("label")},       {4, QStringLiteral("label")},
        {INT_MAX, QStringLiteral("label")},  {INT_MIN, QStringLiteral("label")},
        {1, QStringLiteral("no-such-name")}, {2, QStringLiteral("label")}};
    // The last pair asks an existing id for a property it lacks: the separator has no label, and
    // that counts as an unknown name.
    for (const auto &[id, name] : unknown) {
        QElapsedTimer answered;
        answered.start();
        const QDBusMessage reply = menuCall(QStringLiteral("GetProperty"), {id, name});
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        // 4000 ms lies below the 5000 ms that call() waits. A call nobody answers also comes back
        // as an error message, but only after the full wait.
        QVERIFY2(answered.elapsed() < 4000, "the caller waited out its timeout for an answer");
    }
    // Unlike GetProperty, the group call leaves unknown ids out and still succeeds: of -1, 2 and
    // 99 it returns just 2.
    const QDBusMessage group = menuCall(QStringLiteral("GetGroupProperties"),
                                        {QVariant::fromValue(QList<int>{-1, 2, 99}), QStringList()});
    QCOMPARE(group.type(), QDBusMessage::ReplyMessage);
    // Only the separator exists: one record.
    const auto records = group.arguments().at(0).value<QDBusArgument>();
    int count = 0;
    records.beginArray();
    // Each round has to open, read and close one structure; that is what brings the array closer
    // to its end.
    while (!records.atEnd()) {
        int id = 0;
        QVariantMap properties;
        records.beginStructure();
        records >> id >> properties;
        records.endStructure();
        QCOMPARE(id, 2);
        QCOMPARE(properties.value(QStringLiteral("type")).toString(), QStringLiteral("separator"));
        ++count;
    }
    records.endArray();
    QCOMPARE(count, 1);
    QVERIFY(m_performed.isEmpty());
}

void TstStatusNotifierItem::itemRefusesActivate() {
    // A menu only: a panel that asks for Activate learns to show the menu.
    const QDBusMessage activate = call(itemPath, itemInterface, QStringLiteral("Activate"), {10, 10});
    QCOMPARE(activate.type(), QDBusMessage::ErrorMessage);
    const QDBusMessage context =
        call(itemPath, itemInterface, QStringLiteral("ContextMenu"), {INT_MAX, INT_MIN});
    QCOMPARE(context.type(), QDBusMessage::ReplyMessage);
    // Read before settle(), so the menu must have been asked for by the time the call returned.
    // The extreme coordinates have to arrive unchanged, neither clamped nor swapped.
    QCOMPARE(m_menusShown, QList<QPoint>{QPoint(INT_MAX, INT_MIN)});
    settle();
    QVERIFY(m_performed.isEmpty());
}

// The item takes a QIcon, so this test runs with a GUI application object rather than a bare
// QCoreApplication.
QTEST_MAIN(TstStatusNotifierItem)
#include "tst_statusnotifieritem.moc"
