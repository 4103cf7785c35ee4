#include "X11GlobalDragMonitor.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace dropvane {

namespace {

Q_LOGGING_CATEGORY(lcDrag, "dropvane.dragmonitor", QtInfoMsg)

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// Upper bound read from a uri-list (in 32-bit units): the first file URL of a
// drag is near its start, and a long list need not be read to the end.
constexpr uint32_t maxPropertyLongs = 64 * 1024;

// Posts an answer through the application object, so it arrives on the main
// thread, outside the caller's stack, and even after the monitor is gone.
void answerLater(std::function<void(bool)> answer, bool value) {
    if (!answer)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        answer(value);
        return;
    }
    QMetaObject::invokeMethod(
        app, [answer = std::move(answer), value] { answer(value); }, Qt::QueuedConnection);
}

} // namespace

X11GlobalDragMonitor::X11GlobalDragMonitor(QObject *parent)
    : GlobalDragMonitor(parent) {
    m_queryTimer.setSingleShot(true);
    m_queryTimer.setInterval(queryTimeoutMs);
    connect(&m_queryTimer, &QTimer::timeout, this, [this] {
        // A source that never answers (or is gone) must not keep the caller waiting.
        finishQuery(false);
    });
    m_endPoll.setInterval(endPollMs);
    connect(&m_endPoll, &QTimer::timeout, this, &X11GlobalDragMonitor::pollForEnd);
    m_probeTimer.setSingleShot(true);
    m_probeTimer.setInterval(queryTimeoutMs);
    // An owner that does not answer tells nothing either way; the next probe asks again.
    connect(&m_probeTimer, &QTimer::timeout, this, &X11GlobalDragMonitor::endProbe);
}

X11GlobalDragMonitor::~X11GlobalDragMonitor() {
    if (m_query) {
        auto answer = std::move(m_query->answer);
        m_query.reset();
        answerLater(std::move(answer), false);
    }
    shutDown();
}

bool X11GlobalDragMonitor::install() {
    if (m_connection)
        return true;
    // Without a display (a pure Wayland session, a headless run) there is nothing to watch.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;

    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        qCInfo(lcDrag) << "no X11 connection; global drags are not watched";
        shutDown();
        return false;
    }

    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        shutDown();
        return false;
    }
    m_root = it.data->root;

    // Ask for everything at once, then collect the replies: one round trip.
    const char *atomNames[] = {"XdndSelection",      "TARGETS",           "text/uri-list", "INCR",
                               "DROPVANE_DRAG_DATA", "_NET_ACTIVE_WINDOW"};
    uint32_t *atomSlots[] = {&m_xdndSelection, &m_targets,  &m_uriList,
                             &m_incr,          &m_property, &m_activeWindowAtom};
    xcb_intern_atom_cookie_t atomCookies[std::size(atomNames)];
    for (size_t i = 0; i < std::size(atomNames); ++i)
        atomCookies[i] = xcb_intern_atom(m_connection, 0, uint16_t(strlen(atomNames[i])), atomNames[i]);
    // The extension's version must be announced before the server sends its events.
    auto xfixesCookie = xcb_xfixes_query_version(m_connection, 5, 0);
    // Raw events regardless of grabs need XInput 2.1 or later.
    auto xinputCookie = xcb_input_xi_query_version(m_connection, 2, 2);

    for (size_t i = 0; i < std::size(atomNames); ++i) {
        XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, atomCookies[i], nullptr));
        *atomSlots[i] = reply ? reply->atom : uint32_t(XCB_ATOM_NONE);
    }
    XcbPtr<xcb_xfixes_query_version_reply_t> xfixesVersion(
        xcb_xfixes_query_version_reply(m_connection, xfixesCookie, nullptr));
    XcbPtr<xcb_input_xi_query_version_reply_t> xinputVersion(
        xcb_input_xi_query_version_reply(m_connection, xinputCookie, nullptr));

    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    const xcb_query_extension_reply_t *xinput = xcb_get_extension_data(m_connection, &xcb_input_id);
    const bool xinputUsable =
        xinputVersion && (xinputVersion->major_version > 2 ||
                          (xinputVersion->major_version == 2 && xinputVersion->minor_version >= 1));
    if (!xfixes || !xfixes->present || !xfixesVersion || !xinput || !xinput->present || !xinputUsable ||
        m_xdndSelection == XCB_ATOM_NONE) {
        qCInfo(lcDrag) << "X server lacks XFixes or XInput 2.1; global drags are not watched";
        shutDown();
        return false;
    }
    m_xfixesFirstEvent = xfixes->first_event;
    m_xinputOpcode = xinput->major_opcode;

    // A drag source takes this selection when its drag starts.
    auto selectionCookie = xcb_xfixes_select_selection_input_checked(
        m_connection, m_root, m_xdndSelection, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);

    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } rawRelease = {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                    XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    auto xiCookie = xcb_input_xi_select_events_checked(m_connection, m_root, 1, &rawRelease.head);
    // Our own connection's mask on the root window; Qt's is its own.
    const uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &rootEvents);

    XcbPtr<xcb_generic_error_t> selectionError(xcb_request_check(m_connection, selectionCookie));
    XcbPtr<xcb_generic_error_t> xiError(xcb_request_check(m_connection, xiCookie));
    if (selectionError || xiError) {
        qCWarning(lcDrag) << "selecting drag events failed";
        shutDown();
        return false;
    }
    // Where things stand now, which is no change.
    readActiveWindow(false);

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11GlobalDragMonitor::drainEvents);
    // The replies above may have brought events along that the socket no longer announces.
    drainEvents();
    return m_connection != nullptr;
}

