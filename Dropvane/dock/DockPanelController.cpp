#include "DockPanelController.h"

#include "platform/GlobalDragMonitor.h"
#include "platform/UserDefaults.h"
#include "queue/UploadQueue.h"
#include "session/SessionStore.h"

#include <QPointer>

#include <memory>
#include <utility>

namespace dropvane {

namespace {

// Preferences are stored under these keys; changing one makes the constructor fall back to its
// default for existing users.
const QString edgeKey = QStringLiteral("dock.edge");
const QString pinnedKey = QStringLiteral("dock.pinned");
const QString showsTabKey = QStringLiteral("dock.showsTab");
const QString tabPositionKey = QStringLiteral("dock.tabPosition");

DockGeometry::Mode geometryMode(DockPanelController::Mode mode) {
    // The cast relies on both enums listing the same values in the same order, as does the one for
    // edges.
    return DockGeometry::Mode(int(mode));
}
DockGeometry::Edge geometryEdge(DockPanelController::Edge edge) {
    return DockGeometry::Edge(int(edge));
}

// The lenient Boolean lookup of a defaults store: true for a true Boolean, a
// non-zero number or a "true"/"yes"/"1" string.
bool lenientBoolean(const UserDefaults &defaults, const QString &key) {
    // The first type under which the key can be read settles the answer, so a stored false is not
    // overridden by the later lookups. A missing key gives false.
    if (const auto b = defaults.boolean(key)) {
        return *b;
    }
    if (const auto n = defaults.number(key)) {
        return *n != 0;
    }
    if (const auto s = defaults.string(key)) {
        const QString v = s->trimmed().toLower();
        return v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("1");
    }
    return false;
}

} // namespace

DockPanelController::DockPanelController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies)) {
    const UserDefaults &defaults = m_deps.defaults;
    // Anything but "left", including a missing value, means the right edge.
    m_edge = defaults.string(edgeKey) == QLatin1String("left") ? Edge::left : Edge::right;
    m_isPinned = lenientBoolean(defaults, pinnedKey);
    m_showsTab = defaults.boolean(showsTabKey).value_or(true);
    m_tabPosition = defaults.number(tabPositionKey).value_or(0.2);
    // Starting from the current count keeps a drag session counted before construction from
    // looking like a new one.
    m_dragCount = m_deps.dragMonitor.changeCount();
}

DockPanelController::~DockPanelController() {
    m_collapseTask.cancel();
    m_quietDragTask.cancel();
}

bool DockPanelController::isDropperVisible() const {
    return m_mode != Mode::tab && m_panel && m_panel->isVisible();
}

// MARK: properties

void DockPanelController::setTabTargeted(bool targeted) {
    if (m_isTabTargeted != targeted) {
        m_isTabTargeted = targeted;
        Q_EMIT isTabTargetedChanged();
    }
}

void DockPanelController::setDraggingFile(bool dragging) {
    if (dragging) {
        m_quietDragChecks = 0;
        if (!m_quietDragTask.isActive()) {
            armQuietDragCheck();
        }
    } else {
        m_quietDragTask.cancel();
    }
    if (m_panel) {
        m_panel->setOfferedForDrops(dragging);
    }
    if (m_isDraggingFile != dragging) {
        m_isDraggingFile = dragging;
        Q_EMIT isDraggingFileChanged();
    }
}

void DockPanelController::dragFinished(DragEnd end) {
    // A drag the window still has inside it goes on, whatever the display
    // made of it (through KWin's bridge X11 sees the pointer move over the
    // dock with no button held): ending the focus loan now would map the
    // window anew under the drag and lose its drop.
    if (end == DragEnd::signalled && m_panel && m_panel->hasDragInside()) {
        finishWhenDragLeaves();
        return;
    }
    m_dragLeaveTask.cancel();
    endFocusLoan();
    if (end == DragEnd::released) {
        m_dragIsForeign = false;
    }
    m_dropMayFollowGuessedEnd = end == DragEnd::guessed && m_isDraggingFile && m_openedByDrag;
    m_releasedDuringQuery = true;
    setDraggingFile(false);
    if (m_openedByDrag) {
        scheduleCollapse(mouseUpCollapseDelay);
    }
}

