#include "QuickDockPanel.h"
#include "HoverFollower.h"

#include "QtDockScreen.h"
#include "WindowMask.h"

#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QMoveEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QSurfaceFormat>
#include <QTimer>
#include <QVariantAnimation>
#include <QtQml/qqmlextensionplugin.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The views' QML module is linked in statically.
Q_IMPORT_QML_PLUGIN(Dropvane_ViewsPlugin)

namespace dropvane {

namespace {

// Finishes what the engine creates piecemeal (the list's rows beyond its view,
// which it keeps while a screen reader listens) at the next turns of the
// event loop, a few milliseconds at a time, whether or not the window draws
// frames meanwhile: a row half made is not yet a list item to a screen reader,
// and a dock at rest draws nothing.
class PromptIncubation final : public QObject, public QQmlIncubationController {
public:
    using QObject::QObject;

protected:
    void incubatingObjectCountChanged(int count) override {
        if (count > 0 && !m_scheduled) {
            m_scheduled = true;
            QTimer::singleShot(0, this, [this] {
                m_scheduled = false;
                incubateFor(5);
                incubatingObjectCountChanged(incubatingObjectCount());
            });
        }
    }

private:
    bool m_scheduled = false;
};

Q_LOGGING_CATEGORY(lcDock, "dropvane.dock")

// Placed by the panel: all of the window, or the larger frame during a reveal.
const QByteArray rootViewQml = R"(
import Dropvane.Views
DockRootView {}
)";

xcb_connection_t *x11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

xcb_window_t rootOf(xcb_connection_t *connection, xcb_window_t window) {
    xcb_get_geometry_reply_t *reply =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!reply) {
        return XCB_WINDOW_NONE;
    }
    const xcb_window_t root = reply->root;
    std::free(reply);
    return root;
}

struct DockAtoms {
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t desktop = XCB_ATOM_NONE;
    std::vector<xcb_atom_t> states; // sticky, skip taskbar, skip pager, above
};

DockAtoms dockAtoms(xcb_connection_t *connection) {
    DockAtoms atoms;
    atoms.state = internAtom(connection, "_NET_WM_STATE");
    atoms.desktop = internAtom(connection, "_NET_WM_DESKTOP");
    for (const char *name : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                             "_NET_WM_STATE_ABOVE"}) {
        atoms.states.push_back(internAtom(connection, name));
    }
    return atoms;
}

// Every desktop, in _NET_WM_DESKTOP's terms.
constexpr uint32_t allDesktops = 0xFFFFFFFF;

// Qt offers WM_TAKE_FOCUS on every window. A window that takes no input yet
// offers it is "globally active" (ICCCM 4.1.7): KWin then hands it the focus,
// for one when a window of the application closes, and the dock ignores it, so
// that nobody has the keyboard. Without it the window is left out of the
// focus; while it accepts the focus (WindowDoesNotAcceptFocus off) the window
// manager still gives it the plain way. But mutter hands an X11 drag's drop to
// the topmost window at the point that could take the focus, passing over one
// that offers neither: the dock offers it again while a file drag goes on.
void offerTakeFocus(xcb_connection_t *connection, xcb_window_t window, bool offer) {
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t takeFocus = internAtom(connection, "WM_TAKE_FOCUS");
    if (protocols == XCB_ATOM_NONE || takeFocus == XCB_ATOM_NONE) {
        return;
    }
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (!reply) {
        return;
    }
    std::vector<xcb_atom_t> offered;
    if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        offered.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    const auto kept = std::remove(offered.begin(), offered.end(), takeFocus);
    if ((kept != offered.end()) == offer) {
        return;
    }
    offered.erase(kept, offered.end());
    if (offer) {
        offered.push_back(takeFocus);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32,
                        uint32_t(offered.size()), offered.data());
}

void sendToRoot(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                const std::array<uint32_t, 5> &data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (size_t i = 0; i < data.size(); ++i) {
        event.data.data32[i] = data[i];
    }
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

// The frame the views are laid out at while one frame turns into the other:
// the wider one (the one that shows the dropper), or else the taller one.
QRect largerFrame(const QRect &a, const QRect &b) {
    if (a.width() != b.width()) {
        return a.width() > b.width() ? a : b;
    }
    return a.height() >= b.height() ? a : b;
}

} // namespace