void X11GlobalDragMonitor::queryHoldsFileURLs(std::function<void(bool)> answer) {
    if (m_query) {
        // Keep one conversion in flight; the newer question is the one that matters.
        auto older = std::move(m_query->answer);
        endQuery();
        m_queryTimer.stop();
        answerLater(std::move(older), false);
    }
    const uint32_t requestor = m_connection ? createRequestorWindow() : 0;
    if (requestor == 0) {
        answerLater(std::move(answer), false);
        return;
    }
    m_query = Query{std::move(answer), Step::Targets, requestor};
    m_queryTimer.start();
    requestConversion(Step::Targets);
}

bool X11GlobalDragMonitor::uriListHoldsFileURLs(const QByteArray &uriList) {
    for (QByteArray line : uriList.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('#'))
            continue; // comments are allowed in a uri-list
        if (line.size() > 7 && line.left(7).toLower() == "file://")
            return true;
    }
    return false;
}

void X11GlobalDragMonitor::drainEvents() {
    if (!m_connection)
        return;
    // An answer or a signal handler may delete us; stop touching members then.
    QPointer<X11GlobalDragMonitor> alive(this);
    while (alive && m_connection) {
        XcbPtr<xcb_generic_event_t> event(xcb_poll_for_event(m_connection));
        if (!event)
            break;
        handleEvent(event.get());
    }
    if (alive && m_connection && xcb_connection_has_error(m_connection)) {
        qCWarning(lcDrag) << "X11 connection lost; global drags are no longer watched";
        shutDown();
        finishQuery(false);
    }
}

void X11GlobalDragMonitor::handleEvent(const void *rawEvent) {
    const auto *event = static_cast<const xcb_generic_event_t *>(rawEvent);
    const uint8_t type = event->response_type & ~0x80;
    if (type == 0)
        return; // an error of a request whose reply we did not wait for

    if (type == XCB_SELECTION_NOTIFY) {
        handleSelectionNotify(event);
        return;
    }

    if (type == XCB_PROPERTY_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window == m_root && notify->atom == m_activeWindowAtom)
            readActiveWindow(true);
        return;
    }

    if (type == uint8_t(m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)) {
        const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
        if (notify->subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER ||
            notify->selection != m_xdndSelection || notify->owner == XCB_WINDOW_NONE)
            return;
        ++m_changeCount;
        qCDebug(lcDrag) << "drag session" << m_changeCount << "owner" << notify->owner << "time"
                        << notify->selection_timestamp;
        // Sources only hand over their data for the time they took the selection with.
        m_selectionTimestamp = notify->selection_timestamp;
        openSession();
        Q_EMIT leftMouseDragged();
        return;
    }

    if (type == XCB_GE_GENERIC) {
        const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
        if (generic->extension != m_xinputOpcode)
            return;
        if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
            // Wheel turns come as buttons 4 to 7; only real presses count.
            const auto *press = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
            if (press->detail < 4 || press->detail > 7)
                Q_EMIT mouseDown();
            return;
        }
        if (generic->event_type != XCB_INPUT_RAW_BUTTON_RELEASE)
            return;
        const auto *release = reinterpret_cast<const xcb_input_raw_button_release_event_t *>(event);
        if (release->detail == 1) {
            closeSession();
            Q_EMIT leftMouseUp();
        }
    }
}

