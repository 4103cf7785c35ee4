#pragma once

#include <QObject>

#include <functional>
#include <utility>
#include <vector>

namespace dropvane {

// Watches drags anywhere on the desktop without the dragging application's
// help: a signal when a drag session may have started, a counter of drag
// sessions, a query whether the current drag data holds file URLs, and the
// release of the left mouse button.
class GlobalDragMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~GlobalDragMonitor() override;

    // Starts watching; false when the display offers no way to (then nothing is ever signalled).
    virtual bool install() = 0;
    // Grows by one with every new drag session; read it as often as you like, it is cheap.
    virtual qint64 changeCount() const = 0;
    // Answers, on the main thread, whether the current drag data holds file URLs
    // ("file://" entries); a source that never answers gives false after a short timeout.
    virtual void queryHoldsFileURLs(std::function<void(bool)> answer) = 0;
    // Whether the display sees the left button held right now. A drag that a
    // native Wayland client runs holds no button as far as X11 knows.
    virtual bool isButtonHeld() const = 0;
    // Whether the last answered query found the data withheld: the drag's
    // owner refused every conversion. KWin hands a native Wayland drag's data
    // to X11 clients only while an X11 window has the focus; the dock can take
    // the focus KWin gives the window under a drag and ask again.
    virtual bool lastQueryWithheld() const { return false; }
    // Whether the display shows the drag session that began last still going
    // on: the left button held as X11 sees it, or, for a drag X11 cannot
    // follow, its data still offered. False once its end was seen, and where
    // nothing tells.
    virtual bool seesDragGoingOn() const = 0;

Q_SIGNALS:
    // A drag is under way (at least once per new session).
    void leftMouseDragged();
    // The left mouse button was released anywhere.
    void leftMouseUp();
    // The drag is over although no release was reported: a native Wayland
    // client's drag, whose button release never reaches X11.
    void dragEnded();
    // Some mouse button was pressed anywhere (no position: ask the pointer).
    void mouseDown();
    // Another window became the desktop's active one: `window` names it, 0
    // when the display cannot (under mutter, a native Wayland window).
    void activeWindowChanged(quint64 window);
};

class FakeGlobalDragMonitor final : public GlobalDragMonitor {
    Q_OBJECT
public:
    using GlobalDragMonitor::GlobalDragMonitor;
    bool install() override {
        installed = true;
        return true;
    }
    qint64 changeCount() const override { return count; }
    void queryHoldsFileURLs(std::function<void(bool)> answer) override {
        ++queries;
        withheldAnswer = withheld;
        if (answersLate) {
            pending.push_back({std::move(answer), holdsFiles});
            return;
        }
        answer(holdsFiles);
    }

    // Gives the oldest unanswered query its answer (with answersLate).
    void answerOldest() {
        if (pending.empty()) {
            return;
        }
        auto [answer, files] = std::move(pending.front());
        pending.erase(pending.begin());
        answer(files);
    }

    bool isButtonHeld() const override { return buttonHeld; }
    bool lastQueryWithheld() const override { return withheldAnswer; }
    bool seesDragGoingOn() const override { return buttonHeld || dataOffered; }

    // A new drag session with or without files, then its first dragged event.
    void startDrag(bool files, bool held = true) {
        ++count;
        holdsFiles = files;
        buttonHeld = held;
        dataOffered = false;
        Q_EMIT leftMouseDragged();
    }
    void release() {
        buttonHeld = false;
        dataOffered = false;
        Q_EMIT leftMouseUp();
    }
    // A drag the display sees with no button held, as a native Wayland
    // client's is; `followed` when its data stays readable while it goes on.
    void startForeignDrag(bool files, bool followed = false) {
        startDrag(files, false);
        dataOffered = followed;
    }
    void endWithoutRelease() {
        dataOffered = false;
        Q_EMIT dragEnded();
    }
    void press() { Q_EMIT mouseDown(); }
    void activate(quint64 window) { Q_EMIT activeWindowChanged(window); }

    bool installed = false;
    qint64 count = 0;
    bool holdsFiles = false;
    bool buttonHeld = false;
    // The owner refuses every conversion (with holdsFiles false), as KWin does
    // for a native Wayland drag while no X11 window has the focus.
    bool withheld = false;
    bool withheldAnswer = false;
    bool dataOffered = false;
    int queries = 0;
    // Queries wait for answerOldest() instead of being answered at once, as
    // a slow drag source makes the real monitor do.
    bool answersLate = false;
    std::vector<std::pair<std::function<void(bool)>, bool>> pending;
};

} // namespace dropvane
