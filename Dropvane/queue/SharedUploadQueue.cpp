// The process-wide queue on the real components. It lives with the desktop
// pieces because its notifications open links in the browser.
#include "UploadQueue.h"
#include "platform/DBusNotifier.h"
#include "platform/Workspace.h"
#include "session/SessionStore.h"
#include "upload/UploadManager.h"

namespace dropvane {

DBusNotifier &DBusNotifier::shared() {
    static DBusNotifier *notifier = new DBusNotifier(DesktopWorkspace::shared());
    return *notifier;
}

UploadQueue &UploadQueue::shared() {
    static UploadQueue *queue = new UploadQueue(
        {UploadManager::shared(), SessionStore::shared(), DBusNotifier::shared(), SystemClock::shared()});
    return *queue;
}

} // namespace dropvane
