/*
 * Cuts a window to rounded rectangles with an X11 shape when no compositing manager runs, or on
 * request even when one does. The item follows the window it sits in: size, visibility and
 * property changes, and a new owner of the compositor's selection, all lead to applyMask(), which
 * decides again and rebuilds the region from rows of pixels. The selection's atom is looked up
 * once per window and kept, and the owner watch depends on it. Away from X11 a compositor is taken
 * to run, so no mask is set.
 */
#include "WindowMask.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QRegion>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace dropvane {

// Gives one-pixel rows for the corners, a top and a bottom one per step, and one block for the
// middle. An empty size gives an empty list.
QList<QRect> roundedOutline(QSize size, int radius, RoundedCorners corners) {
    QList<QRect> rows;
    const int width = size.width();
    const int height = size.height();
    if (width <= 0 || height <= 0) {
        return rows;
    }
    // At most half the shorter side, so top and bottom corner rows never overlap and no row's
    // width falls below one pixel.
    const int r = std::clamp(radius, 0, std::min(width, height) / 2);
    // How far the outline stands in from the side on a row `dy` rows into a corner.
    auto inset = [r](int dy) {
        const double fromCentre = r - (dy + 0.5);
        // A pixel stays when its centre lies within the circle. With r = 6 the insets from the
        // outermost row inwards are 4, 2, 1, 1, 0, 0.
        return int(std::ceil(r - std::sqrt(double(r) * r - fromCentre * fromCentre) - 0.5));
    };
    for (int dy = 0; dy < r; ++dy) {
        const int in = inset(dy);
        const int topLeft = corners.topLeft ? in : 0;
        const int topRight = corners.topRight ? in : 0;
        const int bottomLeft = corners.bottomLeft ? in : 0;
        const int bottomRight = corners.bottomRight ? in : 0;
        rows.append(QRect(topLeft, dy, width - topLeft - topRight, 1));
        rows.append(QRect(bottomLeft, height - 1 - dy, width - bottomLeft - bottomRight, 1));
    }
    if (height - 2 * r > 0) {
        rows.append(QRect(0, r, width, height - 2 * r));
    }
    return rows;
}

