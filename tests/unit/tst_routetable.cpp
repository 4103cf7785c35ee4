// Reading a route dump: which routes make a usable default path.
#include "platform/RouteMonitor.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <cstring>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

using namespace dropvane;

namespace {

// Left at its defaults it describes an IPv4 unicast route of prefix length 0 in the main table, so
// v4Default() is simply Route{}. The rows of defaultRoute_data() fill it by position, so
// reordering the fields changes what they mean.
struct Route {
    unsigned char family = AF_INET;
    unsigned char prefix = 0;
    unsigned char type = RTN_UNICAST;
    unsigned char table = RT_TABLE_MAIN;
    // Empty means that message() writes no attribute and rtm_table alone names the table.
    // rtm_table is one byte wide, so a table number above 255 has to travel here.
    std::optional<quint32> tableAttribute; // RTA_TABLE, as the kernel adds it
    quint16 messageType = RTM_NEWROUTE;
};

// One route message as the kernel lays it out: header, rtmsg, attributes,
// each padded to 4 bytes.
QByteArray message(const Route &r) {
    QByteArray attributes;
    if (r.tableAttribute) {
        rtattr attribute{};
        attribute.rta_len = RTA_LENGTH(sizeof(quint32));
        attribute.rta_type = RTA_TABLE;
        attributes.append(reinterpret_cast<const char *>(&attribute), sizeof attribute);
        attributes.append(reinterpret_cast<const char *>(&*r.tableAttribute), sizeof(quint32));
        attributes.resize(RTA_ALIGN(attributes.size()), '\0');
    }
    nlmsghdr header{};
    // The length covers header, rtmsg and attributes: 16 + 12 = 28 bytes without RTA_TABLE, 28 + 8
    // = 36 with it. A reader steps to the next message by this number, so it has to match the
    // bytes appended below.
    header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg)) + attributes.size();
    header.nlmsg_type = r.messageType;
    header.nlmsg_flags = NLM_F_MULTI;
    rtmsg route{};
    route.rtm_family = r.family;
    route.rtm_dst_len = r.prefix;
    route.rtm_type = r.type;
    route.rtm_table = r.table;
    QByteArray out(reinterpret_cast<const char *>(&header), sizeof header);
    out.resize(NLMSG_HDRLEN, '\0');
    out.append(reinterpret_cast<const char *>(&route), sizeof route);
    out.resize(NLMSG_LENGTH(sizeof(rtmsg)), '\0');
    out.append(attributes);
    return out;
}

// The message that closes a dump: a 16-byte header and a zero int, 20 bytes in all.
QByteArray done() {
    nlmsghdr header{};
    header.nlmsg_len = NLMSG_LENGTH(sizeof(int));
    header.nlmsg_type = NLMSG_DONE;
    QByteArray out(reinterpret_cast<const char *>(&header), sizeof header);
    out.append(QByteArray(sizeof(int), '\0'));
    return out;
}

Route v4Net() {
    return Route{AF_INET, 24, RTN_UNICAST, RT_TABLE_MAIN, {}, RTM_NEWROUTE};
}
Route v4Default() {
    return Route{};
}

} // namespace