void X11GlobalDragMonitor::handleSelectionNotify(const void *rawEvent) {
    const auto *notify = static_cast<const xcb_selection_notify_event_t *>(rawEvent);
    if (m_probeRequestor != 0 && notify->requestor == m_probeRequestor &&
        notify->selection == m_xdndSelection) {
        handleProbeReply(notify->property == XCB_ATOM_NONE);
        return;
    }
    // Each query converts into a window of its own, destroyed when it ends: a
    // late reply to an older query can never pass for the current one's.
    if (!m_query || notify->requestor != m_query->requestor || notify->selection != m_xdndSelection)
        return;
    // A late reply to an abandoned TARGETS request must not pass for the data itself, nor the
    // reverse. Refusals may name no target at all (Qt sends None); those belong to the current step.
    const bool askingTargets = m_query->step == Step::Targets;
    if ((askingTargets && notify->target == m_uriList) || (!askingTargets && notify->target == m_targets))
        return;

    const bool refused = notify->property == XCB_ATOM_NONE;
    bool incremental = false;
    const QByteArray data = refused ? QByteArray() : takeProperty(m_query->requestor, &incremental);
    // The data itself handed over: whether it still is tells whether the drag goes on.
    if (!refused && !incremental && m_query->step != Step::Targets && m_sessionPointer)
        m_dataOffered = true;
    qCDebug(lcDrag) << "conversion step" << int(m_query->step) << (refused ? "refused" : "answered")
                    << data.size() << "bytes" << (incremental ? "(incremental)" : "");

    switch (m_query->step) {
    case Step::Targets:
        m_query->targetsRefused = refused;
        // Whatever the list says, ask for the data itself: some sources refuse
        // TARGETS and others list fewer types than they would convert to.
        requestConversion(Step::UriList);
        return;
    case Step::UriList:
        if (refused || incremental) {
            if (refused && m_selectionTimestamp != XCB_CURRENT_TIME) {
                // Qt sources accept only the time of their latest position message,
                // which is CurrentTime while no drop target is under the pointer.
                requestConversion(Step::UriListAnyTime);
                return;
            }
            finishQuery(false, refused && m_query->targetsRefused);
            return;
        }
        finishQuery(uriListHoldsFileURLs(data));
        return;
    case Step::UriListAnyTime:
        finishQuery(!refused && !incremental && uriListHoldsFileURLs(data),
                    refused && m_query->targetsRefused);
        return;
    }
}

void X11GlobalDragMonitor::requestConversion(Step step) {
    if (!m_query || !m_connection)
        return;
    m_query->step = step;
    const uint32_t target = step == Step::Targets ? m_targets : m_uriList;
    const uint32_t time = step == Step::UriListAnyTime ? XCB_CURRENT_TIME : m_selectionTimestamp;
    xcb_convert_selection(m_connection, m_query->requestor, m_xdndSelection, target, m_property, time);
    xcb_flush(m_connection);
}

void X11GlobalDragMonitor::finishQuery(bool holdsFiles, bool withheld) {
    m_queryTimer.stop();
    if (!m_query)
        return;
    m_lastQueryWithheld = withheld;
    // Cleared first: the answer may start the next query right away.
    auto answer = std::move(m_query->answer);
    endQuery();
    if (answer)
        answer(holdsFiles);
}

uint32_t X11GlobalDragMonitor::createRequestorWindow() {
    // Conversions need a window of ours for the data; it is never shown.
    const uint32_t window = xcb_generate_id(m_connection);
    auto cookie =
        xcb_create_window_checked(m_connection, XCB_COPY_FROM_PARENT, window, m_root, -10, -10, 1, 1, 0,
                                  XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    XcbPtr<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
    if (error) {
        return 0;
    }
    // The check was a round trip; hand on what arrived meanwhile.
    QMetaObject::invokeMethod(this, &X11GlobalDragMonitor::drainEvents, Qt::QueuedConnection);
    return window;
}

void X11GlobalDragMonitor::endQuery() {
    if (m_query && m_connection) {
        // A source still answering it writes to a window that is gone; the
        // server drops that reply.
        xcb_destroy_window(m_connection, m_query->requestor);
        xcb_flush(m_connection);
    }
    m_query.reset();
}

QByteArray X11GlobalDragMonitor::takeProperty(uint32_t requestor, bool *incremental) {
    *incremental = false;
    auto cookie = xcb_get_property(m_connection, 1, requestor, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                   maxPropertyLongs);
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection, cookie, nullptr));
    if (!reply)
        return {};
    if (reply->bytes_after > 0) {
        // Not deleted by the read above when only its start was fetched.
        xcb_delete_property(m_connection, requestor, m_property);
        xcb_flush(m_connection);
    }
    if (reply->type == m_incr) {
        // Large data comes in chunks; telling files from text is not worth that protocol here.
        *incremental = true;
        return {};
    }
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
}

