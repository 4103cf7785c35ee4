/*
 * Creates a sample user with its spaces and fills in only what is absent: the user comes first
 * because spaces are attached to its id, and a space counts as present when its id matches, so one
 * whose name or colour differs is left as it stands.
 */
#include "DemoAccount.h"

#include <algorithm>

namespace devservice {

QList<SpaceRecord> DemoAccount::spaces() {
    SpaceRecord household;
    household.id = QStringLiteral("demo-household");
    household.name = QStringLiteral("Household");
    household.type = QStringLiteral("personal");
    household.canUpload = true;
    household.colour = QStringList{QStringLiteral("#52B898")};
    household.active = true;

    SpaceRecord archive;
    archive.id = QStringLiteral("demo-shared-archive");
    archive.name = QStringLiteral("Shared archive");
    archive.type = QStringLiteral("shared");
    archive.role = QStringLiteral("viewer");
    archive.canUpload = false;
    archive.active = false;
    return {household, archive};
}

bool seedDemoAccount(AccountsStore &accounts) {
    const std::optional<qint64> id =
        accounts.ensureUser(QLatin1String(DemoAccount::Name), QLatin1String(DemoAccount::Email));
    if (!id)
        return false;
    // One snapshot serves the whole loop because the demo spaces have different ids: adding one
    // never makes another present.
    const QList<SpaceRecord> existing = accounts.spaces(*id);
    for (const SpaceRecord &space : DemoAccount::spaces()) {
        const bool present = std::any_of(existing.begin(), existing.end(),
                                         [&](const SpaceRecord &s) { return s.id == space.id; });
        if (!present && !accounts.addSpace(*id, space))
            return false;
    }
    return true;
}

} // namespace devservice