void DockPanelController::finishWhenDragLeaves() {
    if (m_dragLeaveTask.isActive()) {
        return;
    }
    QPointer<DockPanelController> self(this);
    m_dragLeaveTask = m_deps.clock.singleShot(dragLeaveCheck, [self] {
        if (self) {
            self->m_dragLeaveTask = {};
            self->dragFinished(DragEnd::signalled);
        }
    });
}

bool DockPanelController::fileDragGoesOn() const {
    return m_isDraggingFile || m_deps.dragMonitor.seesDragGoingOn();
}

bool DockPanelController::dragShowsLife() const {
    if (m_deps.dragMonitor.seesDragGoingOn()) {
        return true;
    }
    return m_panel && m_panel->isVisible() && m_panel->hasDragInside();
}

bool DockPanelController::pointerRestsOnPanel() const {
    if (!m_panel) {
        return false;
    }
    if (m_panel->hasDragInside()) {
        return true;
    }
    const auto pointer = m_deps.screen.pointerLocation();
    return m_panel->containsPointer(pointer.first, pointer.second);
}

void DockPanelController::armQuietDragCheck() {
    QPointer<DockPanelController> self(this);
    m_quietDragTask = m_deps.clock.singleShot(quietDragCheck, [self] {
        if (!self || !self->m_isDraggingFile) {
            return;
        }
        if (self->dragShowsLife()) {
            self->m_quietDragChecks = 0;
        } else if (++self->m_quietDragChecks >= quietDragChecks) {
            self->dragFinished(DragEnd::guessed);
            return;
        }
        self->armQuietDragCheck();
    });
}

void DockPanelController::assignMode(Mode mode) {
    if (m_mode != mode) {
        m_mode = mode;
        Q_EMIT modeChanged();
    }
}

void DockPanelController::setEdge(Edge edge) {
    // The preference is written even when the value is unchanged; only the signal depends on a
    // change.
    m_deps.defaults.setString(edgeKey, edge == Edge::left ? QStringLiteral("left") : QStringLiteral("right"));
    if (m_edge != edge) {
        m_edge = edge;
        Q_EMIT edgeChanged();
    }
    applyFrame(true);
}

void DockPanelController::setPinned(bool pinned) {
    m_deps.defaults.setBoolean(pinnedKey, pinned);
    if (m_isPinned != pinned) {
        m_isPinned = pinned;
        Q_EMIT isPinnedChanged();
    }
    if (!pinned) {
        scheduleCollapse(std::chrono::seconds(1));
    } else {
        m_collapseTask.cancel();
        if (targetMode() == Mode::tab) {
            setMode(Mode::dropper);
        }
    }
}

void DockPanelController::setShowsTab(bool shows) {
    m_deps.defaults.setBoolean(showsTabKey, shows);
    if (m_showsTab != shows) {
        m_showsTab = shows;
        Q_EMIT showsTabChanged();
    }
    applyFrame(true);
}

// MARK: window and modes

void DockPanelController::show() {
    if (m_panel) {
        return;
    }
    m_panel = m_deps.makePanel();
    // The window gets its tab frame before it is first ordered front, so it has a valid place from
    // the start. applyFrame() below then shows it in its actual mode, or hides it if the tab is
    // turned off.
    m_panel->setFrame(frameFor(Mode::tab));
    if (m_isPinned) {
        assignMode(Mode::dropper);
    }
    applyFrame(false);
    installMonitors();
    connect(&m_deps.screen, &DockScreen::parametersChanged, this, [this] { applyFrame(false); });
}

void DockPanelController::whenOnScreen(std::function<void()> done) {
    if (!m_panel || !m_panel->isVisible()) {
        done();
        return;
    }
    m_panel->whenDrawn(std::move(done));
}

