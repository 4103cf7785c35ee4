#pragma once

// The dock's real window (QuickDockPanel) on a private Xvfb display with the
// software scene graph, shared by the dock's view tests: the application's
// stores over in-memory doubles (or the devservice over loopback), the dock
// shown on either edge, pictures saved for a person to look at, and real
// pointer work with xdotool and a GTK drag source. Its private slots set each
// test up and tear it down; QtTest runs them for the test classes built on it.
#include "DevService.h"
#include "LoopbackTransport.h"
#include "SessionQueueFixture.h"
#include "dock/DockPanelController.h"
#include "dock/QtDockScreen.h"
#include "dock/QuickDockPanel.h"
#include "platform/GlobalDragMonitor.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

namespace dropvane::test {

class DockViewsFixture : public QObject {
    Q_OBJECT

protected:
    using Mode = DockPanelController::Mode;
    using Edge = DockPanelController::Edge;

    static const QColor notificationBlue;
    static const QColor reminderGreen;
    static const QByteArray uploaded;
    static const QByteArray twoSpaces;

    static bool haveXdotool();
    static bool near(const QColor &a, const QColor &b, int tolerance);
    static QString name(const QColor &c);
    // `over` at `opacity` drawn on an opaque `under`.
    static QColor blend(const QColor &under, const QColor &over, double opacity);
    static QQuickItem *find(QQuickItem *root, const char *objectName);

    QTemporaryDir m_files;
    QDir m_shots;
    std::unique_ptr<SessionQueueFixture> m_app;
    std::unique_ptr<FakeGlobalDragMonitor> m_drags;
    std::unique_ptr<GlobalDragMonitor> m_x11Drags;
    std::unique_ptr<QtDockScreen> m_screen;
    std::unique_ptr<QProcess> m_source;
    std::unique_ptr<QTemporaryDir> m_serviceData;
    std::unique_ptr<devservice::DevService> m_service;
    std::unique_ptr<LoopbackTransport> m_loopback;
    std::unique_ptr<DockPanelController> m_dock;
    QuickDockPanel *m_panel = nullptr;
    qint64 m_demoId = 0;
    qint64 m_otherId = 0;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

protected:
    static FakeAnswer held();
    QUrl file(const QString &name);
    // Uploads of "done…" succeed, of "broken…" fail with 500, the others hang.
    void answerUploadsByName();
    void fillQueueInEveryState();
    // True once nothing is left in flight.
    bool releaseHeld();
    // The demo user of the devservice signed in (and a second account when
    // `twoAccounts`), the dock open at the dropper docked right.
    bool showSignedInDropper(QQuickItem *&menu, QQuickWindow *&popover, bool twoAccounts);
    // The profile and spaces requests the devservice saw, in order.
    QList<QByteArray> accountRequests() const;
    // Opens the popover with a click on the strip and lets its fresh lists land,
    // so that its rows stand still before one is clicked.
    void openPopover(QQuickItem *menu, QQuickWindow *popover);
    // A real click at the centre of `item`, in whichever window it is.
    void clickItem(QQuickItem *item);
    // An item of the visual tree by its objectName (a loader's item is no QObject child).
    QQuickItem *named(QQuickItem *item, const char *objectName);
    // A list's rows are items of its content, not QObject children.
    QQuickItem *rowInState(QQuickItem *item, const QString &state);
    // On the fake drag monitor, or on the real X11 one (m_x11Drags) with `realDrags`.
    bool showDock(Edge edge, bool signedIn = true, bool realDrags = false);
    bool standsAt(Mode mode) const;

    qreal ratio() const;
    // An item's rectangle on the screen, in device-independent pixels.
    static QRect globalRect(QQuickItem *item);
    // What the X server shows in a rectangle of the screen (device-independent
    // pixels) as the windows' incremental repaints left it.
    static QImage screenPixels(const QRect &logical);
    QPoint toDevice(QPoint logical) const;
    QRect toDevice(QRect logical) const;
    int toLogical(int device) const;

    QImage grab(const QString &name);
    void startService();
    bool dragPreconditions();
    std::optional<QPoint> startSource(const QStringList &paths);
    // Picks the file up on the source and carries it to `to` (device pixels), held there.
    void dragTo(QProcess &tool, QPoint from, QPoint to, bool release);
    // Runs while the event loop turns, so the window sees each motion as it comes.
    void xdotool(const QStringList &args);
};

} // namespace dropvane::test
