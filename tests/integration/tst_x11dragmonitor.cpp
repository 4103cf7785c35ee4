// The X11 drag monitor on a private Xvfb display (see tests/support/with-xvfb),
// with real GTK and Qt drag sources driven through xdotool.
#include "platform/X11GlobalDragMonitor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

using dropvane::X11GlobalDragMonitor;

namespace {

// Restores an environment variable when the test leaves its scope.
class EnvGuard {
public:
    // Whether the variable was set is kept apart from its value, because qgetenv() returns an
    // empty result both for an unset variable and for an empty one.
    explicit EnvGuard(const char *name)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name)) {}
    ~EnvGuard() {
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the guard. The string literals used
    // here do.
    const char *m_name;
    bool m_had;
    QByteArray m_value;
};

// Collects the answer of one query, and when it came.
struct Answer {
    // Empty until the answer comes, so an answer of false can be told from no answer yet.
    std::optional<bool> value;
    // Counted rather than flagged, so a query that is answered twice shows up.
    int calls = 0;
    qint64 elapsedMs = -1;
};

// Returns before the query is answered; callers wait on calls while the event loop runs. The
// callback shares ownership of the answer and the clock, so a late call finds both alive even
// after the test has dropped its pointer.
std::shared_ptr<Answer> ask(X11GlobalDragMonitor &monitor) {
    auto answer = std::make_shared<Answer>();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    monitor.queryHoldsFileURLs([answer, clock](bool holds) {
        ++answer->calls;
        answer->value = holds;
        answer->elapsedMs = clock->elapsed();
    });
    return answer;
}

// A drag source of our own on a connection of its own, which answers each
// conversion request only when told to, so replies can be made late.
class SlowOwner {
public:
    SlowOwner()
        : m_connection(xcb_connect(nullptr, nullptr)) {
        // xcb_connect() returns an object even when it fails, so the error has to be asked for.
        // isValid() then reports it, and the destructor still releases the connection.
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        // A selection needs a window as its owner. This one is input-only, one pixel in size and
        // never mapped, so it does not show or get in the way of the pointer.
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_selection = atom("XdndSelection");
        m_uriList = atom("text/uri-list");
    }
    ~SlowOwner() { xcb_disconnect(m_connection); }
    // An atom of zero means that its lookup failed, in which case the later requests could not be
    // matched.
    bool isValid() const { return !xcb_connection_has_error(m_connection) && m_selection && m_uriList; }

    // Takes the drag selection: a new drag session for the monitor.
    void take() {
        // A second call comes from the same window, and the tests rely on the monitor reporting
        // that as a new drag too.
        xcb_set_selection_owner(m_connection, m_window, m_selection, XCB_CURRENT_TIME);
        // XCB only buffers requests; without the flush the server might not see the new owner
        // while the test waits for it.
        xcb_flush(m_connection);
    }
    // The next conversion request, waiting while the event loop runs.
    std::optional<xcb_selection_request_event_t> nextRequest() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2000) {
            // Polls without blocking and drops other events until a conversion request turns up.
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                // The top bit marks events sent by another client, so it is masked out before the
                // type is compared.
                const bool isRequest = (event->response_type & ~0x80) == XCB_SELECTION_REQUEST;
                // Copied before the event is freed. The copy is used only if the type matched.
                const auto request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
                std::free(event);
                if (isRequest)
                    return request;
            }
            // The monitor under test lives on this same thread. Blocking here would keep it from
            // sending the request that is being waited for.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return std::nullopt;
    }
    bool isUriList(const xcb_selection_request_event_t &request) const { return request.target == m_uriList; }
    // Answers with `data` as the requested target, or refuses when it is null.
    void reply(const xcb_selection_request_event_t &request, const QByteArray &data) {
        // The fields are copied from the request so that the monitor can match the notification to
        // what it asked for.
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        // A notification without a property is the X convention for a refused conversion. The test
        // is for null, not for empty, so an empty but non-null array would count as data.
        notify.property = data.isNull() ? xcb_atom_t(XCB_ATOM_NONE) : request.property;
        // The data must be in place before the notification goes out, because the requestor reads
        // the property when it is notified.
        if (!data.isNull())
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                request.target, 8, data.size(), data.constData());
        // With an empty event mask the server delivers the event to the client that created the
        // requesting window.
        xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&notify));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char *name) {
        // Waits for the server's answer. The zero argument has the atom created if it does not
        // exist yet, so the order in which the monitor and this class start does not matter.
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        // A missing reply becomes the null atom, which isValid() catches. Freeing a null reply is
        // harmless.
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_window = 0;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_uriList = XCB_ATOM_NONE;
};