// The data rows check the parser on hand-built bytes, with no socket involved; the last test runs
// the real monitor and depends on the machine's own routes.
class TestRouteTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultRoute_data() {
        QTest::addColumn<QByteArray>("dump");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("loopback machine: local routes only")
            << (message({AF_INET, 8, RTN_LOCAL, RT_TABLE_LOCAL, RT_TABLE_LOCAL, RTM_NEWROUTE}) + done())
            << false;
        QTest::newRow("a subnet, no default") << (message(v4Net()) + done()) << false;
        QTest::newRow("IPv4 default in main") << (message(v4Net()) + message(v4Default()) + done()) << true;
        QTest::newRow("IPv6 default")
            << (message({AF_INET6, 0, RTN_UNICAST, RT_TABLE_MAIN, {}, RTM_NEWROUTE}) + done()) << true;
        QTest::newRow("IPv6 /64 only")
            << (message({AF_INET6, 64, RTN_UNICAST, RT_TABLE_MAIN, {}, RTM_NEWROUTE}) + done()) << false;
        QTest::newRow("unreachable default")
            << (message({AF_INET, 0, RTN_UNREACHABLE, RT_TABLE_MAIN, {}, RTM_NEWROUTE}) + done()) << false;
        QTest::newRow("blackhole default")
            << (message({AF_INET, 0, RTN_BLACKHOLE, RT_TABLE_MAIN, {}, RTM_NEWROUTE}) + done()) << false;
        QTest::newRow("default in the local table")
            << (message({AF_INET, 0, RTN_UNICAST, RT_TABLE_LOCAL, {}, RTM_NEWROUTE}) + done()) << false;
        // 51820 does not fit in rtm_table, which holds RT_TABLE_COMPAT instead, so the route must
        // be judged by its attribute.
        QTest::newRow("default in a policy table past 255 (VPN)")
            << (message({AF_INET, 0, RTN_UNICAST, RT_TABLE_COMPAT, 51820u, RTM_NEWROUTE}) + done()) << true;
        // rtm_table says RT_TABLE_COMPAT here, which is not the local table, so the row comes out
        // false because the attribute overrules it.
        QTest::newRow("RTA_TABLE names the local table")
            << (message({AF_INET, 0, RTN_UNICAST, RT_TABLE_COMPAT, quint32(RT_TABLE_LOCAL), RTM_NEWROUTE}) +
                done())
            << false;
        QTest::newRow("a removal is no route")
            << (message({AF_INET, 0, RTN_UNICAST, RT_TABLE_MAIN, {}, RTM_DELROUTE}) + done()) << false;
        QTest::newRow("other families are not counted")
            << (message({AF_BRIDGE, 0, RTN_UNICAST, RT_TABLE_MAIN, {}, RTM_NEWROUTE}) + done()) << false;
        // The default route stands behind NLMSG_DONE, so a reader that went on to the end of the
        // buffer would return true.
        QTest::newRow("nothing after the dump's end")
            << (message(v4Net()) + done() + message(v4Default())) << false;
        QByteArray cut = message(v4Net()) + message(v4Default());
        // The default route's message is 28 bytes, of which 24 remain while its header still
        // claims 28.
        cut.chop(4);
        QTest::newRow("a cut message is not read") << cut << false;
        QByteArray lying = message(v4Default());
        // The header now claims 4096 bytes in a 28-byte buffer.
        reinterpret_cast<nlmsghdr *>(lying.data())->nlmsg_len = 4096;
        QTest::newRow("a length past the buffer stops reading") << lying << false;
        QByteArray tooShort = message(v4Default());
        // A length of 16 covers the header alone, so the rtmsg bytes that follow do not belong to
        // the message, although they describe a default route.
        reinterpret_cast<nlmsghdr *>(tooShort.data())->nlmsg_len = NLMSG_HDRLEN;
        QTest::newRow("a header without its route is skipped") << tooShort << false;
    }
    void defaultRoute() {
        QFETCH(QByteArray, dump);
        QFETCH(bool, expected);
        QCOMPARE(containsDefaultRoute(dump), expected);
    }

    // The table of the machine the test runs on, read the way the monitor
    // reads it, agrees with iproute2's view of the main table.
    void readsThisMachinesTable() {
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
            QSKIP("iproute2 is not installed");
        }
        QString routes;
        // Both families go into one string, so empty output means that neither has a default
        // route.
        for (const char *family : {"-4", "-6"}) {
            QProcess ip;
            ip.start(QStringLiteral("ip"), {QString::fromLatin1(family), QStringLiteral("route"),
                                            QStringLiteral("show"), QStringLiteral("default")});
            QVERIFY(ip.waitForFinished(5000));
            routes += QString::fromUtf8(ip.readAllStandardOutput());
        }
        const bool expected = routes.split(u'\n', Qt::SkipEmptyParts).count() > 0 &&
                              !routes.startsWith(QStringLiteral("unreachable"));
        RouteMonitor monitor;
        QVERIFY(monitor.isWatching());
        // The spy is attached after the constructor has run, so the test relies on the first
        // report arriving later, from the event loop.
        QSignalSpy spy(&monitor, &NetworkMonitor::pathUpdated);
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().toBool(), expected);
        QCOMPARE(monitor.hasDefaultRoute(), std::optional<bool>(expected));
    }
};

QTEST_GUILESS_MAIN(TestRouteTable)
#include "tst_routetable.moc"