// Follows whether a drag is over a window (entered and not yet left or
// dropped) and where it was last.
class Presence final : public QObject {
public:
    struct Drag {
        QPointF at; // global
        QPointer<const QMimeData> data;
        Qt::DropActions actions;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
    };
    bool dragInside = false;
    Drag drag;
    // The views changed under the drag since it last moved: they have not seen it yet.
    bool dragUnseen = false;
    // Hands the drag to the views at the given drag event's place, before it is delivered.
    std::function<void(const QDropEvent &)> handOver;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Drop && dragUnseen && handOver) {
            // Dropped before the views that took the tab's place saw the drag:
            // without this their drop area would never get it.
            handOver(*static_cast<QDropEvent *>(event));
        }
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            dragInside = true;
            dragUnseen = false;
            const auto *move = static_cast<QDragMoveEvent *>(event);
            drag = {static_cast<QWindow *>(watched)->mapToGlobal(move->position()), move->mimeData(),
                    move->possibleActions(), move->buttons(), move->modifiers()};
            break;
        }
        case QEvent::DragLeave:
        case QEvent::Drop:
            dragInside = false;
            dragUnseen = false;
            drag = {};
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The geometry the window system last reported for a window (its move and
// resize events): after a request, until the window manager has carried it
// out, that is still the old one, although QWindow::geometry() is the new one.
class ReportedGeometry final : public QObject {
public:
    explicit ReportedGeometry(std::function<void()> changed)
        : m_changed(std::move(changed)) {}

    QRect geometry;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Move) {
            geometry.moveTopLeft(static_cast<QMoveEvent *>(event)->pos());
            m_changed();
        } else if (event->type() == QEvent::Resize) {
            geometry.setSize(static_cast<QResizeEvent *>(event)->size());
            m_changed();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};

QuickDockPanel::QuickDockPanel()
    : QuickDockPanel(Stores{}) {}

QuickDockPanel::QuickDockPanel(const Stores &stores, Clock &clock)
    : m_clock(clock)
    , m_window(std::make_unique<QQuickWindow>())
    , m_engine(std::make_unique<QQmlEngine>()) {
    m_window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       Qt::WindowDoesNotAcceptFocus);
    // An alpha channel, so that the rounded corners show what lies behind under a compositor.
    QSurfaceFormat format = m_window->format();
    format.setAlphaBufferSize(8);
    m_window->setFormat(format);
    m_window->setColor(Qt::transparent);
    // A name of its own: window managers number windows of one program that
    // share a caption (KWin showed the welcome alert as "Dropvane <2>"), and
    // the frameless dock shows its name nowhere but to screen readers.
    m_window->setTitle(QStringLiteral("Dropvane dock"));
    m_presence = std::make_unique<Presence>();
    m_presence->handOver = [this](const QDropEvent &drop) {
        handOverDrag(drop.position(), drop.possibleActions(), drop.mimeData(), drop.buttons(),
                     drop.modifiers());
    };
    m_window->installEventFilter(m_presence.get());
    m_reported = std::make_unique<ReportedGeometry>([this] { placeViews(); });
    m_window->installEventFilter(m_reported.get());
    // Hover stays on the pointer while the window widens and narrows under it,
    // and comes only from what the window saw.
    m_hover = new HoverFollower(m_window.get(), m_clock);
    m_hover->setPositionsMayBeStale(QtDockScreen::positionsMayBeStale());

    if (stores.dock && stores.queue && stores.session) {
        loadRootView(stores);
    }
    if (m_root) {
        m_mask = m_root->findChild<WindowMask *>(QStringLiteral("windowMask"), Qt::FindDirectChildrenOnly);
    }
    for (auto changed :
         {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged}) {
        QObject::connect(m_window.get(), changed, m_window.get(), [this] { placeViews(); });
    }

    // The X11 window exists from now on, so its desktop state can be set before the first map.
    m_window->create();
    applyX11State();
    placeViews();
}

QuickDockPanel::~QuickDockPanel() {
    stopAnimation();
    m_window->removeEventFilter(m_reported.get());
    // The item belongs to the engine's context; it goes before the engine does.
    delete m_root.data();
    m_window.reset();
    m_engine.reset();
    m_presence.reset();
    m_reported.reset();
}

QQuickItem *QuickDockPanel::rootView() const {
    return m_root.data();
}