// An empty variable counts as no display, just as an unset one does.
bool haveDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

} // namespace

class TestX11DragMonitor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void uriListParsing();
    void noDisplay();
    void unreachableDisplay();
    void queryWithoutDrag();
    void clickWithoutDrag();
    void drag_data();
    void drag();
    void overlappingQueries();
    void lateReplyOfAnOlderQuery();
    void refusedData_data();
    void refusedData();
    void dataGoneEndsADragThatHoldsNoButton_data();
    void dataGoneEndsADragThatHoldsNoButton();
    void activeWindowChanges();

private:
    // Starts a drag source and returns the point to press, or nothing when it never got ready.
    std::optional<QPoint> startSource(QProcess &source, const QString &toolkit, bool files);
    void xdotool(const QStringList &args);
    // Presses on the source, moves just past the drag threshold, holds still for a
    // moment (as a user picking up a file does), then drags on to the bare root window.
    void startDragGesture(QProcess &tool, const QPoint &from);

    // Holds the file that the drag sources offer, and lasts as long as the test object.
    QTemporaryDir m_dir;
    QString m_file;
};

void TestX11DragMonitor::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath("report.pdf");
    QFile file(m_file);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
}

void TestX11DragMonitor::cleanup() {
    // A failed case may leave the button down, which would spoil every case after it.
    if (haveDisplay() && !QStandardPaths::findExecutable("xdotool").isEmpty()) {
        QProcess tool;
        // Releasing a button that is not down does no harm, so this runs after each case. The wait
        // lets the tool finish before the next case starts.
        tool.start("xdotool", {"mouseup", "1"});
        tool.waitForFinished(5000);
    }
}

void TestX11DragMonitor::uriListParsing() {
    QVERIFY(X11GlobalDragMonitor::uriListHoldsFileURLs("file:///tmp/a.pdf\r\n"));
    // One file URL is enough: the comment and the web address before it are passed over, and the
    // scheme matches in upper case too.
    QVERIFY(X11GlobalDragMonitor::uriListHoldsFileURLs("# comment\r\nhttps://example.org/\r\nFILE:///x\r\n"));
    QVERIFY(!X11GlobalDragMonitor::uriListHoldsFileURLs("https://example.org/a.pdf\r\n"));
    QVERIFY(!X11GlobalDragMonitor::uriListHoldsFileURLs("# file:///commented\r\n"));
    // A file URL counts only at the start of a line, not somewhere inside the text.
    QVERIFY(!X11GlobalDragMonitor::uriListHoldsFileURLs("some text with file:///inside"));
    QVERIFY(!X11GlobalDragMonitor::uriListHoldsFileURLs(""));
}

void TestX11DragMonitor::noDisplay() {
    EnvGuard guard("DISPLAY");
    // Tests the unset variable first and the empty one further down. The guard then puts back the
    // real display for the cases that follow.
    qunsetenv("DISPLAY");
    X11GlobalDragMonitor monitor;
    QSignalSpy dragged(&monitor, &X11GlobalDragMonitor::leftMouseDragged);
    QVERIFY(!monitor.install());
    QCOMPARE(monitor.changeCount(), 0);

    qputenv("DISPLAY", "");
    // The same monitor is asked again, so a failed install() must leave it able to try once more.
    QVERIFY(!monitor.install());

    // Still answered, once, and not from inside the call.
    auto answer = ask(monitor);
    // Checked before the event loop has run, so a count above zero would mean that the callback
    // was called inside the query.
    QCOMPARE(answer->calls, 0);
    QTRY_COMPARE_WITH_TIMEOUT(answer->calls, 1, 1000);
    QCOMPARE(answer->value, std::optional<bool>(false));
    QCOMPARE(dragged.count(), 0);
}