DockGeometry::Rect DockPanelController::frameFor(Mode mode) const {
    return DockGeometry::frameFor(geometryMode(mode), m_deps.screen.visibleFrame(), geometryEdge(m_edge),
                                  m_tabPosition);
}

// Places the window for a mode, by default the current one; passing another lets setMode() move
// the window before the views hear of the change. The completion runs immediately unless the frame
// is animated, and an animation that gets replaced never runs it.
void DockPanelController::applyFrame(bool animated, std::optional<Mode> mode,
                                     std::function<void()> completion) {
    if (!m_panel) {
        return;
    }
    // The new frame will replace a running narrowing, so its target mode is adopted first;
    // otherwise the frame below would be computed for the dropper the dock was leaving.
    finishInterruptedNarrowing();
    const Mode m = mode.value_or(m_mode);
    if (m == Mode::tab && !m_showsTab) {
        m_panel->orderOut();
        if (completion) {
            completion();
        }
        return;
    }
    const DockGeometry::Rect frame = frameFor(m);
    const bool wasVisible = m_panel->isVisible();
    m_panel->orderFront();
    // A window that was hidden has no visible start position, so it is placed directly.
    if (animated && wasVisible) {
        m_panel->animateFrame(frame, animationDuration, std::move(completion));
        return;
    }
    m_panel->setFrame(frame);
    if (completion) {
        completion();
    }
}

void DockPanelController::setMode(Mode newMode) {
    const Mode current = targetMode();
    if (newMode == current) {
        return;
    }
    // A narrowing under way turns back from where it stands; the frame or
    // animation that replaces it drops its completion.
    m_narrowingTo.reset();
    if (newMode == Mode::full) {
        // The window jumps to full size; the instructions pane slides in as the views animate the mode
        // change.
        applyFrame(false, Mode::full);
        assignMode(Mode::full);
        return;
    }
    const double newWidth = DockGeometry::width(geometryMode(newMode));
    const double oldWidth = DockGeometry::width(geometryMode(current));
    if (newWidth > oldWidth) {
        assignMode(newMode);
        applyFrame(true);
        return;
    }
    QPointer<DockPanelController> self(this);
    if (current == Mode::full) {
        // The content animates first; the window snaps to its size after it.
        assignMode(newMode);
        m_deps.clock.singleShot(deferredFrameDelay, [self, newMode] {
            if (self && self->m_mode == newMode) {
                self->applyFrame(false);
            }
        });
        return;
    }
    // Dropper to tab: the window narrows while still showing the dropper.
    // Whatever replaces the narrowing (a screen, edge or tab change) drops
    // this completion, so the mode it was heading for is kept as pending.
    auto finished = std::make_shared<bool>(false);
    applyFrame(true, Mode::tab, [self, finished] {
        *finished = true;
        if (!self) {
            return;
        }
        self->m_narrowingTo.reset();
        self->assignMode(Mode::tab);
        self->applyFrame(false);
    });
    if (!*finished) {
        m_narrowingTo = Mode::tab;
    }
}

void DockPanelController::finishInterruptedNarrowing() {
    // The exchange clears the pending mode before assignMode() emits its signal, so a slot that
    // calls back into applyFrame() does not handle it twice.
    if (const std::optional<Mode> target = std::exchange(m_narrowingTo, std::nullopt)) {
        assignMode(*target);
    }
}

void DockPanelController::toggle() {
    if (targetMode() != Mode::tab) {
        collapse();
        return;
    }
    m_openedByDrag = false;
    m_collapseTask.cancel();
    if (targetMode() == Mode::tab) {
        setMode(Mode::dropper);
    }
}

void DockPanelController::moveFocusToDock() {
    m_openedByDrag = false;
    m_collapseTask.cancel();
    if (targetMode() == Mode::tab) {
        setMode(Mode::dropper);
    }
    Q_EMIT keyboardFocusRequested();
}

