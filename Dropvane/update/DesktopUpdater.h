#pragma once

#include "update/SoftwareUpdater.h"
#include "update/UpdateChecker.h"

#include <qcoro/qcorotask.h>

namespace dropvane {

class Workspace;

// The application's software updater: the release-feed checker, whose answer to
// "Check for Updates…" is shown in the update dialog.
class DesktopUpdater final : public SoftwareUpdater {
public:
    DesktopUpdater(UpdateChecker::Dependencies dependencies, Workspace &workspace);
    ~DesktopUpdater() override;

    void start() override { m_checker->start(); }
    // A second request while a check runs is dropped: one dialog answers both.
    void checkForUpdates() override;
    bool isChecking() const { return m_isChecking; }

    UpdateChecker &checker() { return *m_checker; }

private:
    QCoro::Task<void> checkAndPresent();

    // On the heap so that a check in flight can see, through a QPointer, that it is gone.
    std::unique_ptr<UpdateChecker> m_checker;
    Workspace &m_workspace;
    bool m_isChecking = false;
};

} // namespace dropvane
