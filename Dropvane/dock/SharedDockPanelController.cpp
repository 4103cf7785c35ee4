// The process-wide dock on the real components: the X11 drag monitor, the
// primary screen and a Qt Quick window showing the dock's views. It lives with
// the desktop pieces because its window needs QtGui and Qt Quick.
#include "DockPanelController.h"
#include "QtDockScreen.h"
#include "QuickDockPanel.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/X11GlobalDragMonitor.h"
#include "queue/UploadQueue.h"
#include "session/SessionStore.h"

namespace dropvane {

DockPanelController &DockPanelController::shared() {
    static X11GlobalDragMonitor *monitor = new X11GlobalDragMonitor;
    static QtDockScreen *screen = new QtDockScreen;
    static DockPanelController *controller = new DockPanelController(
        {UserDefaults::standard(), SessionStore::shared(), UploadQueue::shared(), *monitor, *screen,
         SystemClock::shared(), [] {
             // Made by show(), when the controller exists.
             return std::make_unique<QuickDockPanel>(QuickDockPanel::Stores{
                 &DockPanelController::shared(), &UploadQueue::shared(), &SessionStore::shared()});
         }});
    return *controller;
}

} // namespace dropvane
