/*
 * Builds the in-memory doubles first, then in start() the session and the queue that refer to
 * them. Tests can change the doubles between construction and start(), since the session's first
 * requests go out only there.
 */
#include "SessionQueueFixture.h"

#include "TestSupport.h"

namespace dropvane::test {

SessionQueueFixture::SessionQueueFixture()
    : dir(std::make_unique<QTemporaryDir>())
    , defaults(std::make_unique<UserDefaults>(UserDefaults::standardSuite, dir->path()))
    , shared(std::make_unique<UserDefaults>(UserDefaults::sharedSuite, dir->path()))
    , secrets(std::make_unique<InMemorySecretStore>())
    , keychain(std::make_unique<KeychainManager>(*secrets))
    , network(std::make_unique<FakeHttpTransport>())
    , workspace(std::make_unique<RecordingWorkspace>())
    , clock(std::make_unique<ManualClock>())
    , netMonitor(std::make_unique<FakeNetworkMonitor>())
    , manager(std::make_unique<UploadManager>(*network, *netMonitor, *clock))
    , notifier(std::make_unique<RecordingNotifier>()) {
    // Set explicitly because the fake transport answers unknown requests with 404, not 500.
    network->answer("GET", "/api/v1/user", FakeAnswer::json(500, {}));
    network->answer("GET", "/api/v1/spaces", FakeAnswer::json(500, {}));
}

SessionQueueFixture::~SessionQueueFixture() {
    // Needs the network and session still alive; the queue goes next because it holds a reference
    // to the session.
    settle();
    queue.reset();
    session.reset();
}

void SessionQueueFixture::start(bool signedIn) {
    if (signedIn) {
        // Stored before the session is built, since with Restore::atCreation it reads its sign-in
        // while being constructed.
        defaults->setData("accounts", Account::encodeList({{1, "A", "a@example.org"}}));
        keychain->save("tok", SessionStore::tokenKey(1));
    }
    session = std::make_unique<SessionStore>(
        SessionStore::Dependencies{*keychain, *defaults, *shared, sessionNetwork ? *sessionNetwork : *network,
                                   *workspace, *clock},
        restore);
    queue = std::make_unique<UploadQueue>(UploadQueue::Dependencies{*manager, *session, *notifier, *clock});
    // The profile and spaces answer, as they do long before a user hands
    // anything over; until the spaces answer, files would wait for them.
    settle();
}

} // namespace dropvane::test
