#pragma once

#include "GlobalDragMonitor.h"

#include <QByteArray>
#include <QTimer>

#include <cstdint>
#include <optional>

class QSocketNotifier;
struct xcb_connection_t;

namespace dropvane {

// Watches drags on an X11 display (also XWayland) through a connection of its
// own, so Qt's connection and platform plugin are never involved.
//
// A drag source takes ownership of the "XdndSelection" selection when a drag
// starts; XFixes reports that to us, one report per drag session. The release
// of the left button (and every press, for popovers that close on a click
// elsewhere) comes from XInput2 raw events, which reach us even while
// the drag source grabs the pointer. Live on the main thread.
//
// Under Xwayland a drag from a native Wayland client shows up too: the
// compositor gives "XdndSelection" to a helper window of its own. Its button
// release never reaches X11, and neither does the pointer while the drag goes
// on, so the pointer moving again with no button held is the drag's end. So is
// its data going: mutter offers it only while the drag lasts, and a drag whose
// data was readable is asked now and then whether it still is.
//
// The root window's _NET_ACTIVE_WINDOW is watched too, for popovers that close
// when the focus goes elsewhere.
class X11GlobalDragMonitor final : public GlobalDragMonitor {
    Q_OBJECT
public:
    explicit X11GlobalDragMonitor(QObject *parent = nullptr);
    // A query still waiting is answered false.
    ~X11GlobalDragMonitor() override;

    bool install() override;
    qint64 changeCount() const override { return m_changeCount; }
    void queryHoldsFileURLs(std::function<void(bool)> answer) override;
    bool isButtonHeld() const override;
    bool lastQueryWithheld() const override { return m_lastQueryWithheld; }
    bool seesDragGoingOn() const override;

    // How long a drag source may take to hand over its data.
    static constexpr int queryTimeoutMs = 300;
    // While a drag is open, how often the pointer is read for a sign of its end,
    // and for how long at most (the dock has its own last resort after that).
    static constexpr int endPollMs = 200;
    static constexpr int endPollLimitMs = 30000;
    // How often a drag X11 cannot follow is asked whether its data is still
    // there, and how long such a drag may go on while it is.
    static constexpr int dataPollMs = 400;
    static constexpr int dataPollLimitMs = 300000;

    // True iff some line of a text/uri-list payload is a file URL.
    static bool uriListHoldsFileURLs(const QByteArray &uriList);

private:
    // One conversion request of the running query.
    enum class Step { Targets, UriList, UriListAnyTime };

    struct Query {
        std::function<void(bool)> answer;
        Step step = Step::Targets;
        uint32_t requestor = 0; // the window this query's conversions go to
        bool targetsRefused = false;
    };

    void drainEvents();
    // Events are xcb_generic_event_t, an unnamed struct that cannot be declared ahead.
    void handleEvent(const void *rawEvent);
    void handleSelectionNotify(const void *rawEvent);
    void requestConversion(Step step);
    void finishQuery(bool holdsFiles, bool withheld = false);
    void failQueryLater();
    // A fresh window for one query's conversions; 0 when it cannot be made.
    uint32_t createRequestorWindow();
    // Forgets the query and destroys its window.
    void endQuery();
    QByteArray takeProperty(uint32_t requestor, bool *incremental);
    // Asks whether the session's data is still offered; see handleProbeReply.
    void probeData();
    void handleProbeReply(bool refused);
    void endProbe();
    // Reads _NET_ACTIVE_WINDOW; a change is signalled when `announce`.
    void readActiveWindow(bool announce);
    void shutDown();
    struct Pointer {
        int16_t x = 0;
        int16_t y = 0;
        bool buttonHeld = false;
    };
    std::optional<Pointer> queryPointer() const;
    void openSession();
    void closeSession();
    void pollForEnd();

    xcb_connection_t *m_connection = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    uint32_t m_root = 0;
    uint8_t m_xfixesFirstEvent = 0;
    uint8_t m_xinputOpcode = 0;
    uint32_t m_xdndSelection = 0;
    uint32_t m_targets = 0;
    uint32_t m_uriList = 0;
    uint32_t m_incr = 0;
    uint32_t m_property = 0;
    uint32_t m_activeWindowAtom = 0;
    uint32_t m_activeWindow = 0;
    uint32_t m_selectionTimestamp = 0;
    qint64 m_changeCount = 0;
    bool m_lastQueryWithheld = false;
    std::optional<Query> m_query;
    QTimer m_queryTimer;
    // A drag whose end may never be reported: where the pointer was, while the
    // X server last saw the button held or the drag begin.
    QTimer m_endPoll;
    std::optional<Pointer> m_sessionPointer;
    int m_endPolls = 0;
    // The session's data was readable (some conversion answered), and is still
    // as far as the last probe tells.
    bool m_dataOffered = false;
    uint32_t m_probeRequestor = 0; // the window of the probe in flight, 0 when none
    QTimer m_probeTimer;
};

} // namespace dropvane
