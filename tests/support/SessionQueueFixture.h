#pragma once

#include "FakeHttpTransport.h"
#include "platform/Clock.h"
#include "platform/NetworkMonitor.h"
#include "platform/Notifier.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "queue/UploadQueue.h"
#include "service/KeychainManager.h"
#include "session/SessionStore.h"
#include "upload/UploadManager.h"

#include <QTemporaryDir>

#include <memory>

namespace dropvane::test {

// A session store and an upload queue over in-memory doubles and a virtual
// clock, for tests of what sits on top of them. The profile and spaces
// requests answer 500 unless a test answers them otherwise.
struct SessionQueueFixture {
    SessionQueueFixture();
    // Lets requests in flight finish, so no coroutine is left waiting on a
    // destroyed transport, then tears the queue and the session down first.
    ~SessionQueueFixture();

    // Builds the session and the queue, and lets the session's first requests
    // answer; signed in means one stored account (id 1, "a@example.org")
    // whose token is "tok".
    void start(bool signedIn);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<UserDefaults> shared;
    std::unique_ptr<InMemorySecretStore> secrets;
    std::unique_ptr<KeychainManager> keychain;
    std::unique_ptr<FakeHttpTransport> network;
    std::unique_ptr<RecordingWorkspace> workspace;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<FakeNetworkMonitor> netMonitor;
    std::unique_ptr<UploadManager> manager;
    std::unique_ptr<RecordingNotifier> notifier;
    std::unique_ptr<SessionStore> session;
    // Where the session's requests go when set before start (e.g. the devservice); else `network`.
    HttpTransport *sessionNetwork = nullptr;
    // When the session reads the keyring, as set before start.
    SessionStore::Restore restore = SessionStore::Restore::atCreation;
    std::unique_ptr<UploadQueue> queue;
};

} // namespace dropvane::test