void DockPanelController::collapse() {
    m_collapseTask.cancel();
    m_openedByDrag = false;
    if (!m_isPinned) {
        setMode(Mode::tab);
    } else if (targetMode() == Mode::full) {
        setMode(Mode::dropper);
    }
}

void DockPanelController::toggleInstructions() {
    m_collapseTask.cancel();
    m_openedByDrag = false;
    setMode(targetMode() == Mode::full ? Mode::dropper : Mode::full);
}

void DockPanelController::handleDrop(const QList<QUrl> &urls) {
    const bool ofGuessedDrag = std::exchange(m_dropMayFollowGuessedEnd, false);
    // The data has been read: the keyboard goes back at once.
    endFocusLoan();
    setDraggingFile(false);
    if (urls.isEmpty()) {
        return;
    }
    m_deps.queue.enqueue(urls);
    if (ofGuessedDrag && targetMode() == Mode::tab) {
        // The drag that opened the dock goes on after all: its drop opens it again, as the drag did.
        m_openedByDrag = true;
    }
    showReceived();
}

void DockPanelController::handleFiles(const QList<IntakeFile> &files) {
    if (files.isEmpty()) {
        return;
    }
    m_deps.queue.enqueueFiles(files);
    showReceived();
}

void DockPanelController::showReceived() {
    m_collapseTask.cancel();
    if (targetMode() == Mode::tab) {
        setMode(Mode::dropper);
    }
    scheduleCollapse(std::chrono::seconds(4));
}

QList<QUrl> DockPanelController::urlsFromQml(const QVariantList &urls) {
    QList<QUrl> list;
    list.reserve(urls.size());
    for (QVariant url : urls) {
        while (url.metaType() == QMetaType::fromType<QVariant>()) {
            url = url.value<QVariant>();
        }
        const QUrl parsed =
            url.metaType() == QMetaType::fromType<QString>() ? QUrl(url.toString()) : url.toUrl();
        if (!parsed.isEmpty()) {
            list.append(parsed);
        }
    }
    return list;
}

void DockPanelController::handleDrop(const QVariantList &urls) {
    handleDrop(urlsFromQml(urls));
}

// MARK: drags anywhere and the automatic collapse

void DockPanelController::installMonitors() {
    if (m_monitorsInstalled) {
        return;
    }
    m_monitorsInstalled = true;
    GlobalDragMonitor &monitor = m_deps.dragMonitor;
    connect(&monitor, &GlobalDragMonitor::leftMouseDragged, this, &DockPanelController::checkDragPasteboard);
    connect(&monitor, &GlobalDragMonitor::mouseDown, this, &DockPanelController::mouseDownAnywhere);
    connect(&monitor, &GlobalDragMonitor::activeWindowChanged, this,
            &DockPanelController::activeWindowChanged);
    connect(&monitor, &GlobalDragMonitor::leftMouseUp, this, [this] { dragFinished(DragEnd::released); });
    connect(&monitor, &GlobalDragMonitor::dragEnded, this, [this] { dragFinished(DragEnd::signalled); });
    // Without a usable display (native Wayland, none) nothing is ever signalled.
    monitor.install();
}

void DockPanelController::checkDragPasteboard() {
    const qint64 count = m_deps.dragMonitor.changeCount();
    if (count == m_dragCount) {
        return;
    }
    m_dragCount = count;
    m_dragIsForeign = !m_deps.dragMonitor.isButtonHeld();
    m_dropMayFollowGuessedEnd = false;
    m_releasedDuringQuery = false;
    m_dragLeaveTask.cancel();
    endFocusLoan();
    askForFiles(count);
}

void DockPanelController::askForFiles(qint64 count) {
    QPointer<DockPanelController> self(this);
    m_deps.dragMonitor.queryHoldsFileURLs([self, count](bool holdsFiles) {
        if (self) {
            self->filesAnswered(count, holdsFiles);
        }
    });
}

