// The process-wide session store on the real components. It lives with the
// desktop pieces because opening the browser needs QtGui.
#include "SessionStore.h"
#include "platform/Clock.h"
#include "platform/CurlTransport.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "service/KeychainManager.h"

namespace dropvane {

SessionStore &SessionStore::shared() {
    // The keyring is read when the application asks, once it shows itself:
    // a locked keyring's prompt must not come before any sign of it.
    static SessionStore *store =
        new SessionStore({KeychainManager::shared(), UserDefaults::standard(), UserDefaults::shared(),
                          CurlTransport::shared(), DesktopWorkspace::shared(), SystemClock::shared()},
                         SessionStore::Restore::whenAsked);
    return *store;
}

} // namespace dropvane