namespace {

// Null on other platforms, which callers must expect. The connection is Qt's own, so it is never
// closed here.
xcb_connection_t *x11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

// Tells the mask when the compositor's selection changes hands, from the
// events Qt reads on its own connection (left for Qt to handle as well).
class WindowMask::OwnerWatch final : public QAbstractNativeEventFilter {
public:
    OwnerWatch(WindowMask *mask, xcb_connection_t *connection, xcb_window_t window, xcb_atom_t selection)
        : m_mask(mask)
        , m_selection(selection) {
        const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present) {
            return;
        }
        // The server assigns extension event codes at run time, hence the base. While m_notify is
        // 0, no filter is installed and no event matches.
        m_notify = uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        xcb_xfixes_select_selection_input(connection, window, selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        // xcb buffers requests; without the flush the server might learn of this one only much
        // later.
        xcb_flush(connection);
        qGuiApp->installNativeEventFilter(this);
    }
    ~OwnerWatch() override {
        // The application object may already be gone when this runs at exit.
        if (m_notify && qGuiApp) {
            qGuiApp->removeNativeEventFilter(this);
        }
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing.
        if (!m_notify || (event->response_type & 0x7f) != m_notify) {
            return false;
        }
        const auto *notify = static_cast<const xcb_xfixes_selection_notify_event_t *>(message);
        // The connection is shared, so notices about other selections can arrive here too.
        if (notify->selection == m_selection && m_mask) {
            // Outside Qt's event handling: the shape is set with requests of its own.
            QMetaObject::invokeMethod(
                m_mask,
                [mask = m_mask] {
                    if (mask) {
                        mask->applyMask();
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<WindowMask> m_mask;
    xcb_atom_t m_selection;
    uint8_t m_notify = 0;
};

// Returns the atom of the compositor's selection for the window's screen, or XCB_ATOM_NONE without
// X11 or when the request fails. A window without a platform window counts as on screen 0.
uint32_t WindowMask::compositorSelection(QWindow *window) {
    xcb_connection_t *connection = x11Connection();
    if (!connection) {
        return XCB_ATOM_NONE;
    }
    // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
    int screen = 0;
    // handle() is tested first because winId() would create the platform window.
    if (window && window->handle()) {
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(
            connection, xcb_get_geometry(connection, xcb_drawable_t(window->winId())), nullptr);
        if (geometry) {
            xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
            for (int i = 0; it.rem; xcb_screen_next(&it), ++i) {
                // The screen number is the position of the window's root among the server's roots;
                // the second root gives _NET_WM_CM_S1.
                if (it.data->root == geometry->root) {
                    screen = i;
                }
            }
            std::free(geometry);
        }
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str());
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!atom) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    return selection;
}

// Every doubtful case (no X11, no atom, no reply) counts as owned, which leaves the window
// unmasked.
bool WindowMask::selectionOwned(uint32_t selection) {
    xcb_connection_t *connection = x11Connection();
    if (!connection || selection == XCB_ATOM_NONE) {
        return true;
    }
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = !owner || owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

bool WindowMask::compositingManagerRuns(QWindow *window) {
    return selectionOwned(compositorSelection(window));
}

WindowMask::WindowMask(QQuickItem *parent)
    : QQuickItem(parent) {}

// Defined here, where OwnerWatch is a complete type and can be deleted.
WindowMask::~WindowMask() = default;

void WindowMask::setRadius(int radius) {
    if (m_radius != radius) {
        m_radius = radius;
        Q_EMIT shapeChanged();
        applyMask();
    }
}

void WindowMask::setRoundLeft(bool round) {
    if (m_roundLeft != round) {
        m_roundLeft = round;
        Q_EMIT shapeChanged();
        applyMask();
    }
}

void WindowMask::setRoundRight(bool round) {
    if (m_roundRight != round) {
        m_roundRight = round;
        Q_EMIT shapeChanged();
        applyMask();
    }
}

// Areas are in window coordinates, each rounded on its own; an empty list means the whole window.
void WindowMask::setShownAreas(const QList<QRect> &areas, bool shapeAlways) {
    if (m_areas != areas || m_shapeAlways != shapeAlways) {
        m_areas = areas;
        m_shapeAlways = shapeAlways;
        applyMask();
    }
}

// Runs when the item enters, changes or leaves a window; on leaving, the window is null.
void WindowMask::itemChange(ItemChange change, const ItemChangeData &data) {
    if (change == ItemSceneChange) {
        watch(data.window);
    }
    QQuickItem::itemChange(change, data);
}

void WindowMask::watch(QWindow *window) {
    if (m_window) {
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    // The atom and its watch belong to the former window and its screen, so both are dropped for
    // applyMask() to find anew.
    m_selection = XCB_ATOM_NONE;
    m_ownerWatch.reset();
    if (!window) {
        return;
    }
    connect(window, &QWindow::widthChanged, this, &WindowMask::applyMask);
    connect(window, &QWindow::heightChanged, this, &WindowMask::applyMask);
    // A compositing manager may have come or gone while the window was hidden.
    connect(window, &QWindow::visibleChanged, this, &WindowMask::applyMask);
    applyMask();
}

// Needs m_selection to be set already; a new watch replaces the former one.
void WindowMask::watchOwner() {
    xcb_connection_t *connection = x11Connection();
    if (connection && m_selection != XCB_ATOM_NONE && m_window && m_window->handle()) {
        m_ownerWatch =
            std::make_unique<OwnerWatch>(this, connection, xcb_window_t(m_window->winId()), m_selection);
    }
}

// Safe to call repeatedly: it works out the whole shape from the current state each time.
void WindowMask::applyMask() {
    if (!m_window) {
        return;
    }
    // The window's screen is fixed once it exists: its selection is looked up
    // once, and each resize of an animation asks only for the selection's owner.
    if (m_selection == XCB_ATOM_NONE && m_window->handle()) {
        m_selection = compositorSelection(m_window);
        watchOwner();
    }
    // Before the platform window exists nothing is cached, so the selection is looked up afresh on
    // each call.
    const bool masking =
        (m_shapeAlways && x11Connection()) ||
        !(m_selection != XCB_ATOM_NONE ? selectionOwned(m_selection) : compositingManagerRuns(m_window));
    if (masking) {
        const RoundedCorners corners{m_roundLeft, m_roundRight, m_roundLeft, m_roundRight};
        const QList<QRect> areas =
            m_areas.isEmpty() ? QList<QRect>{QRect(QPoint(0, 0), m_window->size())} : m_areas;
        QRegion region;
        for (const QRect &area : areas) {
            for (const QRect &row : roundedOutline(area.size(), m_radius, corners)) {
                // Rows are relative to their area. For a 100 by 40 area at (10, 20), radius 6 and
                // all corners round, the first row starts at x = 4, is 92 wide, and lands at (14,
                // 20).
                region += row.translated(area.topLeft());
            }
        }
        // An empty region would lift the shape; none of the window shows then.
        m_window->setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
    } else if (m_masking) {
        // An empty region removes the shape; this is needed only if an earlier call set one.
        m_window->setMask(QRegion());
    }
    if (m_masking != masking) {
        m_masking = masking;
        Q_EMIT isMaskingChanged();
    }
}

} // namespace dropvane
