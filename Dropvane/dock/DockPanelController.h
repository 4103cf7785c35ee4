#pragma once

#include "DockGeometry.h"
#include "DockPanel.h"
#include "platform/Clock.h"
#include "queue/FileIntake.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace dropvane {

class GlobalDragMonitor;
class SessionStore;
class UploadQueue;
class UserDefaults;

// The edge dock: which of tab, dropper and full it shows, on which edge, its
// preferences, the choreography between modes, the opening on file drags
// anywhere on the desktop and the automatic collapse afterwards.
class DockPanelController : public QObject {
    Q_OBJECT
    Q_PROPERTY(Mode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(bool isTabTargeted READ isTabTargeted WRITE setTabTargeted NOTIFY isTabTargetedChanged)
    Q_PROPERTY(bool isDraggingFile READ isDraggingFile NOTIFY isDraggingFileChanged)
    Q_PROPERTY(Edge edge READ edge WRITE setEdge NOTIFY edgeChanged)
    Q_PROPERTY(bool isPinned READ isPinned WRITE setPinned NOTIFY isPinnedChanged)
    Q_PROPERTY(bool showsTab READ showsTab WRITE setShowsTab NOTIFY showsTabChanged)
public:
    enum class Mode { tab, dropper, full };
    Q_ENUM(Mode)
    enum class Edge { left, right };
    Q_ENUM(Edge)

    struct Dependencies {
        UserDefaults &defaults;
        SessionStore &session;
        UploadQueue &queue;
        GlobalDragMonitor &dragMonitor;
        DockScreen &screen;
        Clock &clock;
        std::function<std::unique_ptr<DockPanel>()> makePanel;
    };

    static constexpr Milliseconds animationDuration{220};
    static constexpr Milliseconds deferredFrameDelay{240};
    static constexpr Milliseconds mouseUpCollapseDelay{3000};
    // A drag that shows no sign of life this long counts as ended: the last
    // resort for drags whose end the display never reports and whose going on
    // it cannot show. Long, since a dock tucked away under a drag loses its
    // drop. Checked every second.
    static constexpr Milliseconds quietDragCheck{1000};
    static constexpr int quietDragChecks = 10;
    // How often an end the display signalled is looked at again while the
    // drag is still inside the dock's window.
    static constexpr Milliseconds dragLeaveCheck{200};

    // Reads the four preferences and the drag session count; shows nothing yet.
    explicit DockPanelController(Dependencies dependencies, QObject *parent = nullptr);
    ~DockPanelController() override;

    // The application's dock on the real components.
    static DockPanelController &shared();

    Mode mode() const { return m_mode; }
    // The mode the dock is on its way to: the tab while the dropper still
    // narrows into it, else the mode it shows. Choices act on this one.
    Mode targetMode() const { return m_narrowingTo.value_or(m_mode); }
    bool isTabTargeted() const { return m_isTabTargeted; }
    bool isDraggingFile() const { return m_isDraggingFile; }
    Edge edge() const { return m_edge; }
    bool isPinned() const { return m_isPinned; }
    bool showsTab() const { return m_showsTab; }
    double tabPosition() const { return m_tabPosition; }
    bool openedByDrag() const { return m_openedByDrag; }
    bool isCollapseArmed() const { return m_collapseTask.isActive(); }
    DockPanel *panel() const { return m_panel.get(); }
    qint64 dragCount() const { return m_dragCount; }

    void setTabTargeted(bool targeted);
    void setEdge(Edge edge);
    void setPinned(bool pinned);
    void setShowsTab(bool shows);

    void show();
    DockGeometry::Rect frameFor(Mode mode) const;
    void applyFrame(bool animated, std::optional<Mode> mode = std::nullopt,
                    std::function<void()> completion = {});
    void setMode(Mode newMode);
    Q_INVOKABLE void toggle();
    // Opens the dropper, if it is not open, and lends it the keyboard with the
    // focus on its first control: how a screen-reader user comes to the dock,
    // which never takes the focus by itself.
    Q_INVOKABLE void moveFocusToDock();
    // Stops a pending automatic collapse (the user asked to see the dock).
    void cancelCollapse() { m_collapseTask.cancel(); }
    Q_INVOKABLE void collapse();
    Q_INVOKABLE void toggleInstructions();
    void handleDrop(const QList<QUrl> &urls);
    Q_INVOKABLE void handleDrop(const QVariantList &urls);
    // The URLs of a list handed over from QML: Qt 6.8 wraps each element in a
    // QVariant of its own, Qt 6.4 does not; a URL may also come as its text.
    // Elements that hold no URL are left out.
    static QList<QUrl> urlsFromQml(const QVariantList &urls);
    // Files the user confirmed as they are: queued without another walk.
    void handleFiles(const QList<IntakeFile> &files);

    void installMonitors();
    void checkDragPasteboard();
    void scheduleCollapse(Milliseconds delay);
    Q_INVOKABLE void tabDragChanged();
    Q_INVOKABLE void tabDragEnded();

    // Whether the dock shows the queue to the user: not the tab, and the window is visible.
    bool isDropperVisible() const;

    // Runs `done` once the dock is on the screen (drawn), or at once when it shows nothing.
    void whenOnScreen(std::function<void()> done);

Q_SIGNALS:
    void modeChanged();
    // The views are to take the keyboard and focus the dropper's first control.
    void keyboardFocusRequested();
    void isTabTargetedChanged();
    void isDraggingFileChanged();
    void edgeChanged();
    void isPinnedChanged();
    void showsTabChanged();
    // A mouse button was pressed anywhere on the desktop, in the dock or not.
    void mouseDownAnywhere();
    // Another window became the desktop's active one (0: one X11 cannot name).
    void activeWindowChanged(quint64 window);

private:
    // Files were handed over: the dropper shows them, then tucks itself away.
    void showReceived();
    void assignMode(Mode mode);
    // Takes the mode a replaced narrowing animation was heading for.
    void finishInterruptedNarrowing();
    void setDraggingFile(bool dragging);
    // How a drag's end became known: the mouse-up, the display's word, or a
    // guess from a long quiet.
    enum class DragEnd { released, signalled, guessed };
    void dragFinished(DragEnd end);
    // Finishes a signalled end once the drag has left the dock's window or dropped there.
    void finishWhenDragLeaves();
    // A file drag is under way, as the drag flag or the display has it.
    bool fileDragGoesOn() const;
    // A drag over the panel, or the pointer on it as the window itself tells.
    bool pointerRestsOnPanel() const;
    void armQuietDragCheck();
    // The display shows the drag going on, or it hovers over the dock.
    bool dragShowsLife() const;
    // Asks whether drag session `count` carries files, and opens the dropper if so.
    void askForFiles(qint64 count);
    void filesAnswered(qint64 count, bool holdsFiles);
    // The window takes the focus KWin gives the window under a drag whose data
    // it withholds otherwise, for as long as the drag lasts.
    void lendFocus(qint64 count);
    void endFocusLoan();

    Dependencies m_deps;
    Mode m_mode = Mode::tab;
    bool m_isTabTargeted = false;
    bool m_isDraggingFile = false;
    Edge m_edge = Edge::right;
    bool m_isPinned = false;
    bool m_showsTab = true;
    std::unique_ptr<DockPanel> m_panel;
    double m_tabPosition = 0.2;
    bool m_openedByDrag = false;
    TimerHandle m_collapseTask;
    TimerHandle m_quietDragTask;
    TimerHandle m_dragLeaveTask;
    int m_quietDragChecks = 0;
    // The end of the drag that had opened the dock was only guessed: its drop
    // may still come, onto a dock tucked away meanwhile.
    bool m_dropMayFollowGuessedEnd = false;
    bool m_dragIsForeign = false; // X11 saw no button held when the drag began (a native Wayland drag)
    qint64 m_dragCount = 0;
    bool m_monitorsInstalled = false;
    bool m_releasedDuringQuery = false; // the mouse went up since the drag query was sent
    bool m_focusLent = false;
    std::optional<Mode> m_narrowingTo;  // the mode of a narrowing animation under way
    std::optional<std::pair<double, double>> m_tabDragStart; // pointer y, panel origin y
};

} // namespace dropvane