bool X11GlobalDragMonitor::isButtonHeld() const {
    const std::optional<Pointer> pointer = queryPointer();
    return pointer && pointer->buttonHeld;
}

bool X11GlobalDragMonitor::seesDragGoingOn() const {
    if (!m_sessionPointer)
        return false;
    return m_dataOffered || isButtonHeld();
}

std::optional<X11GlobalDragMonitor::Pointer> X11GlobalDragMonitor::queryPointer() const {
    if (!m_connection)
        return std::nullopt;
    XcbPtr<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
    if (!reply)
        return std::nullopt;
    return Pointer{reply->root_x, reply->root_y, (reply->mask & XCB_BUTTON_MASK_1) != 0};
}

void X11GlobalDragMonitor::openSession() {
    endProbe();
    m_dataOffered = false;
    m_sessionPointer = queryPointer();
    m_endPolls = 0;
    if (m_sessionPointer)
        m_endPoll.start();
}

void X11GlobalDragMonitor::closeSession() {
    m_endPoll.stop();
    m_sessionPointer.reset();
    m_dataOffered = false;
    endProbe();
}

void X11GlobalDragMonitor::pollForEnd() {
    const std::optional<Pointer> pointer = queryPointer();
    const int limit = m_dataOffered ? dataPollLimitMs : endPollLimitMs;
    if (!pointer || !m_sessionPointer || ++m_endPolls * endPollMs > limit) {
        closeSession();
        return;
    }
    if (pointer->buttonHeld) {
        // An X11 drag: its release will be reported.
        m_sessionPointer = pointer;
        return;
    }
    if (pointer->x != m_sessionPointer->x || pointer->y != m_sessionPointer->y) {
        // X11 sees the pointer again, and no button is down: the drag is over.
        qCDebug(lcDrag) << "drag session" << m_changeCount << "ended without a release";
        closeSession();
        Q_EMIT dragEnded();
        return;
    }
    if (m_dataOffered && m_probeRequestor == 0 && (m_endPolls * endPollMs) % dataPollMs == 0)
        probeData();
}

void X11GlobalDragMonitor::probeData() {
    m_probeRequestor = createRequestorWindow();
    if (m_probeRequestor == 0)
        return;
    m_probeTimer.start();
    // TARGETS: the cheapest question, which mutter refuses once its drag is over.
    xcb_convert_selection(m_connection, m_probeRequestor, m_xdndSelection, m_targets, m_property,
                          m_selectionTimestamp);
    xcb_flush(m_connection);
}

void X11GlobalDragMonitor::handleProbeReply(bool refused) {
    if (!refused) {
        bool incremental = false;
        takeProperty(m_probeRequestor, &incremental);
    }
    endProbe();
    if (!m_sessionPointer)
        return;
    if (!refused)
        return;
    // The data that was there is gone: the compositor ended the drag.
    qCDebug(lcDrag) << "drag session" << m_changeCount << "ended: its data is gone";
    closeSession();
    Q_EMIT dragEnded();
}

void X11GlobalDragMonitor::endProbe() {
    m_probeTimer.stop();
    if (m_probeRequestor != 0 && m_connection) {
        xcb_destroy_window(m_connection, m_probeRequestor);
        xcb_flush(m_connection);
    }
    m_probeRequestor = 0;
}

void X11GlobalDragMonitor::readActiveWindow(bool announce) {
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, m_root, m_activeWindowAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
        nullptr));
    uint32_t window = 0;
    // Window managers write a WINDOW; any 32-bit value names one as well.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4)
        std::memcpy(&window, xcb_get_property_value(reply.get()), 4);
    if (window == m_activeWindow)
        return;
    m_activeWindow = window;
    qCDebug(lcDrag) << "active window" << window;
    if (announce)
        Q_EMIT activeWindowChanged(window);
}

void X11GlobalDragMonitor::shutDown() {
    m_endPoll.stop();
    // Its window goes with the connection.
    m_probeTimer.stop();
    m_probeRequestor = 0;
    if (m_notifier) {
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_connection) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
}

} // namespace dropvane
