#pragma once

#include "AccountsStore.h"

namespace devservice {

// The user `dropvane-devservice --seed` creates, so that a developer can sign in to a service
// that already has spaces to choose from.
struct DemoAccount {
    static constexpr char Name[] = "Demo User";
    static constexpr char Email[] = "demo@dropvane.test";
    static QList<SpaceRecord> spaces(); // an uploadable one and a view-only one
};

// Creates whatever of the demo account is missing; running it again changes nothing.
bool seedDemoAccount(AccountsStore &accounts);

} // namespace devservice