void DockPanelController::filesAnswered(qint64 count, bool holdsFiles) {
    // A newer session may have begun while the answer was on its way.
    if (m_dragCount != count || !m_deps.session.isSignedIn()) {
        return;
    }
    if (!holdsFiles) {
        // KWin's bridge keeps a native Wayland drag's data from windows without the focus.
        if (m_dragIsForeign && !m_releasedDuringQuery && !m_focusLent && m_panel &&
            m_deps.dragMonitor.lastQueryWithheld()) {
            lendFocus(count);
        }
        return;
    }
    // An answer that comes after the mouse-up finds the drag over: the
    // dock opens as for any file drag, then the mouse-up's rule applies.
    const bool released = m_releasedDuringQuery;
    setDraggingFile(!released);
    if (targetMode() != Mode::tab) {
        if (!released) {
            // The dropper stays for this drag; its end arms the collapse again.
            m_collapseTask.cancel();
        }
        return;
    }
    if (!m_showsTab) {
        return;
    }
    m_openedByDrag = true;
    m_collapseTask.cancel();
    if (targetMode() == Mode::tab) {
        setMode(Mode::dropper);
    }
    if (released) {
        scheduleCollapse(mouseUpCollapseDelay);
    }
}

void DockPanelController::lendFocus(qint64 count) {
    m_focusLent = true;
    QPointer<DockPanelController> self(this);
    m_panel->lendFocusForDrag([self, count] {
        // The drag reached the dock and KWin gave it the focus: now the data is handed over.
        if (self && self->m_focusLent && self->m_dragCount == count) {
            self->askForFiles(count);
        }
    });
}

void DockPanelController::endFocusLoan() {
    if (std::exchange(m_focusLent, false) && m_panel) {
        m_panel->endFocusLoan();
    }
}

void DockPanelController::scheduleCollapse(Milliseconds delay) {
    m_collapseTask.cancel();
    if (m_isPinned || !m_openedByDrag) {
        return;
    }
    QPointer<DockPanelController> self(this);
    m_collapseTask = m_deps.clock.singleShot(delay, [self] {
        if (!self) {
            return;
        }
        // A drag under way may be on its way to the dropper: tucked away, its drop would go nowhere.
        if (self->fileDragGoesOn() || self->pointerRestsOnPanel() || self->m_deps.queue.isBusy()) {
            self->scheduleCollapse(std::chrono::seconds(2));
            return;
        }
        if (self->targetMode() == Mode::dropper) {
            self->collapse();
        }
    });
}

void DockPanelController::tabDragChanged() {
    if (!m_panel) {
        return;
    }
    // setFrame() below would drop the completion of a running narrowing, so its mode is settled
    // first.
    finishInterruptedNarrowing();
    const double pointer = m_deps.screen.pointerLocation().second;
    // The first call of a drag records the pointer and panel origin. Later calls measure travel
    // from that start, so clamping at a screen edge does not shift the grip: from origin 75, a
    // pointer going from 300 to 350 gives 125.
    if (!m_tabDragStart) {
        m_tabDragStart = std::make_pair(pointer, m_panel->frame().y);
    }
    const auto visible = m_deps.screen.visibleFrame();
    if (!visible) {
        return;
    }
    DockGeometry::Rect frame = m_panel->frame();
    frame.y =
        DockGeometry::draggedTabOrigin(*visible, m_tabDragStart->second, m_tabDragStart->first, pointer);
    m_panel->setFrame(frame);
}

void DockPanelController::tabDragEnded() {
    m_tabDragStart.reset();
    const auto visible = m_deps.screen.visibleFrame();
    if (!m_panel || !visible) {
        return;
    }
    // The fraction comes from the clamped frame, not the pointer. An origin of 125 on a height of
    // 875 stores 225 / 875, about 0.257, and frameFor() turns that back into 125. Saving waits for
    // the end of the drag, so moves cause no writes.
    m_tabPosition = DockGeometry::tabPositionFor(*visible, m_panel->frame());
    m_deps.defaults.setDouble(tabPositionKey, m_tabPosition);
}

} // namespace dropvane