void QuickDockPanel::loadRootView(const Stores &stores) {
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->setIncubationController(new PromptIncubation(m_engine.get()));
    QQmlComponent component(m_engine.get());
    component.setData(rootViewQml, QUrl(QStringLiteral("qrc:/dropvane/dock/root.qml")));
    QObject *object = component.beginCreate(m_engine->rootContext());
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        qCWarning(lcDock) << "the dock's views failed to load:" << component.errorString();
        delete object;
        return;
    }
    component.setInitialProperties(item, {{QStringLiteral("dock"), QVariant::fromValue(stores.dock)},
                                          {QStringLiteral("queue"), QVariant::fromValue(stores.queue)},
                                          {QStringLiteral("session"), QVariant::fromValue(stores.session)}});
    // Parented before completion so that the anchors find the window's content item.
    item->setParentItem(m_window->contentItem());
    item->setParent(m_window->contentItem());
    m_root = item;
    component.completeCreate();
    if (component.isError()) {
        qCWarning(lcDock) << "the dock's views failed to load:" << component.errorString();
    }
}

QRect QuickDockPanel::topDownGeometry(const DockGeometry::Rect &frame) {
    const DockGeometry::Rect down = DockGeometry::toTopDown(frame, QtDockScreen::primaryScreenHeight());
    return QRectF(down.x, down.y, down.width, down.height).toRect();
}

DockGeometry::Rect QuickDockPanel::frame() const {
    if (m_shown) {
        // What shows of a reveal under way.
        return DockGeometry::toBottomUp(
            {double(m_shown->x()), double(m_shown->y()), double(m_shown->width()), double(m_shown->height())},
            QtDockScreen::primaryScreenHeight());
    }
    const QRect geometry = m_window->geometry();
    // The exact frame last asked for, unless the window has since been put elsewhere.
    if (geometry == topDownGeometry(m_frame)) {
        return m_frame;
    }
    return DockGeometry::toBottomUp(
        {double(geometry.x()), double(geometry.y()), double(geometry.width()), double(geometry.height())},
        QtDockScreen::primaryScreenHeight());
}

void QuickDockPanel::setFrame(const DockGeometry::Rect &frame) {
    stopAnimation();
    m_shown.reset();
    m_layout.reset();
    m_frame = frame;
    m_window->setGeometry(topDownGeometry(frame));
    placeViews();
    redeliverDragLater();
}

void QuickDockPanel::redeliverDragLater() {
    if (!m_presence->dragInside) {
        return;
    }
    m_presence->dragUnseen = true;
    QMetaObject::invokeMethod(
        m_window.get(),
        [this] {
            const Presence::Drag drag = m_presence->drag;
            if (m_presence->dragUnseen && drag.data) {
                handOverDrag(m_window->mapFromGlobal(drag.at), drag.actions, drag.data, drag.buttons,
                             drag.modifiers);
            }
        },
        Qt::QueuedConnection);
}

void QuickDockPanel::handOverDrag(const QPointF &at, Qt::DropActions actions, const QMimeData *data,
                                  Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    // Positioners place the new views only when polished, before the next frame.
    if (m_root) {
        std::vector<QQuickItem *> items{m_root.data()};
        while (!items.empty()) {
            QQuickItem *item = items.back();
            items.pop_back();
            item->ensurePolished();
            const QList<QQuickItem *> children = item->childItems();
            items.insert(items.end(), children.begin(), children.end());
        }
    }
    QDragMoveEvent move(at.toPoint(), actions, data, buttons, modifiers);
    QCoreApplication::sendEvent(m_window.get(), &move);
}

void QuickDockPanel::animateFrame(const DockGeometry::Rect &frame, Milliseconds duration,
                                  std::function<void()> completion) {
    // A replaced reveal goes on from what it shows.
    const QRect shown = m_shown.value_or(m_window->geometry());
    const QRect layout = m_layout.value_or(m_window->geometry());
    stopAnimation();
    if (duration.count() <= 0) {
        setFrame(frame);
        if (completion) {
            completion();
        }
        return;
    }
    const QRect target = topDownGeometry(frame);
    if (shown.left() == target.left() || shown.right() == target.right()) {
        revealFrame(frame, shown, layout, duration, std::move(completion));
    } else {
        slideFrame(frame, duration, std::move(completion));
    }
    redeliverDragLater();
}

void QuickDockPanel::revealFrame(const DockGeometry::Rect &frame, const QRect &shown, const QRect &layout,
                                 Milliseconds duration, std::function<void()> completion) {
    const QRect target = topDownGeometry(frame);
    m_shown = shown;
    m_layout = largerFrame(layout, target);
    moveWindow(m_window->geometry().united(target).united(*m_layout));

    animate(
        shown, target, duration,
        [this](const QRect &step) {
            m_shown = step;
            placeViews();
        },
        [this, frame, target] {
            m_frame = frame;
            m_shown = target;
            endReveal();
        },
        std::move(completion));
}

