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

Q_SIGNALS:
    // A drag is under way (at least once per new session).
    void leftMouseDragged();
    // The left mouse button was released anywhere.
    void leftMouseUp();
    // Some mouse button was pressed anywhere (no position: ask the pointer).
    void mouseDown();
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

    // A new drag session with or without files, then its first dragged event.
    void startDrag(bool files) {
        ++count;
        holdsFiles = files;
        Q_EMIT leftMouseDragged();
    }
    void release() { Q_EMIT leftMouseUp(); }
    void press() { Q_EMIT mouseDown(); }

    bool installed = false;
    qint64 count = 0;
    bool holdsFiles = false;
    int queries = 0;
    // Queries wait for answerOldest() instead of being answered at once, as
    // a slow drag source makes the real monitor do.
    bool answersLate = false;
    std::vector<std::pair<std::function<void(bool)>, bool>> pending;
};

} // namespace dropvane
