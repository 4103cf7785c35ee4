#include "RouteMonitor.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace dropvane {

namespace {

Q_LOGGING_CATEGORY(lcRoutes, "dropvane.network", QtInfoMsg)

// The table a route message names: RTA_TABLE when present (tables above 255
// are only there), else the header's byte.
unsigned tableOf(const nlmsghdr *message, const rtmsg *route) {
    unsigned table = route->rtm_table;
    int length = int(RTM_PAYLOAD(message));
    for (const rtattr *attribute = RTM_RTA(route); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_TABLE && RTA_PAYLOAD(attribute) >= sizeof(quint32)) {
            quint32 value = 0;
            std::memcpy(&value, RTA_DATA(attribute), sizeof value);
            table = value;
        }
    }
    return table;
}

class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads the whole route table on a socket of its own; nothing when the
// kernel did not answer (the caller then keeps what it knew).
std::optional<bool> dumpHasDefaultRoute() {
    const Fd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (socket.get() < 0) {
        return std::nullopt;
    }
    // The kernel answers a dump at once; the bound only guards against a hang.
    const timeval bound{1, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel),
                 sizeof kernel) < 0) {
        return std::nullopt;
    }
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    bool found = false;
    for (;;) {
        const ssize_t got = ::recv(socket.get(), buffer.data(), size_t(buffer.size()), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        const QByteArrayView part(buffer.constData(), got);
        found = found || containsDefaultRoute(part);
        // The dump ends with NLMSG_DONE (or an error) as the last message of a read.
        int length = int(got);
        for (const auto *message = reinterpret_cast<const nlmsghdr *>(buffer.constData());
             NLMSG_OK(message, unsigned(length)); message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_type == NLMSG_DONE) {
                return found;
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                return std::nullopt;
            }
        }
    }
}

} // namespace

bool containsDefaultRoute(QByteArrayView messages) {
    // Messages in a netlink read are aligned to 4 bytes; copy so that the
    // headers are read aligned whatever the caller's buffer.
    QByteArray aligned(messages.data(), messages.size());
    int length = int(aligned.size());
    for (const auto *message = reinterpret_cast<const nlmsghdr *>(aligned.constData());
         NLMSG_OK(message, unsigned(length)); message = NLMSG_NEXT(message, length)) {
        if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR) {
            break;
        }
        if (message->nlmsg_type != RTM_NEWROUTE || message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) {
            continue;
        }
        const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(message));
        if ((route->rtm_family == AF_INET || route->rtm_family == AF_INET6) && route->rtm_dst_len == 0 &&
            route->rtm_type == RTN_UNICAST && tableOf(message, route) != RT_TABLE_LOCAL) {
            return true;
        }
    }
    return false;
}

RouteMonitor::RouteMonitor(QObject *parent)
    : NetworkMonitor(parent) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        qCWarning(lcRoutes) << "No route table events:" << std::strerror(errno);
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0) {
        qCWarning(lcRoutes) << "No route table events:" << std::strerror(errno);
        ::close(fd);
        return;
    }
    m_events = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &RouteMonitor::onEvents);
    // Like a path monitor, report the current state once after start.
    QMetaObject::invokeMethod(this, &RouteMonitor::readTable, Qt::QueuedConnection);
}

RouteMonitor::~RouteMonitor() {
    if (m_events >= 0) {
        delete m_notifier;
        ::close(m_events);
    }
}

void RouteMonitor::onEvents() {
    // The events only say that something changed: drain them, then look.
    char scratch[8192];
    for (;;) {
        const ssize_t got = ::recv(m_events, scratch, sizeof scratch, 0);
        if (got > 0 || (got < 0 && errno == EINTR)) {
            continue;
        }
        // EAGAIN: drained. ENOBUFS: events were lost, and the table read
        // below covers them.
        break;
    }
    readTable();
}

void RouteMonitor::readTable() {
    const std::optional<bool> now = dumpHasDefaultRoute();
    if (!now) {
        qCWarning(lcRoutes) << "The route table could not be read";
        return;
    }
    if (m_last != now) {
        m_last = now;
        Q_EMIT pathUpdated(*now);
    }
}

} // namespace dropvane