void QuickDockPanel::slideFrame(const DockGeometry::Rect &frame, Milliseconds duration,
                                std::function<void()> completion) {
    endReveal();
    animate(
        m_window->geometry(), topDownGeometry(frame), duration,
        [this](const QRect &step) { m_window->setGeometry(step); },
        [this, frame] {
            m_frame = frame;
            m_window->setGeometry(topDownGeometry(frame));
        },
        std::move(completion));
}

void QuickDockPanel::animate(const QRect &from, const QRect &to, Milliseconds duration,
                             std::function<void(const QRect &)> step, std::function<void()> settle,
                             std::function<void()> completion) {
    auto *animation = new QVariantAnimation(m_window.get());
    m_animation = animation;
    animation->setStartValue(QRectF(from));
    animation->setEndValue(QRectF(to));
    animation->setDuration(int(duration.count()));
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(animation, &QVariantAnimation::valueChanged, m_window.get(),
                     [step = std::move(step)](const QVariant &value) { step(value.toRectF().toRect()); });
    QObject::connect(
        animation, &QVariantAnimation::finished, m_window.get(),
        [this, animation, settle = std::move(settle), completion = std::move(completion)]() mutable {
            // The completion may start the next animation; this one is done first,
            // and the completion leaves the connection before it goes away.
            std::function<void()> done = std::move(completion);
            if (m_animation == animation) {
                m_animation.clear();
            }
            animation->disconnect();
            animation->deleteLater();
            settle();
            if (done) {
                done();
            }
        });
    animation->start();
}

// The window shrinks to what the reveal shows; the views fill it again.
void QuickDockPanel::endReveal() {
    if (!m_shown) {
        return;
    }
    moveWindow(*m_shown);
    m_shown.reset();
    m_layout.reset();
    placeViews();
}

void QuickDockPanel::moveWindow(const QRect &geometry) {
    const QRect from = m_window->geometry();
    if (geometry != from) {
        if (m_mask && m_shown) {
            // Between the two requests the shape stands at the shown part in
            // either geometry: nothing of the screen changes as the window moves.
            m_mask->setShownAreas(shownAreas({from.topLeft(), geometry.topLeft()}), true);
        }
        m_window->setGeometry(geometry);
    }
    placeViews();
}

QRect QuickDockPanel::shownPart() const {
    // Where the shown frame reaches beyond the views (the tab below or above
    // the dropper's frame) there is nothing to show.
    return m_shown && m_layout ? m_shown->intersected(*m_layout) : m_shown.value_or(QRect());
}

void QuickDockPanel::placeViews() {
    const QRect window = m_window->geometry();
    if (m_root) {
        const QRect at =
            m_layout ? m_layout->translated(-window.topLeft()) : QRect(QPoint(0, 0), window.size());
        m_root->setPosition(at.topLeft());
        m_root->setSize(at.size());
        m_root->setProperty("shownWidth", m_shown ? m_shown->width() : window.width());
    }
    if (m_mask) {
        // Shaped to the new geometry alone while the window still stands at
        // the old one, the window would show nothing, and Xwayland 24.1 keeps
        // buffers of the old size for it then, which it later draws past.
        m_mask->setShownAreas(m_shown ? shownAreas({window.topLeft()}) : QList<QRect>{}, m_shown.has_value());
    }
}

QList<QRect> QuickDockPanel::shownAreas(QList<QPoint> origins) const {
    if (m_reported->geometry.isValid()) {
        origins.append(m_reported->geometry.topLeft());
    }
    const QRect part = shownPart();
    QList<QRect> areas;
    for (const QPoint &origin : origins) {
        const QRect area = part.translated(-origin);
        if (!areas.contains(area)) {
            areas.append(area);
        }
    }
    return areas;
}

void QuickDockPanel::stopAnimation() {
    if (QVariantAnimation *animation = m_animation.data()) {
        m_animation.clear();
        // Disconnected first: a replaced animation's completion never runs.
        animation->disconnect();
        animation->stop();
        animation->deleteLater();
    }
}

void QuickDockPanel::orderFront() {
    const bool wasVisible = m_window->isVisible();
    if (!wasVisible) {
        // A window manager drops _NET_WM_STATE on withdrawal; set again before every map.
        applyX11State();
    }
    m_window->show();
    m_window->raise();
    if (!wasVisible) {
        announceX11State();
    }
}

void QuickDockPanel::orderOut() {
    m_window->hide();
}

void QuickDockPanel::whenDrawn(std::function<void()> done) {
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    const auto run = [once] {
        if (*once) {
            const std::function<void()> call = std::exchange(*once, {});
            call();
        }
    };
    if (!m_window->isVisible()) {
        QTimer::singleShot(0, m_window.get(), run);
        return;
    }
    // From the event loop: the frame is on its way to the screen when the signal comes.
    QObject::connect(
        m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [run] { QTimer::singleShot(0, run); },
        Qt::SingleShotConnection);
    QTimer::singleShot(drawnAtMost, m_window.get(), run);
}