void TestX11DragMonitor::unreachableDisplay() {
    EnvGuard guard("DISPLAY");
    qputenv("DISPLAY", "not-a-display:");
    X11GlobalDragMonitor monitor;
    QVERIFY(!monitor.install());
    // A query is still answered with false after a failed install(), so callers need not check for
    // a display first.
    auto answer = ask(monitor);
    QTRY_COMPARE_WITH_TIMEOUT(answer->calls, 1, 1000);
    QCOMPARE(answer->value, std::optional<bool>(false));
}

void TestX11DragMonitor::queryWithoutDrag() {
    if (!haveDisplay())
        QSKIP("needs an X display; run through tests/support/with-xvfb");
    X11GlobalDragMonitor monitor;
    QVERIFY(monitor.install());
    QCOMPARE(monitor.changeCount(), 0);
    auto answer = ask(monitor);
    QTRY_COMPARE_WITH_TIMEOUT(answer->calls, 1, 2000);
    QCOMPARE(answer->value, std::optional<bool>(false));
    // The extra 200 ms allow for a slow event loop. Without a drag, the answer may come at once or
    // at the timeout.
    QVERIFY2(answer->elapsedMs <= X11GlobalDragMonitor::queryTimeoutMs + 200,
             qPrintable(QString::number(answer->elapsedMs)));
    // Waits past the full timeout, so a timer left running after the first answer would have fired
    // by then.
    QTest::qWait(X11GlobalDragMonitor::queryTimeoutMs + 100);
    QCOMPARE(answer->calls, 1); // the timeout does not answer a second time
}

void TestX11DragMonitor::clickWithoutDrag() {
    if (!haveDisplay())
        QSKIP("needs an X display; run through tests/support/with-xvfb");
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        QSKIP("xdotool is missing (run scripts/install-deps)");
    X11GlobalDragMonitor monitor;
    QVERIFY(monitor.install());
    QSignalSpy dragged(&monitor, &X11GlobalDragMonitor::leftMouseDragged);
    QSignalSpy released(&monitor, &X11GlobalDragMonitor::leftMouseUp);

    // The right button is clicked first, so its release would already be among the events if the
    // monitor reported it, and the count below would be 2.
    xdotool({"mousemove", "640", "400", "click", "3"});
    xdotool({"click", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(released.count(), 1, 3000);
    // The right button's release is not reported, and a click starts no drag.
    QTest::qWait(100);
    QCOMPARE(released.count(), 1);
    QCOMPARE(dragged.count(), 0);
    QCOMPARE(monitor.changeCount(), 0);
}

void TestX11DragMonitor::drag_data() {
    QTest::addColumn<QString>("toolkit");
    QTest::addColumn<bool>("files");
    QTest::newRow("gtk file") << "gtk" << true;
    QTest::newRow("gtk text") << "gtk" << false;
    QTest::newRow("qt file") << "qt" << true;
    QTest::newRow("qt text") << "qt" << false;
}

void TestX11DragMonitor::drag() {
    QFETCH(QString, toolkit);
    QFETCH(bool, files);
    if (!haveDisplay())
        QSKIP("needs an X display; run through tests/support/with-xvfb");
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        QSKIP("xdotool is missing (run scripts/install-deps)");

    X11GlobalDragMonitor monitor;
    QVERIFY(monitor.install());
    QSignalSpy dragged(&monitor, &X11GlobalDragMonitor::leftMouseDragged);
    QSignalSpy released(&monitor, &X11GlobalDragMonitor::leftMouseUp);

    if (toolkit == "gtk" && QStringLiteral(DROPVANE_GI_PYTHON).isEmpty())
        QSKIP("no python3 with the GTK 3 bindings (run scripts/install-deps)");

    QProcess source;
    const std::optional<QPoint> at = startSource(source, toolkit, files);
    QVERIFY(at);
    const qint64 before = monitor.changeCount();

    // Asked the moment the session starts, as the application does.
    std::shared_ptr<Answer> answer;
    connect(&monitor, &X11GlobalDragMonitor::leftMouseDragged, &monitor, [&] {
        if (!answer)
            answer = ask(monitor);
    });
    QProcess gesture;
    startDragGesture(gesture, *at);
    QTRY_COMPARE_WITH_TIMEOUT(dragged.count(), 1, 5000);
    QCOMPARE(monitor.changeCount(), before + 1);
    QCOMPARE(released.count(), 0);

    QVERIFY(answer);
    QTRY_COMPARE_WITH_TIMEOUT(answer->calls, 1, 2000);
    QCOMPARE(answer->value, std::optional<bool>(files));
    qInfo("%s %s drag: answered %s after %lld ms", qPrintable(toolkit), files ? "file" : "text",
          *answer->value ? "true" : "false", answer->elapsedMs);
    if (files)
        QVERIFY2(answer->elapsedMs < X11GlobalDragMonitor::queryTimeoutMs,
                 "a file drag is recognised from the data, not by the timeout");
    QVERIFY2(gesture.waitForFinished(10000), "xdotool hung");
    QCOMPARE(released.count(), 0);
    QVERIFY(monitor.seesDragGoingOn()); // the button is held

    xdotool({"mouseup", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(released.count(), 1, 3000);
    QVERIFY(!monitor.seesDragGoingOn());
    QTest::qWait(100);
    QCOMPARE(dragged.count(), 1);
    QCOMPARE(monitor.changeCount(), before + 1);
    QCOMPARE(answer->calls, 1);

    source.kill();
    source.waitForFinished(3000);
}

void TestX11DragMonitor::overlappingQueries() {
    if (!haveDisplay())
        QSKIP("needs an X display; run through tests/support/with-xvfb");
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        QSKIP("xdotool is missing (run scripts/install-deps)");

    X11GlobalDragMonitor monitor;
    QVERIFY(monitor.install());
    QSignalSpy dragged(&monitor, &X11GlobalDragMonitor::leftMouseDragged);
    QSignalSpy released(&monitor, &X11GlobalDragMonitor::leftMouseUp);
    QProcess source;
    const std::optional<QPoint> at = startSource(source, "qt", true);
    QVERIFY(at);
    // The older query gives way to the newer one; each is answered exactly once.
    std::shared_ptr<Answer> older;
    std::shared_ptr<Answer> newer;
    connect(&monitor, &X11GlobalDragMonitor::leftMouseDragged, &monitor, [&] {
        // Ask just once, so that a later signal does not replace the two answers under test.
        if (older)
            return;
        // Both queries start inside the same signal, so the second arrives before the event loop
        // can answer the first.
        older = ask(monitor);
        newer = ask(monitor);
    });
    QProcess gesture;
    startDragGesture(gesture, *at);
    QTRY_COMPARE_WITH_TIMEOUT(dragged.count(), 1, 5000);
    QVERIFY(newer);
    QTRY_COMPARE_WITH_TIMEOUT(newer->calls, 1, 2000);
    // The source offers a file, so the true answer must go to the newer query. The older one gets
    // false even though the same drag is going on.
    QCOMPARE(newer->value, std::optional<bool>(true));
    QTRY_COMPARE_WITH_TIMEOUT(older->calls, 1, 1000);
    QCOMPARE(older->value, std::optional<bool>(false));
    QVERIFY2(gesture.waitForFinished(10000), "xdotool hung");

    xdotool({"mouseup", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(released.count(), 1, 3000);
    QTest::qWait(100);
    QCOMPARE(older->calls, 1);
    QCOMPARE(newer->calls, 1);
    source.kill();
    source.waitForFinished(3000);
}

void TestX11DragMonitor::lateReplyOfAnOlderQuery() {
    if (!haveDisplay())
        QSKIP("needs an X display; run through tests/support/with-xvfb");
    X11GlobalDragMonitor monitor;
    QVERIFY(monitor.install());
    QSignalSpy dragged(&monitor, &X11GlobalDragMonitor::leftMouseDragged);
    SlowOwner owner;
    QVERIFY(owner.isValid());

    // The first drag's query gets as far as asking for the data, which waits.
    owner.take();
    QTRY_COMPARE_WITH_TIMEOUT(dragged.count(), 1, 3000);
    std::shared_ptr<Answer> older = ask(monitor);
    // nextRequest() runs the event loop, so the monitor and the owner can both make progress here.
    std::optional<xcb_selection_request_event_t> request = owner.nextRequest();
    // The first request asks for something other than the URI list. Once that is refused, the
    // monitor goes on to ask for the list itself.
    QVERIFY(request && !owner.isUriList(*request));
    owner.reply(*request, QByteArray()); // TARGETS refused, as Qt sources do
    // Kept without an answer, so that the reply can be sent after the second drag has taken over.
    const std::optional<xcb_selection_request_event_t> olderData = owner.nextRequest();
    QVERIFY(olderData && owner.isUriList(*olderData));

    // A second drag's query replaces it and also waits for its data.
    owner.take();
    QTRY_COMPARE_WITH_TIMEOUT(dragged.count(), 2, 3000);
    // This query replaces the first one, which is still waiting for its data.
    std::shared_ptr<Answer> newer = ask(monitor);
    request = owner.nextRequest();
    QVERIFY(request && !owner.isUriList(*request));
    owner.reply(*request, QByteArray());
    const std::optional<xcb_selection_request_event_t> newerData = owner.nextRequest();
    QVERIFY(newerData && owner.isUriList(*newerData));
    // The older query was answered with false when it was replaced, before any of its data came.
    QCOMPARE(older->value, std::optional<bool>(false));

    // The first drag's files arrive late; only the second drag's text answers.
    owner.reply(*olderData, QByteArrayLiteral("file:///tmp/late.pdf\r\n"));
    // Long enough for a wrongly accepted reply to show, but it must stay below the query timeout,
    // after which the newer query would be answered anyway.
    QTest::qWait(30);
    QCOMPARE(newer->calls, 0);
    // The contents differ on purpose: had the late file list been taken for this query, the answer
    // would be true.
    owner.reply(*newerData, QByteArrayLiteral("https://example.org/page\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(newer->calls, 1, 2000);
    QCOMPARE(newer->value, std::optional<bool>(false));
    QCOMPARE(older->calls, 1);
}

void TestX11DragMonitor::refusedData_data() {
    QTest::addColumn<bool>("answersTargets");
    QTest::addColumn<bool>("withheld");
    // KWin's bridge for a native Wayland drag while no X11 window has the focus.
    QTest::newRow("every conversion refused") << false << true;
    QTest::newRow("the data refused after its targets") << true << false;
}

void TestX11DragMonitor::refusedData() {
    QFETCH(bool, answersTargets);
    QFETCH(bool, withheld);
    if (!haveDisplay())
        QSKIP("needs an X display; run through tests/support/with-xvfb");
    X11GlobalDragMonitor monitor;
    QVERIFY(monitor.install());
    QSignalSpy dragged(&monitor, &X11GlobalDragMonitor::leftMouseDragged);
    SlowOwner owner;
    QVERIFY(owner.isValid());
    owner.take();
    QTRY_COMPARE_WITH_TIMEOUT(dragged.count(), 1, 3000);
    std::shared_ptr<Answer> answer = ask(monitor);
    // TARGETS, the data at the drag's time, the data at any time.
    for (int step = 0; step < 3; ++step) {
        const std::optional<xcb_selection_request_event_t> request = owner.nextRequest();
        QVERIFY(request);
        QCOMPARE(owner.isUriList(*request), step > 0);
        owner.reply(*request, step == 0 && answersTargets ? QByteArrayLiteral("targets") : QByteArray());
    }
    QTRY_COMPARE_WITH_TIMEOUT(answer->calls, 1, 2000);
    QCOMPARE(answer->value, std::optional<bool>(false));
    QCOMPARE(monitor.lastQueryWithheld(), withheld);

    // The next drag's data is handed over: nothing is withheld any more.
    owner.take();
    QTRY_COMPARE_WITH_TIMEOUT(dragged.count(), 2, 3000);
    answer = ask(monitor);
    std::optional<xcb_selection_request_event_t> request = owner.nextRequest();
    QVERIFY(request);
    owner.reply(*request, QByteArray());
    request = owner.nextRequest();
    QVERIFY(request && owner.isUriList(*request));
    owner.reply(*request, QByteArrayLiteral("file:///docs/report.pdf\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(answer->calls, 1, 2000);
    QCOMPARE(answer->value, std::optional<bool>(true));
    QVERIFY(!monitor.lastQueryWithheld());
}

// A drag whose button X11 never sees held, as the compositor's bridge runs a
// native Wayland drag (mutter offers its data while the drag lasts): it goes on
// while its data is still offered, and ends once a source that answered
// refuses. A source that never answered tells nothing, and ends nothing.
void TestX11DragMonitor::dataGoneEndsADragThatHoldsNoButton_data() {
    QTest::addColumn<bool>("answers");
    QTest::newRow("data offered, then gone") << true;
    QTest::newRow("data never offered") << false;
}

void TestX11DragMonitor::dataGoneEndsADragThatHoldsNoButton() {
    QFETCH(bool, answers);
    if (!haveDisplay())
        QSKIP("needs an X display; run through tests/support/with-xvfb");
    X11GlobalDragMonitor monitor;
    QVERIFY(monitor.install());
    QSignalSpy dragged(&monitor, &X11GlobalDragMonitor::leftMouseDragged);
    QSignalSpy ended(&monitor, &X11GlobalDragMonitor::dragEnded);
    SlowOwner owner;
    QVERIFY(owner.isValid());
    owner.take();
    QTRY_COMPARE_WITH_TIMEOUT(dragged.count(), 1, 3000);
    std::shared_ptr<Answer> answer = ask(monitor);
    const QByteArray data = answers ? QByteArrayLiteral("file:///docs/a.pdf\r\n") : QByteArray();
    for (int step = 0; step < 3 && !answer->value; ++step) {
        const std::optional<xcb_selection_request_event_t> request = owner.nextRequest();
        QVERIFY(request);
        owner.reply(*request, data);
        QTest::qWait(20);
    }
    QTRY_COMPARE_WITH_TIMEOUT(answer->calls, 1, 2000);
    QCOMPARE(answer->value, std::optional<bool>(answers));
    QCOMPARE(monitor.seesDragGoingOn(), answers);
    if (!answers) {
        // Nothing more is asked, and nothing ends the drag but the pointer moving.
        QVERIFY(!owner.nextRequest());
        QCOMPARE(ended.count(), 0);
        return;
    }

    // Asked now and then while it goes on; each answer keeps it going.
    QElapsedTimer clock;
    clock.start();
    for (int probe = 0; probe < 3; ++probe) {
        const std::optional<xcb_selection_request_event_t> request = owner.nextRequest();
        QVERIFY(request);
        owner.reply(*request, QByteArrayLiteral("targets"));
        QTest::qWait(20);
        QVERIFY(monitor.seesDragGoingOn());
        QCOMPARE(ended.count(), 0);
    }
    QVERIFY2(clock.elapsed() >= 2 * X11GlobalDragMonitor::dataPollMs - X11GlobalDragMonitor::endPollMs,
             qPrintable(QString::number(clock.elapsed())));
    // The compositor ended the drag: its data is gone.
    const std::optional<xcb_selection_request_event_t> last = owner.nextRequest();
    QVERIFY(last);
    owner.reply(*last, QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 2000);
    QVERIFY(!monitor.seesDragGoingOn());
    QVERIFY(!owner.nextRequest());
}

// The root window's _NET_ACTIVE_WINDOW as a window manager writes it: each
// change is passed on once, with the window it names.
void TestX11DragMonitor::activeWindowChanges() {
    if (!haveDisplay())
        QSKIP("needs an X display; run through tests/support/with-xvfb");
    if (QStandardPaths::findExecutable("xprop").isEmpty())
        QSKIP("xprop is missing (run scripts/install-deps)");
    const auto setActive = [](quint64 window) {
        QProcess tool;
        tool.start("xprop", {"-root", "-f", "_NET_ACTIVE_WINDOW", "32x", "-set", "_NET_ACTIVE_WINDOW",
                             QString::number(window)});
        return tool.waitForFinished(5000) && tool.exitCode() == 0;
    };
    QVERIFY(setActive(0x400007));
    X11GlobalDragMonitor monitor;
    QVERIFY(monitor.install());
    QSignalSpy changes(&monitor, &X11GlobalDragMonitor::activeWindowChanged);
    QTest::qWait(100);
    QCOMPARE(changes.count(), 0); // where things stood at the start is no change
    QVERIFY(setActive(0x400007));
    QTest::qWait(200);
    QCOMPARE(changes.count(), 0); // written again, unchanged
    QVERIFY(setActive(0));
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, 2000);
    QCOMPARE(changes.at(0).at(0).toULongLong(), 0ull);
    QVERIFY(setActive(0x400009));
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 2, 2000);
    QCOMPARE(changes.at(1).at(0).toULongLong(), 0x400009ull);
}

std::optional<QPoint> TestX11DragMonitor::startSource(QProcess &source, const QString &toolkit, bool files) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both toolkits are told to use X11, so the source appears on the test display even if the
    // session around it runs Wayland.
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("GDK_BACKEND", "x11");
    // Keeps GTK from starting its accessibility bridge, which the drag does not need.
    env.insert("NO_AT_BRIDGE", "1");
    source.setProcessEnvironment(env);
    // Errors go to the test's own output, so the channel read below carries just the ready line.
    source.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList args{files ? "file" : "text", files ? m_file : QStringLiteral("just some words")};
    if (toolkit == "gtk") {
        // For GTK the program is the Python interpreter, so the script's path comes before the
        // shared arguments.
        source.start(QStringLiteral(DROPVANE_GI_PYTHON),
                     QStringList{QStringLiteral(DROPVANE_GTK_DRAG_SOURCE)} + args);
    } else {
        source.start(QStringLiteral(DROPVANE_QT_DRAG_SOURCE), args);
    }
    if (!source.waitForStarted(5000)) {
        qWarning("drag source did not start: %s", qPrintable(source.errorString()));
        return std::nullopt;
    }
    QElapsedTimer clock;
    clock.start();
    // Ends with a full line, after 10 s, or as soon as the source has exited, so a crash does not
    // use up the whole wait.
    while (!source.canReadLine() && clock.elapsed() < 10000) {
        if (source.state() != QProcess::Running)
            break;
        source.waitForReadyRead(200);
    }
    // Expects the word and the point to press: "ready 120 80" gives QPoint(120, 80). If no line
    // came, the split yields a single empty word and the size check fails.
    const QList<QByteArray> words = source.readLine().trimmed().split(' ');
    if (words.size() != 3 || words.at(0) != "ready") {
        qWarning("drag source did not get ready");
        return std::nullopt;
    }
    return QPoint(words.at(1).toInt(), words.at(2).toInt());
}

void TestX11DragMonitor::xdotool(const QStringList &args) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start("xdotool", args);
    // Waits for the tool to end, so the input has been sent when this returns. Its effect on the
    // monitor still needs the event loop.
    QVERIFY2(tool.waitForFinished(10000), "xdotool hung");
    QCOMPARE(tool.exitCode(), 0);
}

void TestX11DragMonitor::startDragGesture(QProcess &tool, const QPoint &from) {
    // Offsets count from the press point, not from the previous position. With a start of (100,
    // 100), to(16, 4) moves to (116, 104).
    auto to = [&from](int dx, int dy) {
        return QStringList{"mousemove", QString::number(from.x() + dx), QString::number(from.y() + dy)};
    };
    // Past both toolkits' thresholds (GTK: 8 px on an axis, Qt: 10 px Manhattan) in two steps.
    QStringList args = to(0, 0) + QStringList{"sleep", "0.1", "mousedown", "1", "sleep", "0.1"};
    // 4 px is still below both thresholds, so the drag does not begin with this step.
    args += to(4, 0) + QStringList{"sleep", "0.05"};
    // 16 px on one axis passes GTK's 8, and 16 + 4 = 20 passes Qt's 10. The half second of rest
    // gives the source time to start its drag before the pointer moves on.
    args += to(16, 4) + QStringList{"sleep", "0.5"};
    // On to where no drop target is under the pointer.
    const QList<QPoint> steps{{40, 20}, {80, 60}, {200, 160}, {400, 300}};
    for (const QPoint &step : steps)
        args += to(step.x(), step.y()) + QStringList{"sleep", "0.05"};
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start("xdotool", args);
    // Waits just for the start. The caller keeps the process alive, runs the event loop meanwhile
    // and waits for the end itself.
    QVERIFY(tool.waitForStarted(5000));
}

// The monitor works without a GUI application, which also lets the cases without a display run.
QTEST_GUILESS_MAIN(TestX11DragMonitor)
#include "tst_x11dragmonitor.moc"