bool QuickDockPanel::isVisible() const {
    return m_window->isVisible();
}

bool QuickDockPanel::hasDragInside() const {
    return m_presence->dragInside;
}

void QuickDockPanel::setOfferedForDrops(bool offered) {
    if (m_offeredForDrops == offered) {
        return;
    }
    m_offeredForDrops = offered;
    // While the focus is lent for a drag the window takes the focus anyway,
    // and the window manager that lent it is left to its own rules.
    if (offered && m_focusLoan) {
        return;
    }
    if (xcb_connection_t *connection = x11Connection()) {
        offerTakeFocus(connection, xcb_window_t(m_window->winId()), offered);
        xcb_flush(connection);
    }
}

void QuickDockPanel::setPositionsMayBeStale(bool stale) {
    m_hover->setPositionsMayBeStale(stale);
}

void QuickDockPanel::lendFocusForDrag(std::function<void()> focused) {
    endFocusLoan();
    m_focusLoan = QObject::connect(m_window.get(), &QWindow::activeChanged, m_window.get(),
                                   [this, focused = std::move(focused)] {
                                       if (m_window->isActive() && focused) {
                                           focused();
                                       }
                                   });
    m_loanOpenedFocus = m_window->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
    if (m_loanOpenedFocus) {
        m_window->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    }
}

void QuickDockPanel::endFocusLoan() {
    if (!m_focusLoan) {
        return;
    }
    QObject::disconnect(m_focusLoan);
    m_focusLoan = {};
    if (!std::exchange(m_loanOpenedFocus, false)) {
        return;
    }
    const bool hadKeyboard = m_window->isActive();
    m_window->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    if (hadKeyboard && m_window->isVisible()) {
        // KWin hands the keyboard to the window it had before only when the
        // active window goes away: the window is mapped anew.
        orderOut();
        orderFront();
    }
}

bool QuickDockPanel::containsPointer(double x, double y) const {
    // The position alone may be stale (Xwayland); the window's own pointer
    // events say whether the pointer is really on it.
    return frame().contains(x, y) && m_hover->presence().isOn(m_clock.now());
}

// The properties a window manager reads when it maps the window. Qt merges its
// own _NET_WM_STATE entries (ABOVE for WindowStaysOnTopHint) with these on show.
void QuickDockPanel::applyX11State() {
    xcb_connection_t *connection = x11Connection();
    if (!connection) {
        return;
    }
    const xcb_window_t window = xcb_window_t(m_window->winId());
    const DockAtoms atoms = dockAtoms(connection);

    std::vector<xcb_atom_t> states;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atoms.state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (reply) {
        if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
            const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            states.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    for (xcb_atom_t atom : atoms.states) {
        if (atom != XCB_ATOM_NONE && std::find(states.begin(), states.end(), atom) == states.end()) {
            states.push_back(atom);
        }
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms.state, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms.desktop, XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    offerTakeFocus(connection, window, m_offeredForDrops && !m_focusLoan);
    // On a resize the window keeps its pixels where they stand on the screen
    // (static bit gravity): a reveal's resizes leave the picture in place.
    const uint32_t gravity = XCB_GRAVITY_STATIC;
    xcb_change_window_attributes(connection, window, XCB_CW_BIT_GRAVITY, &gravity);
    xcb_flush(connection);
}

// A mapped window's state belongs to the window manager, which takes changes as
// client messages to the root window only; without one nobody reads them.
void QuickDockPanel::announceX11State() {
    xcb_connection_t *connection = x11Connection();
    if (!connection) {
        return;
    }
    const xcb_window_t window = xcb_window_t(m_window->winId());
    const xcb_window_t root = rootOf(connection, window);
    if (root == XCB_WINDOW_NONE) {
        return;
    }
    const DockAtoms atoms = dockAtoms(connection);
    constexpr uint32_t add = 1;
    constexpr uint32_t fromApplication = 1;
    for (size_t i = 0; i + 1 < atoms.states.size(); i += 2) {
        sendToRoot(connection, root, window, atoms.state,
                   {add, atoms.states[i], atoms.states[i + 1], fromApplication, 0});
    }
    sendToRoot(connection, root, window, atoms.desktop, {allDesktops, fromApplication, 0, 0, 0});
    xcb_flush(connection);
}

} // namespace dropvane
